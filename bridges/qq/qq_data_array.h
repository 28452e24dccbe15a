// A list kept in a pasteboard slot: every element is its own keyed archive,
// so that one element QQ cannot read (a class it does not know) spoils only
// that element, not the list.
#ifndef ORVIK_BRIDGES_QQ_QQ_DATA_ARRAY_H_
#define ORVIK_BRIDGES_QQ_QQ_DATA_ARRAY_H_

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class QQDataArray : public platform::Archivable {
 public:
  static constexpr const char* kClassName = "QQDataArray";

  QQDataArray() = default;
  static std::shared_ptr<QQDataArray> arrayWithObjectArray(const platform::Array& objects);
  void initWithObjectArray(const platform::Array& objects);

  // Every element unarchived again; null where an element is a null marker
  // or does not unarchive.
  platform::Array objectArray() const;
  size_t count() const { return elements_.size(); }
  void addObject(const platform::Value& object);
  bool replaceObjectAtIndex_withObject(size_t index, const platform::Value& object);
  bool removeObjectAtIndex(size_t index);
  void removeAllObjects() { elements_.clear(); }

  // The archived elements (absent: a null marker).
  const std::vector<std::optional<platform::Data>>& elements() const { return elements_; }

  std::string archiveClassName() const override { return kClassName; }
  // "array": the elements' bytes, a null marker as NSNull.
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

 private:
  static std::optional<platform::Data> Archive(const platform::Value& object);
  std::vector<std::optional<platform::Data>> elements_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_DATA_ARRAY_H_
