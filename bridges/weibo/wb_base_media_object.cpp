/*
 * Checks, writes and reads the fields shared by every media attachment: object id, title,
 * description, thumbnail and scheme. `storeToDictionary` writes only the values that are present.
 * `dictionaryWithMediaObject` then adds "__class" with the dynamic class name.
 * `mappedMediaObjectWithDictionary` reads that name, creates the matching object from four known
 * classes and lets it load itself through the virtual reader. `validate` runs its checks in a
 * fixed order and returns only the first failing message, so a caller sees one problem at a time.
 */
#include "bridges/weibo/wb_base_media_object.h"

#include "bridges/weibo/wb_music_object.h"
#include "bridges/weibo/wb_video_object.h"
#include "bridges/weibo/wb_webpage_object.h"
#include "platform/foundation/text.h"

namespace orvik::weibo {

std::shared_ptr<WBBaseMediaObject> WBBaseMediaObject::object() {
  return std::make_shared<WBBaseMediaObject>();
}

std::optional<std::string> WBBaseMediaObject::TextFor(const platform::Dictionary& dictionary,
                                                      std::string_view key) {
  return dictionary.get(key).toString();
}

void WBBaseMediaObject::PutText(platform::Dictionary& dictionary, const char* key,
                                const std::optional<std::string>& value) {
  // An absent value writes no key at all, so `loadFromDictionary` reads it back as absent rather
  // than as an empty string.
  if (value) dictionary.set(key, *value);
}

std::optional<std::string> WBBaseMediaObject::RequireText(const std::optional<std::string>& value,
                                                          size_t limit, const char* message) {
  // Length is counted in UTF-16 units, not bytes. A 100-character Chinese title is 300 bytes of
  // UTF-8 but 100 units, so it passes a 1024 limit. The limit is inclusive: exactly 255 units
  // still passes.
  if (!value || platform::UTF16Length(*value) > limit) return message;
  return std::nullopt;
}

std::optional<std::string> WBBaseMediaObject::LimitText(const std::optional<std::string>& value,
                                                        size_t limit, const char* message) {
  if (value && platform::UTF16Length(*value) > limit) return message;
  return std::nullopt;
}

std::optional<std::string> WBBaseMediaObject::validate() const {
  // `className` is virtual, so only an object whose dynamic class is the base itself is refused
  // here; a subclass calling this `validate` passes the check.
  if (className() == kClassName) return "不能直接发送 WBBaseMediaObject 类型的多媒体对象";
  // Id and title are required; description and scheme are checked only when present.
  if (auto m = RequireText(objectID_, 255, "多媒体对象ID不能为空且长度不能超过255")) return m;
  if (auto m = RequireText(title_, 1024, "多媒体内容中标题不能为空且长度不能大于1K")) return m;
  if (auto m = LimitText(description_, 1024, "多媒体内容中描述长度不能大于1K")) return m;
  // The thumbnail is limited in bytes: 32768 bytes passes, 32769 fails.
  if (thumbnailData_ && thumbnailData_->size() > 32768) return "多媒体内容中缩略图大小不能大于32K";
  if (auto m = LimitText(scheme_, 255, "多媒体点击打开第三方应用的scheme长度不能大于255")) return m;
  return std::nullopt;
}

void WBBaseMediaObject::storeToDictionary(platform::Dictionary& dictionary) const {
  PutText(dictionary, "objectID", objectID_);
  PutText(dictionary, "title", title_);
  PutText(dictionary, "description", description_);
  if (thumbnailData_) dictionary.set("thumbnailData", *thumbnailData_);
  PutText(dictionary, "scheme", scheme_);
}

void WBBaseMediaObject::loadFromDictionary(const platform::Dictionary& dictionary) {
  objectID_ = TextFor(dictionary, "objectID");
  title_ = TextFor(dictionary, "title");
  description_ = TextFor(dictionary, "description");
  // A "thumbnailData" stored as anything other than data is read as absent.
  const platform::Data* thumbnail = dictionary.get("thumbnailData").dataIf();
  thumbnailData_ = thumbnail ? std::optional(*thumbnail) : std::nullopt;
  scheme_ = TextFor(dictionary, "scheme");
}

platform::Dictionary WBBaseMediaObject::dictionaryWithMediaObject(const WBBaseMediaObject& media) {
  platform::Dictionary dictionary;
  media.storeToDictionary(dictionary);
  // Set after `storeToDictionary`, so it replaces any "__class" a subclass wrote, and the reader
  // sees the dynamic class.
  dictionary.set("__class", media.className());
  return dictionary;
}

std::shared_ptr<WBBaseMediaObject> WBBaseMediaObject::mappedMediaObjectWithDictionary(
    const platform::Dictionary& dictionary) {
  const std::string* name = dictionary.get("__class").stringIf();
  // A missing or non-text "__class" yields null without reading any other key.
  if (name == nullptr) return nullptr;
  // The media classes of the wire format; no other name creates anything.
  std::shared_ptr<WBBaseMediaObject> media;
  // The base class name is accepted when reading even though `validate` refuses it for sending.
  if (*name == WBBaseMediaObject::kClassName) {
    media = WBBaseMediaObject::object();
  } else if (*name == WBWebpageObject::kClassName) {
    media = WBWebpageObject::object();
  } else if (*name == WBMusicObject::kClassName) {
    media = WBMusicObject::object();
  } else if (*name == WBVideoObject::kClassName) {
    media = WBVideoObject::object();
  } else {
    return nullptr;
  }
  // Loading goes through the virtual override, so a subclass reads its own keys as well as the
  // base ones.
  media->loadFromDictionary(dictionary);
  return media;
}

}  // namespace orvik::weibo
