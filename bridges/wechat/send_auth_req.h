// Asks WeChat for an authorisation code for the given scope.
#ifndef ORVIK_BRIDGES_WECHAT_SEND_AUTH_REQ_H_
#define ORVIK_BRIDGES_WECHAT_SEND_AUTH_REQ_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/base_req.h"

namespace orvik::wechat {

class SendAuthReq : public BaseReq {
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

#endif  // ORVIK_BRIDGES_WECHAT_SEND_AUTH_REQ_H_
