// The content of a post: text, and either one image or one media object.
#ifndef ORVIK_BRIDGES_WEIBO_WB_MESSAGE_OBJECT_H_
#define ORVIK_BRIDGES_WEIBO_WB_MESSAGE_OBJECT_H_

#include <memory>
#include <optional>
#include <string>

#include "bridges/weibo/wb_base_media_object.h"
#include "bridges/weibo/wb_image_object.h"
#include "platform/foundation/value.h"

namespace orvik::weibo {

class WBMessageObject {
 public:
  static constexpr const char* kClassName = "WBMessageObject";
  // The most a text may count (wb_wordCount), Chinese characters counting 1.
  static constexpr size_t kMaxTextWordCount = 140;

  static std::shared_ptr<WBMessageObject> message();

  std::optional<std::string> validate() const;

  static platform::Dictionary dictionaryWithMessage(const WBMessageObject& message);
  // Null unless "__class" names this class and the dictionary holds at least
  // one of "text", "imageObject", "mediaObject".
  static std::shared_ptr<WBMessageObject> messageWithDictionary(
      const platform::Dictionary& dictionary);

  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> text) { text_ = std::move(text); }
  const std::shared_ptr<WBImageObject>& imageObject() const { return imageObject_; }
  void setImageObject(std::shared_ptr<WBImageObject> image) { imageObject_ = std::move(image); }
  const std::shared_ptr<WBBaseMediaObject>& mediaObject() const { return mediaObject_; }
  void setMediaObject(std::shared_ptr<WBBaseMediaObject> media) { mediaObject_ = std::move(media); }

 private:
  std::optional<std::string> text_;
  std::shared_ptr<WBImageObject> imageObject_;
  std::shared_ptr<WBBaseMediaObject> mediaObject_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_MESSAGE_OBJECT_H_
