/*
 * Builds content objects: the extend constructor fills an object from its parts, and a fixed table
 * turns an archived class name into a new, empty object of that class. The table is a
 * function-local static, so it is built once on the first lookup and shared by every later call.
 */
#include "bridges/qq/qq_api_object.h"

#include <functional>
#include <map>

#include "bridges/qq/qq_api_common_content_object.h"
#include "bridges/qq/qq_api_url_object.h"

namespace orvik::qq {

// Image objects inherit this constructor, so both classes fill the same two byte fields here.
QQApiExtendObject::QQApiExtendObject(std::optional<platform::Data> data,
                                     std::optional<platform::Data> previewImageData,
                                     std::optional<std::string> title,
                                     std::optional<std::string> description)
    : data_(std::move(data)), previewImageData_(std::move(previewImageData)) {
  // Title and description are private to the base class, so they can only be set through its
  // setters.
  setTitle(std::move(title));
  setDescription(std::move(description));
}

// Every lambda but the first names its return type, since a lambda must already return
// std::shared_ptr<QQApiObject> to convert to Factory.
std::shared_ptr<QQApiObject> QQApiObject::objectWithClassName(const std::string& className) {
  using Factory = std::shared_ptr<QQApiObject> (*)();
  // The content classes of the wire formats; no other name creates anything.
  static const std::map<std::string, Factory> kFactories = {
      {QQApiObject::kClassName, [] { return std::make_shared<QQApiObject>(); }},
      {QQApiTextObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiTextObject>(); }},
      {QQApiExtendObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiExtendObject>(); }},
      {QQApiImageObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiImageObject>(); }},
      {QQApiResultObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiResultObject>(); }},
      {QQApiURLObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiURLObject>(); }},
      {QQApiAudioObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiAudioObject>(); }},
      {QQApiVideoObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiVideoObject>(); }},
      {QQApiNewsObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiNewsObject>(); }},
      {QQApiPayObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiPayObject>(); }},
      {QQApiCommonContentObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> {
         return std::make_shared<QQApiCommonContentObject>();
       }},
      {QQApiWPAObject::kClassName,
       []() -> std::shared_ptr<QQApiObject> { return std::make_shared<QQApiWPAObject>(); }},
  };
  auto it = kFactories.find(className);
  // The match is exact: "QQApiTextObject" yields a new text object, while "qqapitextobject" or a
  // name with a trailing space yields null.
  return it == kFactories.end() ? nullptr : it->second();
}

}  // namespace orvik::qq
