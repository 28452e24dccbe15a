// Root of every request exchanged with WeChat, in either direction. The
// concrete class is what the record packer and the facade dispatch on.
#ifndef ORVIK_BRIDGES_WECHAT_BASE_REQ_H_
#define ORVIK_BRIDGES_WECHAT_BASE_REQ_H_

#include <cstdint>

#include "bridges/wechat/wx_types.h"

namespace orvik::wechat {

class BaseReq {
 public:
  virtual ~BaseReq() = default;

  // Carried for callers only: never read by the bridge nor transmitted.
  int32_t type() const { return type_; }
  void setType(int32_t type) { type_ = type; }
  const Text& openID() const { return openID_; }
  void setOpenID(Text openID) { openID_ = std::move(openID); }

 private:
  int32_t type_ = 0;
  Text openID_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_BASE_REQ_H_
