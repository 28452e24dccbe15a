// WeChat's answer to a SendMessageToWXReq.
#ifndef ORVIK_BRIDGES_WECHAT_SEND_MESSAGE_TO_WX_RESP_H_
#define ORVIK_BRIDGES_WECHAT_SEND_MESSAGE_TO_WX_RESP_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/base_resp.h"

namespace orvik::wechat {

// Adds language and country to the base answer. Both stay absent unless the record decoding sets
// them, and nothing here checks their form.
class SendMessageToWXResp : public BaseResp {
 public:
  const Text& lang() const { return lang_; }
  void setLang(Text lang) { lang_ = std::move(lang); }
  const Text& country() const { return country_; }
  void setCountry(Text country) { country_ = std::move(country); }

 private:
  Text lang_;
  Text country_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_SEND_MESSAGE_TO_WX_RESP_H_
