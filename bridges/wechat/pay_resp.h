// The payment result.
#ifndef ORVIK_BRIDGES_WECHAT_PAY_RESP_H_
#define ORVIK_BRIDGES_WECHAT_PAY_RESP_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/base_resp.h"

namespace orvik::wechat {

// Adds only returnKey to BaseResp's error code and text; it starts absent and nothing here reads
// it.
class PayResp : public BaseResp {
 public:
  const Text& returnKey() const { return returnKey_; }
  void setReturnKey(Text returnKey) { returnKey_ = std::move(returnKey); }

 private:
  Text returnKey_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_PAY_RESP_H_
