// WeChat launches this app with a message.
#ifndef ORVIK_BRIDGES_WECHAT_LAUNCH_FROM_WX_REQ_H_
#define ORVIK_BRIDGES_WECHAT_LAUNCH_FROM_WX_REQ_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/base_req.h"
#include "bridges/wechat/wx_media_message.h"

namespace orvik::wechat {

// Holds the launching message by shared ownership, so copies of the request share one
// WXMediaMessage instead of duplicating it.
class LaunchFromWXReq : public BaseReq {
 public:
  // Null on a default-built request until setMessage supplies one.
  const std::shared_ptr<WXMediaMessage>& message() const { return message_; }
  void setMessage(std::shared_ptr<WXMediaMessage> message) { message_ = std::move(message); }
  // Language and country texts as in GetMessageFromWXReq, absent until set.
  const Text& lang() const { return lang_; }
  void setLang(Text lang) { lang_ = std::move(lang); }
  const Text& country() const { return country_; }
  void setCountry(Text country) { country_ = std::move(country); }

 private:
  std::shared_ptr<WXMediaMessage> message_;
  Text lang_;
  Text country_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_LAUNCH_FROM_WX_REQ_H_
