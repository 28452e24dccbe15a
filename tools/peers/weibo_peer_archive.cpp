/*
 * Reads and writes the keyed archives that the simulated Weibo app exchanges over the pasteboards,
 * on top of libplist. Read checks the outer property list, then hands the "$objects" array to a
 * Reader that follows UID references from the root. It turns records of the known classes into
 * platform values and keeps the first reason for any failure. Write lets a Writer append each
 * value's objects children first, with one shared class record per class name. It then wraps the
 * array with "$archiver", "$version" and "$top" into a binary property list.
 */
#include "tools/peers/weibo_peer_archive.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace orvik::peers::weibo_archive {

namespace {

// Weibo never nests its objects deeper than a few levels.
constexpr int kMaxDepth = 32;
// Seconds between 1970 and the archive's reference date, 2001-01-01.
constexpr double kReferenceOffset = 978307200.0;

// Lets a PlistPtr free a libplist tree with plist_free, so every early return in Read releases the
// parsed archive.
struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Absent for a null node, a node that is not a string, or a string libplist cannot hand out; the
// copy libplist allocates is freed after it is taken into the std::string.
std::optional<std::string> StringOf(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* text = nullptr;
  plist_get_string_val(node, &text);
  if (text == nullptr) return std::nullopt;
  std::string out(text);
  free(text);
  return out;
}

// Absent unless the node is a libplist UID node; plain integers are not accepted as references.
std::optional<uint64_t> UidOf(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_UID) return std::nullopt;
  uint64_t value = 0;
  plist_get_uid_val(node, &value);
  return value;
}

// Holds the archive's "$objects" array without owning it; the PlistPtr in Read keeps it alive
// while the Reader is used.
class Reader {
 public:
  explicit Reader(plist_t objects) : objects_(objects) {}

  // The depth limit, the range check and the cycle check all run before the object is decoded. The
  // UID is erased again afterwards, so an object reached twice side by side is read twice, while
  // one found inside itself fails. For example, a dictionary whose two values both point at UID 5
  // reads, but an array whose member points back at the array's own UID fails.
  std::optional<platform::Value> object(uint64_t uid, int depth) {
    if (depth > kMaxDepth) return fail("objects nested too deeply");
    if (uid >= plist_array_get_size(objects_)) return fail("reference out of range");
    if (!inProgress_.insert(uid).second) return fail("an object contains itself");
    auto value = decode(plist_array_get_item(objects_, static_cast<uint32_t>(uid)), depth);
    inProgress_.erase(uid);
    return value;
  }

  const std::string& error() const { return error_; }

 private:
  // Only the first failure is kept. Callers unwinding through nested objects report the innermost
  // cause, not the outer "return nullopt" steps.
  std::optional<platform::Value> fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return std::nullopt;
  }

  std::optional<platform::Value> decode(plist_t node, int depth) {
    switch (plist_get_node_type(node)) {
      // A text that is exactly "$null" reads as an empty Value, because Write keeps that text at
      // UID 0 for the archive's null.
      case PLIST_STRING: {
        auto text = StringOf(node);
        if (!text) return fail("unreadable text");
        if (*text == "$null") return platform::Value();
        return platform::Value(*text);
      }
      case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return platform::Value(b != 0);
      }
      // Reinterpreting the bits turns 18446744073709551615 back into -1, the mirror of the cast in
      // Writer::add.
      case PLIST_UINT: {
        // Negative numbers travel as 64-bit two's complement.
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return platform::Value(static_cast<int64_t>(u));
      }
      case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return platform::Value(d);
      }
      case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        platform::Data data(bytes, bytes + length);
        free(bytes);
        return platform::Value(std::move(data));
      }
      // Every dictionary in $objects is taken as a class-tagged record; record fails it when it
      // has no resolvable "$class".
      case PLIST_DICT:
        return record(node, depth);
      default:
        return fail("an object of a kind archives do not hold");
    }
  }

  // Each member must be a UID and is read one level deeper. The first bad member ends the whole
  // collection with the error already set.
  std::optional<std::vector<platform::Value>> references(plist_t array, int depth) {
    if (array == nullptr || plist_get_node_type(array) != PLIST_ARRAY) {
      fail("a collection without its members");
      return std::nullopt;
    }
    std::vector<platform::Value> out;
    for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
      auto uid = UidOf(plist_array_get_item(array, i));
      if (!uid) {
        fail("a member that is not a reference");
        return std::nullopt;
      }
      auto value = object(*uid, depth + 1);
      if (!value) return std::nullopt;
      out.push_back(std::move(*value));
    }
    return out;
  }

  // Resolves "$class" to its class record and reads "$classname". Absent for a missing or
  // out-of-range reference or a record without the name.
  std::optional<std::string> className(plist_t node) {
    auto uid = UidOf(plist_dict_get_item(node, "$class"));
    if (!uid || *uid >= plist_array_get_size(objects_)) return std::nullopt;
    return StringOf(plist_dict_get_item(plist_array_get_item(objects_, static_cast<uint32_t>(*uid)),
                                        "$classname"));
  }

  std::optional<platform::Value> record(plist_t node, int depth) {
    auto name = className(node);
    if (!name) return fail("a record without a class");
    // Keys and values are read as full objects and paired by position. Every key must come out as
    // text, so a dictionary keyed by numbers fails.
    if (*name == "NSDictionary" || *name == "NSMutableDictionary") {
      auto keys = references(plist_dict_get_item(node, "NS.keys"), depth);
      if (!keys) return std::nullopt;
      auto values = references(plist_dict_get_item(node, "NS.objects"), depth);
      if (!values) return std::nullopt;
      if (keys->size() != values->size()) return fail("a dictionary with unpaired keys");
      platform::Dictionary out;
      for (size_t i = 0; i < keys->size(); ++i) {
        const std::string* key = (*keys)[i].stringIf();
        if (key == nullptr) return fail("a dictionary key that is not text");
        out.set(*key, std::move((*values)[i]));
      }
      return platform::Value(std::move(out));
    }
    if (*name == "NSArray" || *name == "NSMutableArray") {
      auto members = references(plist_dict_get_item(node, "NS.objects"), depth);
      if (!members) return std::nullopt;
      return platform::Value(std::move(*members));
    }
    // Unwraps "NS.data" and reuses decode's PLIST_DATA case for it.
    if (*name == "NSData" || *name == "NSMutableData") {
      plist_t data = plist_dict_get_item(node, "NS.data");
      if (data == nullptr || plist_get_node_type(data) != PLIST_DATA) return fail("bytes missing");
      return decode(data, depth);
    }
    if (*name == "NSString" || *name == "NSMutableString") {
      auto text = StringOf(plist_dict_get_item(node, "NS.string"));
      if (!text) return fail("text missing");
      return platform::Value(*text);
    }
    // NS.time counts seconds from 2001, so NS.time 0 becomes a Date of 978307200 seconds since
    // 1970.
    if (*name == "NSDate") {
      plist_t time = plist_dict_get_item(node, "NS.time");
      if (time == nullptr || plist_get_node_type(time) != PLIST_REAL) return fail("time missing");
      double seconds = 0;
      plist_get_real_val(time, &seconds);
      return platform::Value(platform::Date{seconds + kReferenceOffset});
    }
    // Any class not named above fails, including subclasses of the known classes that carry a
    // different $classname.
    return fail("an object of class " + *name + ", which Weibo does not exchange");
  }

  plist_t objects_;
  std::set<uint64_t> inProgress_;
  std::string error_;
};

// Builds the $objects array. Index 0 always holds "$null", so no value Write produces gets UID 0.
class Writer {
 public:
  Writer() : objects_(plist_new_array()) {
    plist_array_append_item(objects_.get(), plist_new_string("$null"));
  }

  // Recursive. Containers add their members first and append themselves last, so the root's UID is
  // the highest of its subtree. A value of a type not listed, such as an empty Value, makes the
  // whole call absent.
  std::optional<uint64_t> add(const platform::Value& value) {
    using T = platform::Value::Type;
    switch (value.type()) {
      case T::kString:
        return append(plist_new_string(value.asString().c_str()));
      case T::kBoolean:
        return append(plist_new_bool(value.asBoolean() ? 1 : 0));
      case T::kInteger:
        // Negative integers travel as their two's-complement bits in an unsigned node, which
        // Reader::decode undoes.
        return append(plist_new_uint(static_cast<uint64_t>(value.asInteger())));
      case T::kReal:
        return append(plist_new_real(value.asReal()));
      case T::kData: {
        const auto& data = value.asData();
        return append(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
      }
      case T::kDate: {
        plist_t record = plist_new_dict();
        plist_dict_set_item(record, "NS.time", plist_new_real(value.asDate().secondsSince2001()));
        return appendRecord(record, "NSDate", {"NSDate", "NSObject"});
      }
      case T::kArray: {
        std::vector<uint64_t> members;
        for (const auto& member : value.asArray()) {
          auto uid = add(member);
          if (!uid) return std::nullopt;
          members.push_back(*uid);
        }
        plist_t record = plist_new_dict();
        plist_dict_set_item(record, "NS.objects", uidArray(members));
        return appendRecord(record, "NSArray", {"NSArray", "NSObject"});
      }
      case T::kDictionary: {
        std::vector<uint64_t> keys, values;
        // Each key is appended as its own string object, so repeated key texts are stored more
        // than once; the keys and values vectors stay index-aligned.
        for (const auto& [key, member] : value.asDictionary()) {
          auto k = add(platform::Value(key));
          auto v = add(member);
          if (!k || !v) return std::nullopt;
          keys.push_back(*k);
          values.push_back(*v);
        }
        plist_t record = plist_new_dict();
        plist_dict_set_item(record, "NS.keys", uidArray(keys));
        plist_dict_set_item(record, "NS.objects", uidArray(values));
        return appendRecord(record, "NSDictionary", {"NSDictionary", "NSObject"});
      }
      default:
        return std::nullopt;
    }
  }

  // Hands objects_ over to the archive tree, so finish can run only once and only after every add.
  // The result is absent if libplist produces no bytes.
  std::optional<platform::Data> finish(uint64_t root) {
    PlistPtr archive(plist_new_dict());
    plist_dict_set_item(archive.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive.get(), "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(root));
    plist_dict_set_item(archive.get(), "$top", top);
    plist_dict_set_item(archive.get(), "$objects", objects_.release());
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive.get(), &bytes, &length);
    if (bytes == nullptr) return std::nullopt;
    platform::Data out(bytes, bytes + length);
    plist_to_bin_free(bytes);
    return out;
  }

 private:
  // The UID of a node is its index in $objects, that is, the array size after appending minus one.
  uint64_t append(plist_t node) {
    plist_array_append_item(objects_.get(), node);
    return plist_array_get_size(objects_.get()) - 1;
  }

  static plist_t uidArray(const std::vector<uint64_t>& uids) {
    plist_t array = plist_new_array();
    for (uint64_t uid : uids) plist_array_append_item(array, plist_new_uid(uid));
    return array;
  }

  // The first record of a class first appends its class record with the given "$classes" chain.
  // Later records of that class reuse the UID stored in classes_, so the class record always
  // precedes the records that point to it.
  uint64_t appendRecord(plist_t record, const std::string& name,
                        const std::vector<std::string>& chain) {
    auto it = classes_.find(name);
    if (it == classes_.end()) {
      plist_t cls = plist_new_dict();
      plist_dict_set_item(cls, "$classname", plist_new_string(name.c_str()));
      plist_t classes = plist_new_array();
      for (const auto& c : chain) plist_array_append_item(classes, plist_new_string(c.c_str()));
      plist_dict_set_item(cls, "$classes", classes);
      it = classes_.emplace(name, append(cls)).first;
    }
    plist_dict_set_item(record, "$class", plist_new_uid(it->second));
    return append(record);
  }

  PlistPtr objects_;
  std::map<std::string, uint64_t> classes_;
};

}  // namespace

// Every failure path writes a reason into error when error is non-null, and "$version" is never
// looked at.
std::optional<platform::Value> Read(const platform::Data& bytes, std::string* error) {
  auto failed = [&](const std::string& why) -> std::optional<platform::Value> {
    if (error) *error = why;
    return std::nullopt;
  };
  static constexpr char kMagic[] = "bplist00";
  // The eight header bytes are compared before libplist is asked to parse, so XML or empty input
  // fails with the same reason as a broken binary list.
  if (bytes.size() < 8 || !std::equal(kMagic, kMagic + 8, bytes.begin())) {
    return failed("not a binary property list");
  }
  plist_t parsed = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                 &parsed);
  if (parsed == nullptr) return failed("not a binary property list");
  PlistPtr root(parsed);
  if (plist_get_node_type(parsed) != PLIST_DICT) return failed("not a keyed archive");
  // An absent or non-text "$archiver" compares unequal to the literal and fails here.
  if (StringOf(plist_dict_get_item(parsed, "$archiver")) != "NSKeyedArchiver") {
    return failed("not a keyed archive");
  }
  plist_t objects = plist_dict_get_item(parsed, "$objects");
  plist_t top = plist_dict_get_item(parsed, "$top");
  if (objects == nullptr || plist_get_node_type(objects) != PLIST_ARRAY || top == nullptr ||
      plist_get_node_type(top) != PLIST_DICT) {
    return failed("an archive without objects or top");
  }
  auto rootUid = UidOf(plist_dict_get_item(top, "root"));
  if (!rootUid) return failed("an archive without a root object");
  Reader reader(objects);
  auto value = reader.object(*rootUid, 0);
  // Reports the Reader's first recorded reason for the failure.
  if (!value) return failed(reader.error());
  return value;
}

// Absent when any value in the tree has an unsupported type.
std::optional<platform::Data> Write(const platform::Value& root) {
  Writer writer;
  auto uid = writer.add(root);
  if (!uid) return std::nullopt;
  return writer.finish(*uid);
}

}  // namespace orvik::peers::weibo_archive
