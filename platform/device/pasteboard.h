// Pasteboards: the general one and named ones, shared by every app of the
// device and by other processes. Each lives in one file,
// DIR/pasteboards/<name, percent-escaped>.plist, a binary property list
// dictionary {"name": text, "persistent": boolean, "items": [item, ...]}
// where an item maps pasteboard types to values (data as a rule; texts and
// other property-list values when set with setValue_forPasteboardType).
//
// A Pasteboard object holds no copy of the content: every read reads the
// file again, so what another process wrote is seen at once, and every write
// replaces the file atomically (mode 0600) and is traced as
// {"event":"pasteboard","name":...,"types":[...]}. A file that is not a
// property list reads as an empty pasteboard and is left as it is until
// something writes the pasteboard.
#ifndef ORVIK_PLATFORM_DEVICE_PASTEBOARD_H_
#define ORVIK_PLATFORM_DEVICE_PASTEBOARD_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

class Device;

// One pasteboard item: pasteboard type -> value, in insertion order.
using PasteboardItem = Dictionary;

// What a pasteboard file holds, as read.
struct PasteboardContents {
  std::string name;
  bool persistent = false;
  std::vector<PasteboardItem> items;
  // False when the file exists but is not a pasteboard property list.
  bool readable = true;
};

class Pasteboard {
 public:
  static constexpr const char* kGeneralName = "general";

  // The operations below without a device argument use Device::current()
  // and give null (or do nothing) when there is none.
  static std::shared_ptr<Pasteboard> generalPasteboard();
  static std::shared_ptr<Pasteboard> generalPasteboard(Device& device);
  // The named pasteboard; when it does not exist it is created if `create`,
  // else the result is null. An empty name gives null.
  static std::shared_ptr<Pasteboard> pasteboardWithName_create(const std::string& name,
                                                               bool create);
  static std::shared_ptr<Pasteboard> pasteboardWithName_create(Device& device,
                                                               const std::string& name,
                                                               bool create);
  // A new pasteboard under a name no other pasteboard has.
  static std::shared_ptr<Pasteboard> pasteboardWithUniqueName();
  static std::shared_ptr<Pasteboard> pasteboardWithUniqueName(Device& device);
  static void removePasteboardWithName(const std::string& name);
  static void removePasteboardWithName(Device& device, const std::string& name);

  // Directory-level access for tools that inspect a device without opening
  // it: `directory` is DIR/pasteboards.
  static std::shared_ptr<Pasteboard> Open(const std::filesystem::path& directory,
                                          const std::string& name, bool create);
  // Names of the pasteboards in the directory, sorted.
  static std::vector<std::string> Names(const std::filesystem::path& directory);
  static std::filesystem::path FilePath(const std::filesystem::path& directory,
                                        const std::string& name);

  const std::string& name() const { return name_; }
  const std::filesystem::path& filePath() const { return path_; }

  // Reads the file now.
  PasteboardContents contents() const;
  bool isPersistent() const;
  Status setPersistent(bool persistent);

  std::vector<PasteboardItem> items() const;
  size_t numberOfItems() const;
  Status setItems(std::vector<PasteboardItem> items);
  Status addItems(std::vector<PasteboardItem> items);
  // Every type of every item, first appearance first.
  std::vector<std::string> pasteboardTypes() const;
  bool containsPasteboardTypes(const std::vector<std::string>& types) const;

  // Replaces all items by one item holding `data` under `type`.
  Status setData_forPasteboardType(const Data& data, const std::string& type);
  // The value under `type` of the first item that has it, as data: data as
  // stored, a text as its UTF-8 bytes, another property-list value as a
  // binary property list. Absent when no item has the type.
  std::optional<Data> dataForPasteboardType(const std::string& type) const;
  // Replaces all items by one item holding a property-list value (text,
  // number, date, data, array, dictionary). Other values are refused.
  Status setValue_forPasteboardType(const Value& value, const std::string& type);
  // The value under `type` of the first item that has it; null when none.
  Value valueForPasteboardType(const std::string& type) const;

  // The general pasteboard's text ("public.utf8-plain-text").
  std::optional<std::string> string() const;
  Status setString(const std::string& text);

  // Reads a pasteboard file; exposed for inspectors. A missing file reads
  // as an empty pasteboard with `readable` true.
  static PasteboardContents ReadFile(const std::filesystem::path& path, const std::string& name);

 private:
  Pasteboard(std::filesystem::path directory, std::string name);
  // `replace` false: only when no file exists yet (creation).
  Status write(const PasteboardContents& contents, bool replace = true) const;

  const std::filesystem::path directory_;
  const std::string name_;
  const std::filesystem::path path_;
};

inline constexpr const char* kPasteboardTypeUTF8PlainText = "public.utf8-plain-text";

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_PASTEBOARD_H_
