/*
 * Keeps each pasteboard as one binary property-list file and reads that file again on every
 * access, so a Pasteboard object carries only its directory, name and path. ReadFile turns a
 * missing file into an empty readable pasteboard and any other failure into an empty unreadable
 * one. Each mutator holds the process-wide WriteMutex, reads the current contents, changes them
 * and calls write. write either replaces the file atomically or, when creating, writes only if no
 * file exists yet. Static helpers map names to escaped file names and back, and the Device
 * overloads supply the directory.
 */
#include "platform/device/pasteboard.h"

#include <algorithm>
#include <mutex>

#include "platform/device/atomic_file.h"
#include "platform/device/device.h"
#include "platform/device/user_defaults.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/url.h"
#include "platform/runtime/trace.h"

namespace platform {

namespace {

constexpr const char* kFileExtension = ".plist";

// Read-modify-write operations of this process run one at a time, so two
// threads adding items do not lose one another's. Other processes only ever
// see whole files.
std::mutex& WriteMutex() {
  // A function-local static is constructed once, and the language makes that construction
  // thread-safe; every Pasteboard in the process shares it.
  static std::mutex mu;
  return mu;
}

bool FileExists(const std::filesystem::path& path) {
  // With an error code, failures such as a denied permission read as absent instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

Array TypesOf(const std::vector<PasteboardItem>& items) {
  Array types;
  // Types are kept in order of first appearance by a linear search, so items {a,b} and {b,c} give
  // [a,b,c].
  for (const auto& item : items)
    for (const auto& [type, value] : item)
      if (std::find(types.begin(), types.end(), Value(type)) == types.end())
        types.emplace_back(type);
  return types;
}

void ReportFailure(const std::string& what, const Status& status) {
  // An OK status logs nothing.
  if (!status.ok()) Log("pasteboard: " + what + ": " + status.error().localizedDescription());
}

}  // namespace

Pasteboard::Pasteboard(std::filesystem::path directory, std::string name)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      path_(FilePath(directory_, name_)) {}

std::filesystem::path Pasteboard::FilePath(const std::filesystem::path& directory,
                                           const std::string& name) {
  std::string escaped = PercentEscapeAllowing(name, kUnreservedCharacters);
  // A leading dot would hide the file (and mark it as a file being written).
  if (!escaped.empty() && escaped.front() == '.') escaped = "%2E" + escaped.substr(1);
  // For example, the name ".x" becomes "%2Ex.plist", and Names decodes the stem back to ".x".
  return directory / (escaped + kFileExtension);
}

std::vector<std::string> Pasteboard::Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  // Iteration stops at the first error and keeps the names read so far, so an unreadable directory
  // gives an empty list.
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string file = it->path().filename().string();
    // Hidden entries, which include files being written, and anything that is not a regular file
    // are skipped.
    if (file.empty() || file.front() == '.' || !it->is_regular_file(ec)) continue;
    // 6 is the length of kFileExtension; a file name no longer than the extension has no stem and
    // is skipped.
    if (file.size() <= 6 || file.compare(file.size() - 6, 6, kFileExtension) != 0) continue;
    std::string stem = file.substr(0, file.size() - 6);
    // A stem that does not decode is listed as it stands.
    names.push_back(PercentDecode(stem).value_or(stem));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<Pasteboard> Pasteboard::Open(const std::filesystem::path& directory,
                                             const std::string& name, bool create) {
  if (name.empty()) return nullptr;
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<Pasteboard> pasteboard(new Pasteboard(directory, name));
  // An existing file is accepted without reading it, so an unreadable file still opens.
  if (FileExists(pasteboard->path_)) return pasteboard;
  if (!create) return nullptr;
  PasteboardContents empty;
  empty.name = name;
  // If another process created the file in between, write returns OK without writing, and the
  // pasteboard is returned over that other file.
  auto status = pasteboard->write(empty, /*replace=*/false);
  ReportFailure("cannot create \"" + name + "\"", status);
  return status.ok() ? pasteboard : nullptr;
}

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
  auto device = Device::current();
  return device ? generalPasteboard(*device) : nullptr;
}

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard(Device& device) {
  // The general pasteboard always exists; its file appears with the first write.
  return std::shared_ptr<Pasteboard>(new Pasteboard(device.pasteboardDirectory(), kGeneralName));
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName_create(const std::string& name,
                                                                  bool create) {
  auto device = Device::current();
  return device ? pasteboardWithName_create(*device, name, create) : nullptr;
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName_create(Device& device,
                                                                  const std::string& name,
                                                                  bool create) {
  return Open(device.pasteboardDirectory(), name, create);
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithUniqueName() {
  auto device = Device::current();
  return device ? pasteboardWithUniqueName(*device) : nullptr;
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithUniqueName(Device& device) {
  // Up to 8 new UUIDs are tried, and names whose file already exists are skipped. After 8
  // collisions the result is null, and a failed Open is not retried.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = NewUUIDString();
    if (FileExists(FilePath(device.pasteboardDirectory(), name))) continue;
    return Open(device.pasteboardDirectory(), name, true);
  }
  return nullptr;
}

void Pasteboard::removePasteboardWithName(const std::string& name) {
  if (auto device = Device::current()) removePasteboardWithName(*device, name);
}

void Pasteboard::removePasteboardWithName(Device& device, const std::string& name) {
  if (name.empty()) return;
  // Holding WriteMutex keeps the removal from landing between the read and the write of a mutator
  // in this process.
  std::lock_guard lock(WriteMutex());
  std::error_code ec;
  // remove returns false without an error when the file is absent, so removing a missing
  // pasteboard is silent. A removal is traced with an empty type list.
  if (std::filesystem::remove(FilePath(device.pasteboardDirectory(), name), ec))
    Trace::shared().emit("pasteboard", Dictionary{{"name", Value(name)},
                                                  {"types", Value(Array{})},
                                                  {"removed", Value(true)}});
  else if (ec)
    Log("pasteboard: cannot remove \"" + name + "\": " + ec.message());
}

PasteboardContents Pasteboard::ReadFile(const std::filesystem::path& path,
                                        const std::string& name) {
  PasteboardContents contents;
  contents.name = name;
  auto bytes = ReadFileContents(path);
  if (!bytes) {
    // A missing file gives an empty, readable pasteboard; any other read error marks it
    // unreadable.
    contents.readable = bytes.error().code() == kFileReadNoSuchFileError;
    return contents;
  }
  auto plist = ReadPropertyList(*bytes);
  // A top level that is not a dictionary with an "items" array marks the contents unreadable, and
  // the file itself is not touched.
  if (!plist || !plist->isDictionary() || !(*plist)["items"].isArray()) {
    contents.readable = false;
    return contents;
  }
  // A missing "persistent" reads as false, and items that are not dictionaries are dropped.
  contents.persistent = (*plist)["persistent"].toBool(false);
  for (const auto& item : (*plist)["items"].asArray())
    if (const auto* d = item.dictionaryIf()) contents.items.push_back(*d);
  return contents;
}

PasteboardContents Pasteboard::contents() const { return ReadFile(path_, name_); }

Status Pasteboard::write(const PasteboardContents& contents, bool replace) const {
  Array items;
  // Every value is checked before anything is encoded, so one value that is not a property-list
  // value refuses the whole write and leaves the file as it was.
  for (const auto& item : contents.items) {
    for (const auto& [type, value] : item)
      if (!IsPropertyListValue(value))
        return Error::WithMessage(kCocoaErrorDomain, kFileWriteUnknownError,
                                  "pasteboard type \"" + type + "\" holds a " +
                                      Value::TypeName(value.type()) +
                                      ", which a pasteboard cannot store");
    items.emplace_back(item);
  }
  Dictionary file{{"name", Value(name_)},
                  {"persistent", Value(contents.persistent)},
                  {"items", Value(std::move(items))}};
  auto bytes = WritePropertyList(Value(std::move(file)), PropertyListFormat::kBinary);
  if (!bytes) return bytes.error();
  // The directory is created on demand, since the general pasteboard has no file until its first
  // write.
  if (auto made = CreateDirectories(directory_); !made.ok()) return made;
  if (replace) {
    if (auto written = WriteFileAtomically(path_, *bytes, 0600); !written.ok()) return written;
  } else {
    // Creating: a pasteboard that another process made meanwhile is kept.
    auto created = WriteFileIfAbsent(path_, *bytes, 0600);
    if (!created) return created.error();
    // The file already existed: nothing was written, and nothing is traced.
    if (!*created) return Status::OK();
  }
  Trace::shared().emit("pasteboard", Dictionary{{"name", Value(name_)},
                                                {"types", Value(TypesOf(contents.items))}});
  return Status::OK();
}

bool Pasteboard::isPersistent() const { return contents().persistent; }

Status Pasteboard::setPersistent(bool persistent) {
  std::lock_guard lock(WriteMutex());
  // An unreadable file reads as empty, so this write replaces it with no items plus the new flag.
  auto current = contents();
  current.persistent = persistent;
  return write(current);
}

std::vector<PasteboardItem> Pasteboard::items() const { return contents().items; }

size_t Pasteboard::numberOfItems() const { return contents().items.size(); }

Status Pasteboard::setItems(std::vector<PasteboardItem> items) {
  std::lock_guard lock(WriteMutex());
  auto current = contents();
  current.items = std::move(items);
  return write(current);
}

Status Pasteboard::addItems(std::vector<PasteboardItem> items) {
  std::lock_guard lock(WriteMutex());
  auto current = contents();
  // New items go after the existing ones, in the order given.
  for (auto& item : items) current.items.push_back(std::move(item));
  return write(current);
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
  std::vector<std::string> out;
  // items() reads the file again, so each call reflects writes by other processes.
  for (const auto& t : TypesOf(items())) out.push_back(t.asString());
  return out;
}

bool Pasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
  auto present = pasteboardTypes();
  // True when any one of the types is present, not all of them; an empty list gives false.
  for (const auto& t : types)
    if (std::find(present.begin(), present.end(), t) != present.end()) return true;
  return false;
}

Status Pasteboard::setData_forPasteboardType(const Data& data, const std::string& type) {
  return setValue_forPasteboardType(Value(data), type);
}

Status Pasteboard::setValue_forPasteboardType(const Value& value, const std::string& type) {
  if (!IsPropertyListValue(value))
    return Error::WithMessage(kCocoaErrorDomain, kFileWriteUnknownError,
                              std::string("a ") + Value::TypeName(value.type()) +
                                  " cannot be put on a pasteboard");
  PasteboardItem item;
  // All existing items are dropped in favour of this single item.
  item.set(type, value);
  return setItems({std::move(item)});
}

Value Pasteboard::valueForPasteboardType(const std::string& type) const {
  // Items are searched in order, so the first item that holds the type wins.
  for (const auto& item : items())
    if (const Value* v = item.find(type)) return *v;
  return Value();
}

std::optional<Data> Pasteboard::dataForPasteboardType(const std::string& type) const {
  Value v = valueForPasteboardType(type);
  // Null here means no item has the type.
  if (v.isNull()) return std::nullopt;
  if (const auto* d = v.dataIf()) return *d;
  if (const auto* s = v.stringIf()) return DataFromString(*s);
  // Other values, such as numbers, dates or arrays, are encoded as a binary property list; if
  // encoding fails, the result is absent.
  auto bytes = WritePropertyList(v, PropertyListFormat::kBinary);
  if (!bytes) return std::nullopt;
  return *bytes;
}

std::optional<std::string> Pasteboard::string() const {
  // Data under the text type goes through StringFromData; a value of any other type gives nullopt.
  Value v = valueForPasteboardType(kPasteboardTypeUTF8PlainText);
  if (const auto* s = v.stringIf()) return *s;
  if (const auto* d = v.dataIf()) return StringFromData(*d);
  return std::nullopt;
}

Status Pasteboard::setString(const std::string& text) {
  return setValue_forPasteboardType(Value(text), kPasteboardTypeUTF8PlainText);
}

}  // namespace platform
