// A rich attachment (web page, music, video) shown as a card in the post.
// Only the subclasses may be sent; their class name travels as "__class" and
// the reader creates the class by that name from a fixed list.
#ifndef ORVIK_BRIDGES_WEIBO_WB_BASE_MEDIA_OBJECT_H_
#define ORVIK_BRIDGES_WEIBO_WB_BASE_MEDIA_OBJECT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace orvik::weibo {

class WBBaseMediaObject {
 public:
  static constexpr const char* kClassName = "WBBaseMediaObject";

  virtual ~WBBaseMediaObject() = default;
  static std::shared_ptr<WBBaseMediaObject> object();

  virtual std::string className() const { return kClassName; }
  virtual std::optional<std::string> validate() const;
  // Subclasses add their keys after the base's; "__class" comes last.
  virtual void storeToDictionary(platform::Dictionary& dictionary) const;
  virtual void loadFromDictionary(const platform::Dictionary& dictionary);

  static platform::Dictionary dictionaryWithMediaObject(const WBBaseMediaObject& media);
  // A new object of the media class named by "__class", loaded from the
  // dictionary; null when the key is missing or names no media class.
  static std::shared_ptr<WBBaseMediaObject> mappedMediaObjectWithDictionary(
      const platform::Dictionary& dictionary);

  const std::optional<std::string>& objectID() const { return objectID_; }
  void setObjectID(std::optional<std::string> id) { objectID_ = std::move(id); }
  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::optional<std::string>& description() const { return description_; }
  void setDescription(std::optional<std::string> text) { description_ = std::move(text); }
  const std::optional<platform::Data>& thumbnailData() const { return thumbnailData_; }
  void setThumbnailData(std::optional<platform::Data> data) { thumbnailData_ = std::move(data); }
  const std::optional<std::string>& scheme() const { return scheme_; }
  void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }

 protected:
  // Reads an optional text member; values of another type count as absent.
  static std::optional<std::string> TextFor(const platform::Dictionary& dictionary,
                                            std::string_view key);
  static void PutText(platform::Dictionary& dictionary, const char* key,
                      const std::optional<std::string>& value);
  // The message when `value` is absent or longer than `limit` UTF-16 units.
  static std::optional<std::string> RequireText(const std::optional<std::string>& value,
                                                size_t limit, const char* message);
  // The message when `value` is present and longer than `limit` units.
  static std::optional<std::string> LimitText(const std::optional<std::string>& value, size_t limit,
                                              const char* message);

 private:
  std::optional<std::string> objectID_;
  std::optional<std::string> title_;
  std::optional<std::string> description_;
  std::optional<platform::Data> thumbnailData_;
  std::optional<std::string> scheme_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_BASE_MEDIA_OBJECT_H_
