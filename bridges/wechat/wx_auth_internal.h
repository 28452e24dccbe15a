// The content of an authorisation request record.
#ifndef ORVIK_BRIDGES_WECHAT_WX_AUTH_INTERNAL_H_
#define ORVIK_BRIDGES_WECHAT_WX_AUTH_INTERNAL_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"

namespace orvik::wechat {

// Holds the scope and state of an authorisation record. Both start absent, and the setters take
// any text without checking its length.
class WXAuthInternal {
 public:
  const Text& scope() const { return scope_; }
  void setScope(Text scope) { scope_ = std::move(scope); }
  const Text& state() const { return state_; }
  void setState(Text state) { state_ = std::move(state); }

 private:
  Text scope_;
  Text state_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_AUTH_INTERNAL_H_
