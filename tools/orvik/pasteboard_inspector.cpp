/*
 * Decodes pasteboard item values into JSON and prints pasteboards for people or as JSON for tools.
 * A keyed archive is walked by ArchiveDecoder, which starts at the archive's $top entries and
 * follows references into $objects. It maps standard classes to plain values and other classes to
 * {"$class": ...} records. DecodePasteboardItemValue picks the QQ bridge's archives by pasteboard
 * type and decodes archives nested in them. Anything else goes to DecodePasteboardValue, which
 * tries keyed archive, then property list, then raw data. PasteboardInspector reads pasteboard
 * files from its directory and builds listings and item dumps on top of these decoders.
 */
#include "tools/orvik/pasteboard_inspector.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"

namespace orvik::cli {

using platform::Data;
using platform::Dictionary;
using platform::Error;
using platform::Result;
using platform::Status;
using platform::Value;

namespace {

// Every failure here uses one domain and code, so callers tell them apart only by message.
Error InspectError(const std::string& message) {
  return Error::WithMessage("orvik", 1, message);
}

// Archives come from other processes and may be hostile: references are
// checked, cycles are cut and nesting is bounded. An object referred to from
// many places is shown in each of them, so a small archive whose objects
// share references level after level would expand exponentially: each object
// is decoded once and copied from then on, and the size of what is shown is
// bounded in proportion to the archive.
class ArchiveDecoder {
 public:
  // `nestedArchives`: how many levels of archives held as data inside the
  // archive are decoded in place, as {"$archive": ...}; 0 shows them as data.
  ArchiveDecoder(const platform::Array& objects, size_t archiveBytes, int nestedArchives = 0)
      : objects_(objects),
        nestedArchives_(nestedArchives),
        limit_((uint64_t{1} << 18) + 16 * static_cast<uint64_t>(archiveBytes)) {}

  // References go through object(), which checks, caches and bounds them; anything else is decoded
  // where it stands.
  Result<Json> decode(const Value& v) {
    if (v.isArchiveRef()) return object(v.asArchiveRef().index);
    return inlineValue(v);
  }

 private:
  // Bounds the number of object() frames open at once, counted by DepthGuard around each record
  // decode.
  static constexpr int kMaxDepth = 256;

  // Raises the depth for one scope and lowers it on every return path, error returns included.
  struct DepthGuard {
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    int& depth;
  };

  // An object already decoded, and what showing it again costs.
  struct Shown {
    Json json;
    // The total charge the first decode took, counting the object's own unit, so a later copy
    // charges the same as decoding it again.
    uint64_t weight = 0;
  };

  static Error TooLarge() {
    return InspectError("the archive expands too far (its objects are shared too often)");
  }

  // Every shown node is charged before it is built; the running total never resets, so copies of
  // shared objects count each time they appear. For a 1000-byte archive the limit is 262144 + 16 *
  // 1000 = 278144.
  bool charge(uint64_t weight) {
    total_ += weight;
    return total_ <= limit_;
  }

  // Values held directly in a record or in $objects: containers may still
  // hold references.
  Result<Json> inlineValue(const Value& v) {
    // A container costs one unit plus whatever its elements cost through decode().
    if (const auto* a = v.arrayIf()) {
      if (!charge(1)) return TooLarge();
      Json out = Json::array();
      for (const auto& e : *a) {
        auto d = decode(e);
        if (!d) return d;
        out.push_back(std::move(*d));
      }
      return out;
    }
    if (const auto* d = v.dictionaryIf()) {
      if (!charge(1)) return TooLarge();
      Json out = Json::object();
      for (const auto& [k, e] : *d) {
        auto x = decode(e);
        if (!x) return x;
        out[k] = std::move(*x);
      }
      return out;
    }
    // Texts and data also cost one unit per 64 bytes, so a 640-byte string costs 1 + 10 = 11.
    size_t bulk = 0;
    if (const auto* s = v.stringIf()) bulk = s->size();
    if (const auto* b = v.dataIf()) bulk = b->size();
    if (!charge(1 + bulk / 64)) return TooLarge();
    if (const auto* b = v.dataIf()) return data(*b);
    return ValueToJson(v);
  }

  // A nested archive gets a decoder of its own with one level fewer; when it fails to decode, the
  // bytes show as plain data instead.
  Json data(const Data& bytes) const {
    if (nestedArchives_ > 0 && platform::IsKeyedArchive(bytes)) {
      if (auto inner = DecodeArchive(bytes, nestedArchives_ - 1))
        return Json{{"$archive", std::move(*inner)}};
    }
    return DataToJson(bytes);
  }

  // Order matters: the index is checked first, then depth, then "$null" (shown as JSON null and
  // never cached), then the cache, and only then the cycle check. A cache hit is charged its
  // recorded weight.
  Result<Json> object(uint64_t index) {
    if (index >= objects_.size())
      return InspectError("the archive refers to object " + std::to_string(index) +
                          ", which it does not hold");
    if (depth_ > kMaxDepth) return InspectError("the archive nests objects too deeply");
    const Value& o = objects_[index];
    if (o.isString() && o.asString() == "$null") return Json(nullptr);
    if (auto it = shown_.find(index); it != shown_.end()) {
      if (!charge(it->second.weight)) return TooLarge();
      return it->second.json;
    }
    // An index already on the current path is a cycle: it is shown as {"$ref": index} and counted,
    // rather than decoded again.
    if (!visiting_.insert(index).second) {
      ++cuts_;
      return Json{{"$ref", index}};
    }
    if (!charge(1)) return TooLarge();
    DepthGuard guard(depth_);
    // Snapshots taken after the object's own unit is charged, so the cached weight adds 1 back for
    // it.
    const uint64_t cutsBefore = cuts_;
    const uint64_t totalBefore = total_;
    auto result = record(o);
    // Removed whether or not the decode failed, so a sibling path may still reach this object.
    visiting_.erase(index);
    // What a cut cycle shows depends on the path it was reached by, so only
    // objects without one below them are the same wherever they appear.
    if (result && cuts_ == cutsBefore)
      shown_.emplace(index, Shown{*result, 1 + total_ - totalBefore});
    return result;
  }

  // The class reference must point inside $objects at a record whose $classname is text.
  Result<std::string> className(const Value& classRef) {
    if (!classRef.isArchiveRef() || classRef.asArchiveRef().index >= objects_.size())
      return InspectError("an archived object has a broken class reference");
    const Value& c = objects_[classRef.asArchiveRef().index];
    if (const auto* name = c["$classname"].stringIf()) return *name;
    return InspectError("an archived class record has no $classname");
  }

  // A missing or non-array NS.objects gives an empty list rather than an error.
  Result<Json> list(const Value& refs) {
    Json out = Json::array();
    if (const auto* a = refs.arrayIf()) {
      for (const auto& e : *a) {
        auto d = decode(e);
        if (!d) return d;
        out.push_back(std::move(*d));
      }
    }
    return out;
  }

  // Records without $class are plain values. Standard classes are mapped below, and a recognised
  // class whose fields do not match falls through to the generic {"$class": ...} form.
  Result<Json> record(const Value& o) {
    const Dictionary* d = o.dictionaryIf();
    if (!d || !d->contains("$class")) return inlineValue(o);
    auto name = className(d->get("$class"));
    if (!name) return name.error();
    const std::string& n = *name;
    // Keys and objects are paired by position, so the two arrays must be the same length.
    if (n == "NSDictionary" || n == "NSMutableDictionary") {
      const auto* keys = d->get("NS.keys").arrayIf();
      const auto* values = d->get("NS.objects").arrayIf();
      if (!keys || !values || keys->size() != values->size())
        return InspectError("an archived dictionary has keys and objects of different counts");
      Json out = Json::object();
      for (size_t i = 0; i < keys->size(); ++i) {
        auto k = decode((*keys)[i]);
        if (!k) return k;
        auto v = decode((*values)[i]);
        if (!v) return v;
        // A key that is not text is shown as its JSON; text from another app
        // need not be valid UTF-8, which plain dump() would throw on.
        out[k->is_string() ? k->get<std::string>() : DumpJson(*k)] = std::move(*v);
      }
      return out;
    }
    // Sets and ordered sets become JSON arrays in their archived order.
    if (n == "NSArray" || n == "NSMutableArray" || n == "NSSet" || n == "NSMutableSet" ||
        n == "NSOrderedSet" || n == "NSMutableOrderedSet")
      return list(d->get("NS.objects"));
    if (n == "NSString" || n == "NSMutableString") {
      if (const auto* s = d->get("NS.string").stringIf()) return Json(*s);
      // NS.bytes is taken as text through the platform's conversion.
      if (const auto* b = d->get("NS.bytes").dataIf()) return Json(platform::StringFromData(*b));
    }
    if (n == "NSData" || n == "NSMutableData") {
      if (const auto* b = d->get("NS.data").dataIf()) return data(*b);
    }
    if (n == "NSDate") {
      // NS.time is seconds from the platform's reference date.
      if (auto t = d->get("NS.time").toReal())
        return ValueToJson(Value(platform::Date::FromReferenceDate(*t)));
    }
    if (n == "NSURL") {
      // Only a URL with a null base is shown as its relative part. A failed or non-null base falls
      // through to the generic record.
      auto base = decode(d->get("NS.base"));
      if (base && base->is_null()) return decode(d->get("NS.relative"));
    }
    // Any other class shows all its fields but $class decoded, with the class name under "$class".
    Json out = Json::object();
    out["$class"] = n;
    for (const auto& [k, v] : *d) {
      if (k == "$class") continue;
      auto x = decode(v);
      if (!x) return x;
      out[k] = std::move(*x);
    }
    return out;
  }

  const platform::Array& objects_;
  const int nestedArchives_;
  const uint64_t limit_;
  // Counts charges across every root of one archive, since one decoder serves them all.
  uint64_t total_ = 0;  // weight of everything shown so far
  uint64_t cuts_ = 0;   // cycles cut so far
  // Indices on the current decode path, used to detect cycles.
  std::set<uint64_t> visiting_;
  // Holds only objects whose decode met no cycle, keyed by index.
  std::unordered_map<uint64_t, Shown> shown_;
  int depth_ = 0;
};

}  // namespace

// A property list counts as a keyed archive only when $archiver is "NSKeyedArchiver", $objects is
// an array and $top is a dictionary.
Result<Json> DecodeArchive(const Data& bytes, int nestedArchives) {
  auto plist = platform::ReadPropertyList(bytes);
  if (!plist) return plist.error();
  const Value& top = (*plist)["$top"];
  const auto* objects = (*plist)["$objects"].arrayIf();
  if ((*plist)["$archiver"] != Value("NSKeyedArchiver") || !objects || !top.isDictionary())
    return InspectError("not a keyed archive");
  // The expansion limit grows with this archive's own byte size.
  ArchiveDecoder decoder(*objects, bytes.size(), nestedArchives);
  // The usual single root is shown as itself; several roots by their keys.
  if (top.asDictionary().size() == 1 && top.asDictionary().contains("root"))
    return decoder.decode(top["root"]);
  // Each top-level key is decoded by the same decoder, so shared objects and the charge carry
  // across roots.
  Json out = Json::object();
  for (const auto& [k, v] : top.asDictionary()) {
    auto d = decoder.decode(v);
    if (!d) return d;
    out[k] = std::move(*d);
  }
  return out;
}

namespace {

// QQ keeps archives inside its records (a message's content, the card of a
// large-data record, the entries of its lists); two levels cover them all.
constexpr int kQQNestedArchives = 2;
// Exact type names are matched before this prefix, which catches the bridge's other types.
constexpr std::string_view kQQSlotPrefix = "com.tencent.mqq.api.";

// What the QQ bridge's records are called, by pasteboard type; null for
// other types.
const char* QQRecordKind(const std::string& type, const Data& bytes) {
  // Returns static strings, so the pointer stays valid after the call.
  if (type == "com.tencent.mqq.api.apiLargeData") return "QQ large-data record";
  if (type == "com.tencent.mqq.api.apiMessage") return "QQ API message";
  if (type == "com.tencent.mqq.api.aditems") return "QQ ad items";
  if (type == "com.tencent.mqq.api.registerAppPlugin") return "QQ app registrations";
  if (type.starts_with(kQQSlotPrefix)) return "QQ record";
  // Tencent app messages: the item type is the MD5 of the app's bundle
  // identifier, the archive's top object is "object".
  if (type.size() == 32 &&
      type.find_first_not_of("0123456789abcdef") == std::string::npos) {
    auto plist = platform::ReadPropertyList(bytes);
    if (plist && (*plist)["$top"].dictionaryIf() && (*plist)["$top"].asDictionary().contains("object"))
      return "Tencent app message";
  }
  // Null means the value gets the generic decoding, without nested archives.
  return nullptr;
}

// Adds "s" for every count but 1, so 0 gives "0 items".
std::string Plural(size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

}  // namespace

// Archives held as data inside stay as data.
Result<Json> DecodeKeyedArchive(const Data& bytes) { return DecodeArchive(bytes, 0); }

// The QQ decoding is used only when the type names a QQ kind and the nested decode succeeds;
// otherwise the value is decoded as if its type were unknown.
DecodedValue DecodePasteboardItemValue(const std::string& type, const Value& value) {
  if (const Data* bytes = value.dataIf(); bytes && platform::IsKeyedArchive(*bytes)) {
    if (const char* kind = QQRecordKind(type, *bytes)) {
      if (auto decoded = DecodeArchive(*bytes, kQQNestedArchives))
        return {std::string(kind) + " (keyed archive)", std::move(*decoded), bytes->size()};
    }
  }
  return DecodePasteboardValue(value);
}

// Non-data values report 0 bytes; for data, a keyed archive is tried before other property lists,
// and a damaged one still shows its bytes.
DecodedValue DecodePasteboardValue(const Value& value) {
  if (!value.isData()) {
    return {value.isString() ? "text" : Value::TypeName(value.type()), ValueToJson(value), 0};
  }
  const Data& bytes = value.asData();
  if (platform::IsKeyedArchive(bytes)) {
    if (auto decoded = DecodeKeyedArchive(bytes))
      return {"keyed archive", std::move(*decoded), bytes.size()};
    return {"data (a damaged keyed archive)", DataToJson(bytes), bytes.size()};
  }
  platform::PropertyListFormat format;
  // Any other property list is reported by its format, binary or XML.
  if (auto plist = platform::ReadPropertyList(bytes, &format)) {
    return {format == platform::PropertyListFormat::kBinary ? "binary property list"
                                                            : "XML property list",
            ValueToJson(*plist), bytes.size()};
  }
  return {"data", DataToJson(bytes), bytes.size()};
}

// The error_code form keeps exists() from throwing; an empty name is refused before any file is
// read.
Result<platform::PasteboardContents> PasteboardInspector::read(const std::string& name) const {
  auto path = platform::Pasteboard::FilePath(directory_, name);
  std::error_code ec;
  if (name.empty() || !std::filesystem::exists(path, ec))
    return InspectError("no pasteboard named \"" + name + "\" on this device");
  auto contents = platform::Pasteboard::ReadFile(path, name);
  // A file that exists but does not parse is an error here, whereas listJson still lists it.
  if (!contents.readable)
    return InspectError("pasteboard \"" + name + "\": " + path.string() +
                        " is not a pasteboard property list");
  return contents;
}

Json PasteboardInspector::listJson() const {
  Json out = Json::array();
  for (const auto& name : platform::Pasteboard::Names(directory_)) {
    auto contents =
        platform::Pasteboard::ReadFile(platform::Pasteboard::FilePath(directory_, name), name);
    Json types = Json::array();
    // Types are gathered across all items, each once, in the order first met.
    std::unordered_set<std::string> seen;
    for (const auto& item : contents.items)
      for (const auto& [type, v] : item)
        if (seen.insert(type).second) types.push_back(type);
    out.push_back(Json{{"name", name},
                       {"persistent", contents.persistent},
                       {"items", contents.items.size()},
                       {"types", std::move(types)},
                       {"readable", contents.readable}});
  }
  return out;
}

void PasteboardInspector::printList(std::ostream& out) const {
  Json list = listJson();
  if (list.empty()) {
    out << "no pasteboards\n";
    return;
  }
  for (const auto& p : list) {
    out << p["name"].get<std::string>();
    // An unreadable pasteboard shows only its name and this note, with no counts.
    if (!p["readable"].get<bool>()) {
      out << "  (not a pasteboard property list)\n";
      continue;
    }
    out << "  " << Plural(p["items"].get<size_t>(), "item");
    if (p["persistent"].get<bool>()) out << ", persistent";
    if (!p["types"].empty()) {
      out << "  types:";
      for (const auto& t : p["types"]) out << " " << t.get<std::string>();
    }
    out << "\n";
  }
}

Result<Json> PasteboardInspector::showJson(const std::string& name) const {
  auto contents = read(name);
  if (!contents) return contents.error();
  Json items = Json::array();
  // Each item becomes one object mapping its types to their decoded JSON.
  for (const auto& item : contents->items) {
    Json decoded = Json::object();
    for (const auto& [type, value] : item) decoded[type] = DecodePasteboardItemValue(type, value).json;
    items.push_back(std::move(decoded));
  }
  return Json{{"name", name}, {"persistent", contents->persistent}, {"items", std::move(items)}};
}

Status PasteboardInspector::printShow(const std::string& name, std::ostream& out) const {
  auto contents = read(name);
  if (!contents) return contents.error();
  out << "pasteboard \"" << name << "\"" << (contents->persistent ? " (persistent)" : "") << ", "
      << Plural(contents->items.size(), "item") << "\n";
  // Items are numbered from 1 for people.
  for (size_t i = 0; i < contents->items.size(); ++i) {
    out << "item " << i + 1 << ":\n";
    for (const auto& [type, value] : contents->items[i]) {
      auto decoded = DecodePasteboardItemValue(type, value);
      out << "  " << type << ": " << decoded.kind;
      // Byte counts are printed only for values stored as data.
      if (value.isData()) out << ", " << Plural(decoded.bytes, "byte");
      out << "\n";
      // Each line of the pretty-printed JSON is indented by four spaces. For "a\nb" the loop
      // prints "a" (end 1), then "b" (end 3), and stops at start 4.
      std::string text = DumpJson(decoded.json, 2);
      size_t start = 0;
      while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out << "    " << text.substr(start, end - start) << "\n";
        start = end + 1;
      }
    }
  }
  return Status::OK();
}

}  // namespace orvik::cli
