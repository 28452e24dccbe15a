// The authorisation result: the code, and the state the request carried.
#ifndef ORVIK_BRIDGES_WECHAT_SEND_AUTH_RESP_H_
#define ORVIK_BRIDGES_WECHAT_SEND_AUTH_RESP_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/base_resp.h"

namespace orvik::wechat {

// A default-built response has no code. The bridge reports an authorisation without a code as
// errCode -1, so a caller should check errCode before reading code.
class SendAuthResp : public BaseResp {
 public:
  const Text& code() const { return code_; }
  void setCode(Text code) { code_ = std::move(code); }
  const Text& state() const { return state_; }
  void setState(Text state) { state_ = std::move(state); }
  // Language and country texts, absent unless set.
  const Text& lang() const { return lang_; }
  void setLang(Text lang) { lang_ = std::move(lang); }
  const Text& country() const { return country_; }
  void setCountry(Text country) { country_ = std::move(country); }

 private:
  Text code_;
  Text state_;
  Text lang_;
  Text country_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_SEND_AUTH_RESP_H_
