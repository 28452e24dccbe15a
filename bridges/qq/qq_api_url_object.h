// Content QQ shows from an address: a plain link, or audio, video or news with
// a preview picture given as bytes or as an address to fetch.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_URL_OBJECT_H_
#define ORVIK_BRIDGES_QQ_QQ_API_URL_OBJECT_H_

#include <memory>
#include <optional>
#include <string>

#include "bridges/qq/qq_api_object.h"
#include "bridges/qq/qq_api_types.h"
#include "platform/foundation/url.h"

namespace orvik::qq {

// Holds the address, a preview given as bytes or as an address, and the target kind; title and
// description are set through the base class's setters.
class QQApiURLObject : public QQApiObject {
 public:
  // className is virtual, so an object held through a QQApiObject pointer still reports its own
  // class name; each subclass overrides it with its own constant.
  static constexpr const char* kClassName = "QQApiURLObject";
  std::string className() const override { return kClassName; }

  // A default object has no address, no previews and the target QQApiURLTargetTypeNotSpecified;
  // Make starts from this state.
  QQApiURLObject() = default;
  // The address only; the target stays "plain URL".
  explicit QQApiURLObject(std::optional<platform::URL> url) : url_(std::move(url)) {}

  // Makes a plain-URL object: title, description and both previews stay unset.
  static std::shared_ptr<QQApiURLObject> objectWithURL(std::optional<platform::URL> url) {
    return std::make_shared<QQApiURLObject>(std::move(url));
  }
  // Passes nullopt for the preview address, so only the preview bytes are set.
  static std::shared_ptr<QQApiURLObject> objectWithURL_title_description_previewImageData_targetContentType(
      std::optional<platform::URL> url, std::optional<std::string> title,
      std::optional<std::string> description, std::optional<platform::Data> previewImageData,
      QQApiURLTargetType targetContentType) {
    return Make<QQApiURLObject>(std::move(url), std::move(title), std::move(description),
                                std::move(previewImageData), std::nullopt, targetContentType);
  }
  // The mirror of the factory above: the preview bytes stay unset and only the preview address is
  // kept.
  static std::shared_ptr<QQApiURLObject> objectWithURL_title_description_previewImageURL_targetContentType(
      std::optional<platform::URL> url, std::optional<std::string> title,
      std::optional<std::string> description, std::optional<platform::URL> previewImageURL,
      QQApiURLTargetType targetContentType) {
    return Make<QQApiURLObject>(std::move(url), std::move(title), std::move(description),
                                std::nullopt, std::move(previewImageURL), targetContentType);
  }

  QQApiURLTargetType targetContentType() const { return targetContentType_; }
  void setTargetContentType(QQApiURLTargetType type) { targetContentType_ = type; }
  // Each setter replaces its field outright; passing nullopt clears it.
  const std::optional<platform::URL>& url() const { return url_; }
  void setUrl(std::optional<platform::URL> url) { url_ = std::move(url); }
  const std::optional<platform::Data>& previewImageData() const { return previewImageData_; }
  void setPreviewImageData(std::optional<platform::Data> data) {
    previewImageData_ = std::move(data);
  }
  const std::optional<platform::URL>& previewImageURL() const { return previewImageURL_; }
  void setPreviewImageURL(std::optional<platform::URL> url) { previewImageURL_ = std::move(url); }

 protected:
  // Builds T with its default constructor and then fills every field through setters, so T must be
  // default-constructible and derive from QQApiURLObject. Because every field is assigned,
  // including nullopt ones, one factory call leaves at most one kind of preview set. It is
  // protected, so the typed subclasses reach it through QQApiTypedURLObject.
  template <typename T>
  static std::shared_ptr<T> Make(std::optional<platform::URL> url, std::optional<std::string> title,
                                 std::optional<std::string> description,
                                 std::optional<platform::Data> previewImageData,
                                 std::optional<platform::URL> previewImageURL,
                                 QQApiURLTargetType targetContentType) {
    auto object = std::make_shared<T>();
    object->setUrl(std::move(url));
    object->setTitle(std::move(title));
    object->setDescription(std::move(description));
    object->setPreviewImageData(std::move(previewImageData));
    object->setPreviewImageURL(std::move(previewImageURL));
    object->setTargetContentType(targetContentType);
    return object;
  }

 private:
  QQApiURLTargetType targetContentType_ = QQApiURLTargetTypeNotSpecified;
  std::optional<platform::URL> url_;
  std::optional<platform::Data> previewImageData_;
  std::optional<platform::URL> previewImageURL_;
};

// Audio, video and news share the URL object's fields; their factories set
// the matching target. Audio and video may also carry a player address.
template <typename Self, QQApiURLTargetType kTarget>
class QQApiTypedURLObject : public QQApiURLObject {
 public:
  // Same as the base factory with bytes, but returns Self and fixes the target to kTarget:
  // QQApiNewsObject::objectWithURL_title_description_previewImageData gives a news object whose
  // target is QQApiURLTargetTypeNews. Only these two factories yield Self; the inherited
  // QQApiURLObject factories still build a plain QQApiURLObject.
  static std::shared_ptr<Self> objectWithURL_title_description_previewImageData(
      std::optional<platform::URL> url, std::optional<std::string> title,
      std::optional<std::string> description, std::optional<platform::Data> previewImageData) {
    return Make<Self>(std::move(url), std::move(title), std::move(description),
                      std::move(previewImageData), std::nullopt, kTarget);
  }
  // The address-preview variant; the preview bytes stay unset.
  static std::shared_ptr<Self> objectWithURL_title_description_previewImageURL(
      std::optional<platform::URL> url, std::optional<std::string> title,
      std::optional<std::string> description, std::optional<platform::URL> previewImageURL) {
    return Make<Self>(std::move(url), std::move(title), std::move(description), std::nullopt,
                      std::move(previewImageURL), kTarget);
  }
};

// Passing itself as Self makes the inherited typed factories return
// std::shared_ptr<QQApiAudioObject> rather than the base type.
class QQApiAudioObject : public QQApiTypedURLObject<QQApiAudioObject, QQApiURLTargetTypeAudio> {
 public:
  static constexpr const char* kClassName = "QQApiAudioObject";
  std::string className() const override { return kClassName; }

  // No factory sets the player address; set it afterwards with setFlashURL.
  const std::optional<platform::URL>& flashURL() const { return flashURL_; }
  void setFlashURL(std::optional<platform::URL> url) { flashURL_ = std::move(url); }

 private:
  std::optional<platform::URL> flashURL_;
};

// Repeats the audio layout, with its own flashURL_ field and the video target.
class QQApiVideoObject : public QQApiTypedURLObject<QQApiVideoObject, QQApiURLTargetTypeVideo> {
 public:
  static constexpr const char* kClassName = "QQApiVideoObject";
  std::string className() const override { return kClassName; }

  const std::optional<platform::URL>& flashURL() const { return flashURL_; }
  void setFlashURL(std::optional<platform::URL> url) { flashURL_ = std::move(url); }

 private:
  std::optional<platform::URL> flashURL_;
};

// Adds no field; differs from a URL object only in its class name and its target.
class QQApiNewsObject : public QQApiTypedURLObject<QQApiNewsObject, QQApiURLTargetTypeNews> {
 public:
  static constexpr const char* kClassName = "QQApiNewsObject";
  std::string className() const override { return kClassName; }
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_URL_OBJECT_H_
