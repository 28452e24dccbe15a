// A message with a title, a description, a thumbnail and one media object:
// what the share sheet sends to WeChat and what WeChat shows or launches this
// app with. It holds data only; the limits are applied where the record is
// packed.
#ifndef ORVIK_BRIDGES_WECHAT_WX_MEDIA_MESSAGE_H_
#define ORVIK_BRIDGES_WECHAT_WX_MEDIA_MESSAGE_H_

#include <memory>

#include "bridges/wechat/wx_media_object.h"
#include "bridges/wechat/wx_types.h"

namespace platform {
class Image;
}

namespace orvik::wechat {

class WXMediaMessage {
 public:
  static std::shared_ptr<WXMediaMessage> message() { return std::make_shared<WXMediaMessage>(); }

  // Stores the image as JPEG at quality 0.6 in thumbData. A null image, or
  // one the encoder cannot write, leaves thumbData as it was.
  void setThumbImage(const std::shared_ptr<platform::Image>& image);

  const Text& title() const { return title_; }
  void setTitle(Text title) { title_ = std::move(title); }
  const Text& description() const { return description_; }
  void setDescription(Text description) { description_ = std::move(description); }
  const Bytes& thumbData() const { return thumbData_; }
  void setThumbData(Bytes thumbData) { thumbData_ = std::move(thumbData); }
  const Text& mediaTagName() const { return mediaTagName_; }
  void setMediaTagName(Text mediaTagName) { mediaTagName_ = std::move(mediaTagName); }
  const std::shared_ptr<WXMediaObject>& mediaObject() const { return mediaObject_; }
  void setMediaObject(std::shared_ptr<WXMediaObject> mediaObject) {
    mediaObject_ = std::move(mediaObject);
  }
  const Text& messageExt() const { return messageExt_; }
  void setMessageExt(Text messageExt) { messageExt_ = std::move(messageExt); }
  const Text& messageAction() const { return messageAction_; }
  void setMessageAction(Text messageAction) { messageAction_ = std::move(messageAction); }

 private:
  Text title_;
  Text description_;
  Bytes thumbData_;
  Text mediaTagName_;
  std::shared_ptr<WXMediaObject> mediaObject_;
  Text messageExt_;
  Text messageAction_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_MEDIA_MESSAGE_H_
