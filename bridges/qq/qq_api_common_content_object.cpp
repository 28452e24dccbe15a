/*
 * Builds a card object from its parts, or from a dictionary, and turns it back into a dictionary.
 * The dictionary reader is strict: any mistyped value returns null, so a partly read card is never
 * handed out. The writer always emits layoutType but writes the optional fields only when they are
 * present.
 */
#include "bridges/qq/qq_api_common_content_object.h"

namespace orvik::qq {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;

std::shared_ptr<QQApiCommonContentObject>
QQApiCommonContentObject::objectWithLayoutType_textArray_pictureArray_previewImageData(
    uint32_t layoutType, std::optional<std::vector<std::string>> textArray,
    std::optional<std::vector<Data>> pictureArray, std::optional<Data> previewImageData) {
  auto object = std::make_shared<QQApiCommonContentObject>();
  object->setLayoutType(layoutType);
  object->setTextArray(std::move(textArray));
  object->setPictureDataArray(std::move(pictureArray));
  object->setPreviewImageData(std::move(previewImageData));
  return object;
}

std::shared_ptr<QQApiCommonContentObject> QQApiCommonContentObject::objectWithDictionary(
    const Dictionary& dictionary) {
  const Value* texts = dictionary.find("textArray");
  const Value* pictures = dictionary.find("pictureArray");
  // A dictionary whose two arrays are both missing or null yields null, even when a layout or a
  // preview is set.
  if ((texts == nullptr || texts->isNull()) && (pictures == nullptr || pictures->isNull()))
    return nullptr;
  auto object = std::make_shared<QQApiCommonContentObject>();
  if (texts != nullptr && !texts->isNull()) {
    const Array* list = texts->arrayIf();
    // A single non-string entry fails the whole object; for example, ["a", 3] gives null.
    if (list == nullptr) return nullptr;
    std::vector<std::string> out;
    for (const Value& v : *list) {
      const std::string* s = v.stringIf();
      if (s == nullptr) return nullptr;
      out.push_back(*s);
    }
    object->setTextArray(std::move(out));
  }
  if (pictures != nullptr && !pictures->isNull()) {
    const Array* list = pictures->arrayIf();
    if (list == nullptr) return nullptr;
    std::vector<Data> out;
    for (const Value& v : *list) {
      const Data* d = v.dataIf();
      if (d == nullptr) return nullptr;
      out.push_back(*d);
    }
    object->setPictureDataArray(std::move(out));
  }
  // A missing or null layoutType leaves the default of 0.
  if (const Value* layout = dictionary.find("layoutType"); layout != nullptr && !layout->isNull()) {
    auto n = layout->toInteger();
    if (!n) return nullptr;
    // The integer is converted to uint32_t modulo 2^32, so -1 becomes 4294967295.
    object->setLayoutType(static_cast<uint32_t>(*n));
  }
  // The key is spelled previewimageData, the same spelling toDictionary writes.
  if (const Value* preview = dictionary.find("previewimageData");
      preview != nullptr && !preview->isNull()) {
    if (!preview->isData()) return nullptr;
    object->setPreviewImageData(preview->asData());
  }
  return object;
}

Dictionary QQApiCommonContentObject::toDictionary() const {
  Dictionary out;
  if (textArray_) {
    Array list;
    for (const auto& t : *textArray_) list.emplace_back(t);
    out.set("textArray", Value(std::move(list)));
  }
  if (pictureDataArray_) {
    Array list;
    for (const auto& d : *pictureDataArray_) list.emplace_back(d);
    out.set("pictureArray", Value(std::move(list)));
  }
  // layoutType is written even when it is 0, so a round trip keeps it.
  out.set("layoutType", Value(static_cast<int64_t>(layoutType_)));
  if (previewImageData_) out.set("previewimageData", Value(*previewImageData_));
  return out;
}

}  // namespace orvik::qq
