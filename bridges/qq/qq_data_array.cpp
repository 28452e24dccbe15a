/*
 * Keeps a list as one keyed archive per element: objects are archived on the way in
 * (initWithObjectArray, addObject, replace) and unarchived on the way out (objectArray), while
 * encodeWithCoder and initWithCoder move the stored bytes unchanged. A null or unarchivable object
 * becomes an absent element that still holds its place, so indexes stay aligned.
 */
#include "bridges/qq/qq_data_array.h"

#include "bridges/qq/qq_api_archive_support.h"

namespace orvik::qq {

std::shared_ptr<QQDataArray> QQDataArray::arrayWithObjectArray(const platform::Array& objects) {
  auto array = std::make_shared<QQDataArray>();
  array->initWithObjectArray(objects);
  return array;
}

void QQDataArray::initWithObjectArray(const platform::Array& objects) {
  elements_.clear();
  for (const auto& object : objects) elements_.push_back(Archive(object));
}

std::optional<platform::Data> QQDataArray::Archive(const platform::Value& object) {
  // Null and a failed archive both become absent, and objectArray hands either back as null.
  if (object.isNull()) return std::nullopt;
  auto bytes = platform::ArchivedDataWithRootObject(object);
  if (!bytes.ok()) return std::nullopt;
  return *bytes;
}

platform::Array QQDataArray::objectArray() const {
  archive::RegisterClasses();
  platform::Array out;
  for (const auto& element : elements_) {
    if (!element) {
      out.emplace_back();
      continue;
    }
    auto value = platform::UnarchiveObjectWithData(*element);
    out.push_back(value.ok() ? *value : platform::Value());
  }
  return out;
}

void QQDataArray::addObject(const platform::Value& object) { elements_.push_back(Archive(object)); }

bool QQDataArray::replaceObjectAtIndex_withObject(size_t index, const platform::Value& object) {
  if (index >= elements_.size()) return false;
  elements_[index] = Archive(object);
  return true;
}

bool QQDataArray::removeObjectAtIndex(size_t index) {
  if (index >= elements_.size()) return false;
  // Erasing shifts later elements down: removing index 1 of [a, b, c] leaves [a, c].
  elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void QQDataArray::encodeWithCoder(platform::KeyedEncoder& coder) const {
  platform::Array array;
  for (const auto& element : elements_) {
    array.push_back(element ? platform::Value(*element) : platform::Value());
  }
  coder.encodeObject("array", platform::Value(std::move(array)));
}

bool QQDataArray::initWithCoder(const platform::KeyedDecoder& coder) {
  elements_.clear();
  const platform::Value array = coder.decodeObject("array");
  // A missing or non-array "array" leaves the list empty, and entries that are not bytes become
  // absent elements; decoding always reports success.
  if (const platform::Array* a = array.arrayIf()) {
    for (const auto& element : *a) {
      if (const platform::Data* bytes = element.dataIf()) {
        elements_.push_back(*bytes);
      } else {
        elements_.push_back(std::nullopt);
      }
    }
  }
  return true;
}

}  // namespace orvik::qq
