// WeChat asks this app for content to send.
#ifndef ORVIK_BRIDGES_WECHAT_GET_MESSAGE_FROM_WX_REQ_H_
#define ORVIK_BRIDGES_WECHAT_GET_MESSAGE_FROM_WX_REQ_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/base_req.h"

namespace orvik::wechat {

// Adds only language and country texts to BaseReq; both start absent and nothing here checks their
// form.
class GetMessageFromWXReq : public BaseReq {
 public:
  // Absent unless set; an empty string set here stays distinct from absent.
  const Text& lang() const { return lang_; }
  void setLang(Text lang) { lang_ = std::move(lang); }
  const Text& country() const { return country_; }
  void setCountry(Text country) { country_ = std::move(country); }

 private:
  Text lang_;
  Text country_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_GET_MESSAGE_FROM_WX_REQ_H_
