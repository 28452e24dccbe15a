// Root of every response exchanged with WeChat. errCode 0 is success; the
// bridge itself only ever produces -1 (authorisation without a code) and -4
// (authorisation denied), every other value comes from WeChat unchanged.
#ifndef ORVIK_BRIDGES_WECHAT_BASE_RESP_H_
#define ORVIK_BRIDGES_WECHAT_BASE_RESP_H_

#include <cstdint>

#include "bridges/wechat/wx_types.h"

namespace orvik::wechat {

class BaseResp {
 public:
  virtual ~BaseResp() = default;

  int32_t errCode() const { return errCode_; }
  void setErrCode(int32_t errCode) { errCode_ = errCode; }
  const Text& errStr() const { return errStr_; }
  void setErrStr(Text errStr) { errStr_ = std::move(errStr); }
  // Carried for callers only: never read by the bridge nor transmitted.
  int32_t type() const { return type_; }
  void setType(int32_t type) { type_ = type; }

 private:
  int32_t errCode_ = 0;
  Text errStr_;
  int32_t type_ = 0;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_BASE_RESP_H_
