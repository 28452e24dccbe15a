/*
 * Adds webpageUrl to the base media object. After the base checks pass, validation requires it
 * through RequireText with a limit of 255, and it is stored and loaded under the key "webpageUrl".
 */
#include "bridges/weibo/wb_webpage_object.h"

namespace orvik::weibo {

std::shared_ptr<WBWebpageObject> WBWebpageObject::object() {
  return std::make_shared<WBWebpageObject>();
}

std::optional<std::string> WBWebpageObject::validate() const {
  if (auto message = WBBaseMediaObject::validate()) return message;
  return RequireText(webpageUrl_, 255, "Webpage多媒体内容的webpageUrl不能为空并且长度不能超过255");
}

void WBWebpageObject::storeToDictionary(platform::Dictionary& dictionary) const {
  WBBaseMediaObject::storeToDictionary(dictionary);
  PutText(dictionary, "webpageUrl", webpageUrl_);
}

void WBWebpageObject::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBBaseMediaObject::loadFromDictionary(dictionary);
  webpageUrl_ = TextFor(dictionary, "webpageUrl");
}

}  // namespace orvik::weibo
