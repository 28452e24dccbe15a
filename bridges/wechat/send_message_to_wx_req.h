// Asks WeChat to send a text (bText true) or a media message (bText false)
// to the place named by scene (0 chat, 1 Moments, as the share sheet uses them).
#ifndef ORVIK_BRIDGES_WECHAT_SEND_MESSAGE_TO_WX_REQ_H_
#define ORVIK_BRIDGES_WECHAT_SEND_MESSAGE_TO_WX_REQ_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/base_req.h"
#include "bridges/wechat/wx_media_message.h"

namespace orvik::wechat {

class SendMessageToWXReq : public BaseReq {
 public:
  const Text& text() const { return text_; }
  void setText(Text text) { text_ = std::move(text); }
  const std::shared_ptr<WXMediaMessage>& message() const { return message_; }
  void setMessage(std::shared_ptr<WXMediaMessage> message) { message_ = std::move(message); }
  bool bText() const { return bText_; }
  void setBText(bool bText) { bText_ = bText; }
  int32_t scene() const { return scene_; }
  void setScene(int32_t scene) { scene_ = scene; }

 private:
  Text text_;
  std::shared_ptr<WXMediaMessage> message_;
  bool bText_ = false;
  int32_t scene_ = 0;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_SEND_MESSAGE_TO_WX_REQ_H_
