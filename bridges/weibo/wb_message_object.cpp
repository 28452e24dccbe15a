/*
 * Holds a post's content and checks it. validate requires at least one part, rejects an image
 * together with media, and limits text by wb_wordCount. It then runs the image's and the media
 * object's own checks and returns the first failure. dictionaryWithMessage and
 * messageWithDictionary convert to and from a dictionary tagged with "__class" that nests the
 * image and media dictionaries.
 */
#include "bridges/weibo/wb_message_object.h"

#include "bridges/weibo/wb_word_count.h"

namespace orvik::weibo {

std::shared_ptr<WBMessageObject> WBMessageObject::message() {
  return std::make_shared<WBMessageObject>();
}

std::optional<std::string> WBMessageObject::validate() const {
  if (!text_ && !imageObject_ && !mediaObject_) {
    return "消息中文本内容、图片内容和多媒体内容必须至少有一项不能为空";
  }
  if (imageObject_ && mediaObject_) return "消息中图片内容和多媒体内容不能共存";
  // A count of exactly 140 passes; 141 fails.
  if (text_ && WBSDKStringWordCount::wb_wordCount(*text_) > kMaxTextWordCount) {
    return "消息文本内容长度必须小于140个汉字";
  }
  if (imageObject_) {
    if (auto message = imageObject_->validate()) return message;
  }
  if (mediaObject_) {
    if (auto message = mediaObject_->validate()) return message;
  }
  return std::nullopt;
}

platform::Dictionary WBMessageObject::dictionaryWithMessage(const WBMessageObject& message) {
  platform::Dictionary dictionary;
  if (message.text_) dictionary.set("text", *message.text_);
  if (message.imageObject_) {
    dictionary.set("imageObject", WBImageObject::dictionaryWithImageObject(*message.imageObject_));
  }
  if (message.mediaObject_) {
    dictionary.set("mediaObject",
                   WBBaseMediaObject::dictionaryWithMediaObject(*message.mediaObject_));
  }
  dictionary.set("__class", kClassName);
  return dictionary;
}

std::shared_ptr<WBMessageObject> WBMessageObject::messageWithDictionary(
    const platform::Dictionary& dictionary) {
  const std::string* name = dictionary.get("__class").stringIf();
  if (name == nullptr || *name != kClassName) return nullptr;
  if (!dictionary.contains("text") && !dictionary.contains("imageObject") &&
      !dictionary.contains("mediaObject")) {
    return nullptr;
  }
  auto message = WBMessageObject::message();
  message->text_ = dictionary.get("text").toString();
  // An "imageObject" or "mediaObject" entry that is not a dictionary leaves that part null, as
  // does a nested dictionary that its parser rejects.
  if (const platform::Dictionary* image = dictionary.get("imageObject").dictionaryIf()) {
    message->imageObject_ = WBImageObject::imageObjectWithDictionary(*image);
  }
  if (const platform::Dictionary* media = dictionary.get("mediaObject").dictionaryIf()) {
    message->mediaObject_ = WBBaseMediaObject::mappedMediaObjectWithDictionary(*media);
  }
  return message;
}

}  // namespace orvik::weibo
