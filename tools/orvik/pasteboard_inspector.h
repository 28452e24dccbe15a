// Shows what is on a device's pasteboards, for people and for tools. Item
// values are decoded as far as their bytes allow:
//   - a keyed archive becomes the JSON of the archived object graph: standard
//     classes as their plain values (dictionaries, arrays, texts, numbers,
//     data, dates), other classes as {"$class": name, key: value, ...};
//     a reference back into an object already being shown is {"$ref": index};
//   - another property list (binary or XML) becomes its JSON;
//   - any other data is {"$data": Base64}.
// Values stored as texts or other property-list values show as their JSON.
// The QQ bridge's records (items of the "com.tencent.mqq.api.*" types and
// Tencent app messages, whose type is an MD5 in hexadecimal) are named as
// such, and the archives they hold as data inside them are decoded in place
// as {"$archive": ...}.
// value_json.h describes the JSON forms of data and dates.
#ifndef ORVIK_TOOLS_ORVIK_PASTEBOARD_INSPECTOR_H_
#define ORVIK_TOOLS_ORVIK_PASTEBOARD_INSPECTOR_H_

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/device/pasteboard.h"
#include "platform/foundation/error.h"
#include "tools/orvik/value_json.h"

namespace orvik::cli {

struct DecodedValue {
  // "keyed archive", "binary property list", "XML property list", "data",
  // "text", or the value's type name for other stored values.
  std::string kind;
  Json json;
  size_t bytes = 0;  // size of stored data; 0 for values that are not data
};

DecodedValue DecodePasteboardValue(const platform::Value& value);
// As DecodePasteboardValue, knowing the item's pasteboard type.
DecodedValue DecodePasteboardItemValue(const std::string& type, const platform::Value& value);
// The archived object graph of a keyed archive as JSON (see above). Fails for
// bytes that are not a well-formed keyed archive.
platform::Result<Json> DecodeKeyedArchive(const platform::Data& bytes);
// As DecodeKeyedArchive; archives held as data inside are decoded in place,
// as {"$archive": ...}, down to `nestedArchives` levels.
platform::Result<Json> DecodeArchive(const platform::Data& bytes, int nestedArchives);

class PasteboardInspector {
 public:
  // `directory` is the device's pasteboards directory (DIR/pasteboards).
  explicit PasteboardInspector(std::filesystem::path directory)
      : directory_(std::move(directory)) {}

  // [{"name", "persistent", "items" (count), "types", "readable"}], by name.
  Json listJson() const;
  void printList(std::ostream& out) const;
  // {"name", "persistent", "items": [{type: decoded value}]}. Fails when the
  // pasteboard does not exist or its file is not a pasteboard property list.
  platform::Result<Json> showJson(const std::string& name) const;
  platform::Status printShow(const std::string& name, std::ostream& out) const;

 private:
  platform::Result<platform::PasteboardContents> read(const std::string& name) const;

  std::filesystem::path directory_;
};

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_PASTEBOARD_INSPECTOR_H_
