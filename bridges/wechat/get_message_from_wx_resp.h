// The content this app gives WeChat in answer to a GetMessageFromWXReq: a
// text (bText true) or a media message.
#ifndef ORVIK_BRIDGES_WECHAT_GET_MESSAGE_FROM_WX_RESP_H_
#define ORVIK_BRIDGES_WECHAT_GET_MESSAGE_FROM_WX_RESP_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/base_resp.h"
#include "bridges/wechat/wx_media_message.h"

namespace orvik::wechat {

class GetMessageFromWXResp : public BaseResp {
 public:
  const Text& text() const { return text_; }
  void setText(Text text) { text_ = std::move(text); }
  const std::shared_ptr<WXMediaMessage>& message() const { return message_; }
  void setMessage(std::shared_ptr<WXMediaMessage> message) { message_ = std::move(message); }
  bool bText() const { return bText_; }
  void setBText(bool bText) { bText_ = bText; }

 private:
  Text text_;
  std::shared_ptr<WXMediaMessage> message_;
  bool bText_ = false;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_GET_MESSAGE_FROM_WX_RESP_H_
