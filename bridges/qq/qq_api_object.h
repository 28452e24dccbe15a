// The content QQ can be handed, rooted at QQApiObject. The objects only hold
// data: limits are checked where a message is turned into a URL. The wire
// formats pick their rules by the exact class (a text object, not anything
// derived from one), so every class answers its own name.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_OBJECT_H_
#define ORVIK_BRIDGES_QQ_QQ_API_OBJECT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace orvik::qq {

class QQApiObject {
 public:
  static constexpr const char* kClassName = "QQApiObject";

  QQApiObject() = default;
  virtual ~QQApiObject() = default;

  virtual std::string className() const { return kClassName; }

  // A new, empty object of one of the content classes, by class name; null
  // for any other name. Archived objects are rebuilt through this.
  static std::shared_ptr<QQApiObject> objectWithClassName(const std::string& className);

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  // The content's description shown in QQ (not a debugging text).
  const std::optional<std::string>& description() const { return description_; }
  void setDescription(std::optional<std::string> text) { description_ = std::move(text); }
  uint64_t cflag() const { return cflag_; }
  void setCflag(uint64_t cflag) { cflag_ = cflag; }

 private:
  std::optional<std::string> title_;
  std::optional<std::string> description_;
  uint64_t cflag_ = 0;
};

class QQApiTextObject : public QQApiObject {
 public:
  static constexpr const char* kClassName = "QQApiTextObject";
  std::string className() const override { return kClassName; }

  QQApiTextObject() = default;
  explicit QQApiTextObject(std::optional<std::string> text) : text_(std::move(text)) {}
  static std::shared_ptr<QQApiTextObject> objectWithText(std::optional<std::string> text) {
    return std::make_shared<QQApiTextObject>(std::move(text));
  }

  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> text) { text_ = std::move(text); }

 private:
  std::optional<std::string> text_;
};

// Bytes of any kind (a file) with a preview picture.
class QQApiExtendObject : public QQApiObject {
 public:
  static constexpr const char* kClassName = "QQApiExtendObject";
  std::string className() const override { return kClassName; }

  QQApiExtendObject() = default;
  QQApiExtendObject(std::optional<platform::Data> data, std::optional<platform::Data> previewImageData,
                    std::optional<std::string> title, std::optional<std::string> description);
  static std::shared_ptr<QQApiExtendObject> objectWithData_previewImageData_title_description(
      std::optional<platform::Data> data, std::optional<platform::Data> previewImageData,
      std::optional<std::string> title, std::optional<std::string> description) {
    return std::make_shared<QQApiExtendObject>(std::move(data), std::move(previewImageData),
                                               std::move(title), std::move(description));
  }

  const std::optional<platform::Data>& data() const { return data_; }
  void setData(std::optional<platform::Data> data) { data_ = std::move(data); }
  const std::optional<platform::Data>& previewImageData() const { return previewImageData_; }
  void setPreviewImageData(std::optional<platform::Data> data) {
    previewImageData_ = std::move(data);
  }

 private:
  std::optional<platform::Data> data_;
  std::optional<platform::Data> previewImageData_;
};

// An image: the picture's bytes are `data`. Only the class differs from the
// extend object, which makes the share an "img" rather than a "file".
class QQApiImageObject : public QQApiExtendObject {
 public:
  static constexpr const char* kClassName = "QQApiImageObject";
  std::string className() const override { return kClassName; }

  using QQApiExtendObject::QQApiExtendObject;
  static std::shared_ptr<QQApiImageObject> objectWithData_previewImageData_title_description(
      std::optional<platform::Data> data, std::optional<platform::Data> previewImageData,
      std::optional<std::string> title, std::optional<std::string> description) {
    return std::make_shared<QQApiImageObject>(std::move(data), std::move(previewImageData),
                                              std::move(title), std::move(description));
  }
};

// QQ's answer to a send, or the app's answer to a "show" request.
class QQApiResultObject : public QQApiObject {
 public:
  static constexpr const char* kClassName = "QQApiResultObject";
  std::string className() const override { return kClassName; }

  const std::optional<std::string>& errorDescription() const { return errorDescription_; }
  void setErrorDescription(std::optional<std::string> text) { errorDescription_ = std::move(text); }
  const std::optional<std::string>& error() const { return error_; }
  void setError(std::optional<std::string> error) { error_ = std::move(error); }
  const std::optional<std::string>& extendInfo() const { return extendInfo_; }
  void setExtendInfo(std::optional<std::string> info) { extendInfo_ = std::move(info); }

 private:
  std::optional<std::string> errorDescription_;
  std::optional<std::string> error_;
  std::optional<std::string> extendInfo_;
};

class QQApiPayObject : public QQApiObject {
 public:
  static constexpr const char* kClassName = "QQApiPayObject";
  std::string className() const override { return kClassName; }

  QQApiPayObject() = default;
  QQApiPayObject(std::optional<std::string> orderNo, std::optional<std::string> appInfo)
      : OrderNo_(std::move(orderNo)), AppInfo_(std::move(appInfo)) {}
  static std::shared_ptr<QQApiPayObject> objectWithOrderNo_AppInfo(std::optional<std::string> orderNo,
                                                                   std::optional<std::string> appInfo) {
    return std::make_shared<QQApiPayObject>(std::move(orderNo), std::move(appInfo));
  }

  const std::optional<std::string>& OrderNo() const { return OrderNo_; }
  void setOrderNo(std::optional<std::string> orderNo) { OrderNo_ = std::move(orderNo); }
  const std::optional<std::string>& AppInfo() const { return AppInfo_; }
  void setAppInfo(std::optional<std::string> appInfo) { AppInfo_ = std::move(appInfo); }

 private:
  std::optional<std::string> OrderNo_;
  std::optional<std::string> AppInfo_;
};

// A chat with the QQ account `uin`.
class QQApiWPAObject : public QQApiObject {
 public:
  static constexpr const char* kClassName = "QQApiWPAObject";
  std::string className() const override { return kClassName; }

  QQApiWPAObject() = default;
  explicit QQApiWPAObject(std::optional<std::string> uin) : uin_(std::move(uin)) {}
  static std::shared_ptr<QQApiWPAObject> objectWithUin(std::optional<std::string> uin) {
    return std::make_shared<QQApiWPAObject>(std::move(uin));
  }

  const std::optional<std::string>& uin() const { return uin_; }
  void setUin(std::optional<std::string> uin) { uin_ = std::move(uin); }

 private:
  std::optional<std::string> uin_;
};

// True when `object` is exactly of class T (not of a class derived from it).
template <typename T>
bool IsExactly(const QQApiObject* object) {
  return object != nullptr && object->className() == T::kClassName;
}
template <typename T>
bool IsKindOf(const QQApiObject* object) {
  return dynamic_cast<const T*>(object) != nullptr;
}

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_OBJECT_H_
