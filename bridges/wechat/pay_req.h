// Asks WeChat to carry out a prepared payment.
#ifndef ORVIK_BRIDGES_WECHAT_PAY_REQ_H_
#define ORVIK_BRIDGES_WECHAT_PAY_REQ_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/base_req.h"

namespace orvik::wechat {

// Holds the payment fields as given, with no check or signing here; each text starts absent.
class PayReq : public BaseReq {
 public:
  const Text& partnerId() const { return partnerId_; }
  void setPartnerId(Text partnerId) { partnerId_ = std::move(partnerId); }
  const Text& prepayId() const { return prepayId_; }
  void setPrepayId(Text prepayId) { prepayId_ = std::move(prepayId); }
  const Text& nonceStr() const { return nonceStr_; }
  void setNonceStr(Text nonceStr) { nonceStr_ = std::move(nonceStr); }
  // Unsigned 32-bit, so a negative or wider value passed in is converted by the usual integer
  // rules instead of being rejected.
  uint32_t timeStamp() const { return timeStamp_; }
  void setTimeStamp(uint32_t timeStamp) { timeStamp_ = timeStamp; }
  const Text& package() const { return package_; }
  void setPackage(Text package) { package_ = std::move(package); }
  const Text& sign() const { return sign_; }
  void setSign(Text sign) { sign_ = std::move(sign); }

 private:
  // partnerId, prepayId, nonceStr, package and sign are opaque texts to this class.
  Text partnerId_;
  Text prepayId_;
  Text nonceStr_;
  uint32_t timeStamp_ = 0;
  Text package_;
  Text sign_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_PAY_REQ_H_
