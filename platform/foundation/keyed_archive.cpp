/*
 * Writes and reads keyed archives as binary property lists built around one flat "$objects" table.
 * Archiver walks a Value tree and appends each entry to that table, returning its index as a UID.
 * Collections and objects reserve their slot before their children, and our own classes write into
 * the record that `record_` points at through the KeyedEncoder calls. Unarchiver counts how often
 * each entry is referred to and decodes lazily from the root UID, tracking a state per entry to
 * catch cycles. It keeps only objects and entries referred to twice or more, and caps the copying
 * with a weight budget. Decoder serves KeyedDecoder calls for one record, and the registry maps
 * class names to factories under a mutex.
 */
#include "platform/foundation/keyed_archive.h"

#include <bit>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/foundation/property_list.h"
#include "platform/foundation/url.h"

// The archive is a binary property list whose "$objects" table holds every
// archived object once; everything else refers to entries by UID. Index 0 is
// the "$null" marker, so UID 0 means nil. Scalars, strings and data are stored
// inline; everything else is a record (a dictionary) whose "$class" refers to a
// class record naming the class and its superclasses.

namespace platform {
namespace {

// Bounds recursion in both Encode and Decode, so a deep tree becomes an error rather than a stack
// overflow.
constexpr size_t kMaxDepth = 512;
// Written as "$version"; reading accepts any integer there, or no version at all.
constexpr uint64_t kArchiverVersion = 100000;

// Keys our classes use must not collide with the archive's own "$"-keys, so a
// leading '$' is doubled on the way in and stripped on the way out.
std::string EscapeKey(const std::string& key) {
  // Example: "$class" becomes "$$class", while "name" and "" are unchanged. Decoder escapes the
  // key it looks up the same way, so both sides agree.
  return !key.empty() && key[0] == '$' ? "$" + key : key;
}

Error ArchiveError(const std::string& detail) {
  return Error::WithMessage(kCocoaErrorDomain, kCoderInvalidValueError,
                            "The value couldn't be archived: " + detail + ".");
}

Error UnarchiveError(const std::string& detail) {
  return Error::WithMessage(
      kCocoaErrorDomain, kCoderReadCorruptError,
      "The data couldn't be read because it isn't in the correct format: " + detail + ".");
}

// "$classes" keeps the order of `chain`, which DecodeRecord later tries after "$classname".
Dictionary ClassRecord(const std::string& name, const std::vector<std::string>& chain) {
  Array classes;
  for (const auto& c : chain) classes.emplace_back(c);
  Dictionary record;
  record.set("$classes", Value(std::move(classes)));
  record.set("$classname", Value(name));
  return record;
}

// Finish moves objects_ out, so one Archiver serves one Finish call.
class Archiver final : public KeyedEncoder {
 public:
  // Index 0 is "$null", so UID 0 reads back as nil; Fail also returns 0.
  Archiver() { objects_.emplace_back("$null"); }

  Result<Data> Finish(const Value& root) {
    // A nil root would have UID 0, which cannot be told apart from a missing value.
    if (root.isNull()) return ArchiveError("the root object is nil");
    const uint64_t top = Encode(root);
    // Encode returns 0 on failure, so the error has to be checked separately.
    if (error_) return *error_;
    Dictionary topDict;
    topDict.set("root", Value(ArchiveRef{top}));
    Dictionary archive;
    archive.set("$archiver", Value("NSKeyedArchiver"));
    archive.set("$version", Value(kArchiverVersion));
    archive.set("$top", Value(std::move(topDict)));
    archive.set("$objects", Value(std::move(objects_)));
    auto bytes = WritePropertyList(Value(std::move(archive)), PropertyListFormat::kBinary);
    if (!bytes) return ArchiveError(bytes.error().localizedDescription());
    return bytes;
  }

  // KeyedEncoder, used by our own classes while they encode into their record.
  void encodeObject(const std::string& key, const Value& value) override {
    // Outside encodeWithCoder `record_` is null and the call does nothing. A null value writes no
    // key, so decodeObject reads the key back as absent and returns null.
    if (!record_ || value.isNull()) return;
    const uint64_t uid = Encode(value);
    record_->set(EscapeKey(key), Value(ArchiveRef{uid}));
  }
  void encodeInt64(const std::string& key, int64_t value) override {
    // Scalars are stored inline, not as references; Decoder::Scalar accepts both forms.
    if (record_) record_->set(EscapeKey(key), Value(value));
  }
  void encodeBool(const std::string& key, bool value) override {
    if (record_) record_->set(EscapeKey(key), Value(value));
  }
  void encodeDouble(const std::string& key, double value) override {
    if (record_) record_->set(EscapeKey(key), Value(value));
  }
  void encodeBytes(const std::string& key, const Data& value) override {
    if (record_) record_->set(EscapeKey(key), Value(value));
  }

 private:
  // Returns the UID of `v`, adding it (and what it refers to) to $objects. On
  // failure records the first error and returns 0.
  uint64_t Encode(const Value& v) {
    // Once an error exists nothing more is appended, so the first failure is the one reported.
    if (error_) return 0;
    // The root is encoded at depth 0, so 512 nested levels pass and the 513th fails. Objects
    // nested through encodeWithCoder count as well.
    if (depth_ >= kMaxDepth) return Fail("the value is nested too deeply");
    ++depth_;
    const uint64_t uid = EncodeValue(v);
    --depth_;
    // Returns 0 if any error arose, even deep inside `v`.
    return error_ ? 0 : uid;
  }

  uint64_t EncodeValue(const Value& v) {
    switch (v.type()) {
      case Value::Type::kNull: {
        // A nil inside a collection is the NSNull singleton.
        if (!null_) null_ = Append(Record({}, "NSNull"));
        return *null_;
      }
      case Value::Type::kBoolean:
      case Value::Type::kInteger:
      case Value::Type::kReal: {
        // The type is paired with the raw bits, so true, integer 1 and a real keep separate
        // entries. Reals compare by bits, so 0.0 and -0.0 get separate entries.
        const auto key = std::make_pair(static_cast<int>(v.type()), ScalarBits(v));
        auto it = scalars_.find(key);
        if (it != scalars_.end()) return it->second;
        const uint64_t uid = Append(v);
        scalars_.emplace(key, uid);
        return uid;
      }
      case Value::Type::kString: {
        // Equal strings share one entry, looked up by content.
        auto it = strings_.find(v.asString());
        if (it != strings_.end()) return it->second;
        const uint64_t uid = Append(v);
        strings_.emplace(v.asString(), uid);
        return uid;
      }
      // Data is not deduplicated; each occurrence gets its own entry.
      case Value::Type::kData:
        return Append(v);
      case Value::Type::kDate: {
        Dictionary record;
        // "NS.time" holds seconds since 2001, which FromReferenceDate reads back.
        record.set("NS.time", Value(v.asDate().secondsSince2001()));
        return Append(Record(std::move(record), "NSDate"));
      }
      case Value::Type::kArray: {
        // The slot is reserved first so the array's UID comes before its items. The placeholder is
        // replaced once every item reference is known.
        const uint64_t uid = Reserve();
        Array refs;
        refs.reserve(v.asArray().size());
        for (const Value& item : v.asArray()) refs.emplace_back(ArchiveRef{Encode(item)});
        Dictionary record;
        record.set("NS.objects", Value(std::move(refs)));
        objects_[uid] = Record(std::move(record), "NSArray");
        return uid;
      }
      case Value::Type::kDictionary: {
        const uint64_t uid = Reserve();
        Array keys, values;
        // Keys and values are encoded in two passes over the same iteration order, so position i
        // in "NS.keys" matches position i in "NS.objects". All key entries get lower UIDs than the
        // values.
        for (const auto& [k, item] : v.asDictionary())
          keys.emplace_back(ArchiveRef{Encode(Value(k))});
        for (const auto& [k, item] : v.asDictionary())
          values.emplace_back(ArchiveRef{Encode(item)});
        Dictionary record;
        record.set("NS.keys", Value(std::move(keys)));
        record.set("NS.objects", Value(std::move(values)));
        objects_[uid] = Record(std::move(record), "NSDictionary");
        return uid;
      }
      case Value::Type::kObject:
        return EncodeObject(v.asObject());
      case Value::Type::kArchiveRef:
        return Fail("an archive reference is not an archivable value");
    }
    return Fail("unknown value type");
  }

  uint64_t EncodeObject(const ObjectRef& object) {
    const Archivable* key = object.get();
    // Objects are identified by pointer, so two equal but distinct objects are archived twice.
    if (auto it = objectUIDs_.find(key); it != objectUIDs_.end()) {
      // Shared objects are archived once; a reference back to an object whose
      // record is still being written is a cycle, which unarchiving rejects.
      if (inProgress_.count(key))
        return Fail("object graph has a cycle through " + object->archiveClassName());
      // A finished shared object returns the UID it got the first time.
      return it->second;
    }
    const std::string name = object->archiveClassName();
    // Checked before any slot is reserved.
    if (name.empty()) return Fail("an object has no class name");
    // The UID is registered and the object marked in progress before encodeWithCoder. A nested
    // reference back to the object therefore finds it and is caught as a cycle.
    const uint64_t uid = Reserve();
    objectUIDs_.emplace(key, uid);
    inProgress_.insert(key);
    Dictionary record;
    // The outer record is saved and restored. Without this, a parent's keys written after a nested
    // object would land in the child's record.
    Dictionary* outer = record_;
    record_ = &record;
    object->encodeWithCoder(*this);
    record_ = outer;
    inProgress_.erase(key);
    if (error_) return 0;
    std::vector<std::string> chain = object->archiveClassChain();
    // An object that names no chain is recorded as a direct NSObject subclass.
    if (chain.empty()) chain = {name, "NSObject"};
    // Set after encodeWithCoder. A class key "$class" was escaped to "$$class", so the two cannot
    // clash.
    record.set("$class", Value(ArchiveRef{ClassUID(name, chain)}));
    objects_[uid] = Value(std::move(record));
    return uid;
  }

  // Finishes a standard class's record with its "$class" reference.
  Value Record(Dictionary record, const std::string& className) {
    // Standard classes always get the chain {className, "NSObject"}.
    record.set("$class", Value(ArchiveRef{ClassUID(className, {className, "NSObject"})}));
    return Value(std::move(record));
  }

  uint64_t ClassUID(const std::string& name, const std::vector<std::string>& chain) {
    // Class records are shared by name; the first chain given for a name is the one kept.
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    const uint64_t uid = Append(Value(ClassRecord(name, chain)));
    classes_.emplace(name, uid);
    return uid;
  }

  static uint64_t ScalarBits(const Value& v) {
    if (v.isBoolean()) return v.asBoolean() ? 1 : 0;
    // Integers are reinterpreted bit for bit, so -1 keys as 0xFFFFFFFFFFFFFFFF.
    if (v.isInteger()) return static_cast<uint64_t>(v.asInteger());
    return std::bit_cast<uint64_t>(v.asReal());
  }

  // A null placeholder that the caller overwrites with the finished record.
  uint64_t Reserve() { return Append(Value()); }
  uint64_t Append(Value v) {
    objects_.push_back(std::move(v));
    // A UID is simply the entry's index in objects_.
    return objects_.size() - 1;
  }
  uint64_t Fail(std::string why) {
    if (!error_) error_ = ArchiveError(why);
    return 0;
  }

  Array objects_;
  std::unordered_map<std::string, uint64_t> strings_;
  // Keyed by (type, bits) from ScalarBits.
  std::map<std::pair<int, uint64_t>, uint64_t> scalars_;
  std::unordered_map<std::string, uint64_t> classes_;
  std::unordered_map<const Archivable*, uint64_t> objectUIDs_;
  std::unordered_set<const Archivable*> inProgress_;
  std::optional<uint64_t> null_;
  Dictionary* record_ = nullptr;  // the record of the object now encoding itself
  size_t depth_ = 0;
  std::optional<Error> error_;
};

class Unarchiver;

// Serves one record during one initWithCoder call and borrows both pointers for that call only.
class Decoder final : public KeyedDecoder {
 public:
  Decoder(Unarchiver* owner, const Dictionary* record) : owner_(owner), record_(record) {}

  bool containsValueForKey(const std::string& key) const override {
    // Escaped like the encoder's keys, so a class asking for "$x" finds "$$x".
    return record_->contains(EscapeKey(key));
  }
  Value decodeObject(const std::string& key) const override;
  int64_t decodeInt64(const std::string& key) const override {
    // Scalar may follow a reference; a missing key or a non-number gives 0.
    return Scalar(key).toInteger().value_or(0);
  }
  bool decodeBool(const std::string& key) const override { return Scalar(key).toBool(false); }
  double decodeDouble(const std::string& key) const override {
    return Scalar(key).toReal().value_or(0);
  }
  Data decodeBytes(const std::string& key) const override {
    const Value v = Scalar(key);
    // Anything but data gives empty bytes.
    if (const Data* d = v.dataIf()) return *d;
    return {};
  }

 private:
  // An inline value, or the value an inline reference leads to.
  Value Scalar(const std::string& key) const;

  Unarchiver* owner_;
  const Dictionary* record_;
};

// One per archive, over the table it is given. Entries move through kUnseen, kOpen and kDone, and
// cache_ holds the values kept for reuse.
class Unarchiver {
 public:
  // `inputSize` (bytes of the archive) scales how large a result may grow.
  Unarchiver(const Array* objects, size_t inputSize)
      : objects_(objects),
        state_(objects->size(), kUnseen),
        weight_(objects->size(), 0),
        weightLimit_((uint64_t{1} << 18) + 16 * static_cast<uint64_t>(inputSize)),
        referenced_(objects->size(), 0) {
    // Only entries referred to more than once need keeping once decoded.
    auto count = [&](const Value& v) {
      // Counts UIDs held directly in a record field or in an array inside a field, stopping at 2.
      // Out-of-range UIDs are skipped here and rejected by Decode.
      if (v.isArchiveRef() && v.asArchiveRef().index < referenced_.size() &&
          referenced_[v.asArchiveRef().index] < 2)
        ++referenced_[v.asArchiveRef().index];
    };
    for (const Value& entry : *objects) {
      const Dictionary* record = entry.dictionaryIf();
      // Only records hold references; inline entries have none.
      if (!record) continue;
      for (const auto& [key, field] : *record) {
        count(field);
        if (const Array* refs = field.arrayIf())
          for (const Value& ref : *refs) count(ref);
      }
    }
  }

  Value Decode(uint64_t uid) {
    if (error_) return Value();
    // UID 0 is "$null" and decodes to null without touching the table.
    if (uid == 0) return Value();  // "$null"
    if (uid >= objects_->size())
      return Fail("reference " + std::to_string(uid) + " is out of range");
    // A kept value is charged again on each reuse because it is copied; an object is charged 1
    // since it is shared.
    if (state_[uid] == kDone) {
      const Value& cached = cache_[uid];
      // Objects are shared by reference; everything else is copied.
      if (Charge(cached.isObject() ? 1 : weight_[uid])) return Value();
      return cached;
    }
    // kOpen means the entry is still being decoded further up the stack.
    if (state_[uid] == kOpen) return Fail("objects refer to each other in a cycle");
    if (depth_ >= kMaxDepth) return Fail("objects are nested too deeply");
    state_[uid] = kOpen;
    ++depth_;
    // The entry's weight covers everything charged while its children decode, plus its own charge.
    const uint64_t weightBefore = total_;
    Value v = DecodeEntry((*objects_)[uid]);
    --depth_;
    if (error_) return Value();
    // Example: a 640-byte string costs 1 + 640/64 = 11.
    const uint64_t own = 1 + BulkOf(v) / 64;
    if (Charge(own)) return Value();
    // Objects keep their identity however often they are referred to; other
    // values are copied, and only when they will be asked for again. An entry
    // not kept may still be decoded again (a class reading a key twice).
    if (v.isObject() || referenced_[uid] > 1) {
      state_[uid] = kDone;
      weight_[uid] = total_ - weightBefore;
      cache_[uid] = v;
    } else {
      // Reset to kUnseen so that a second decode repeats the work instead of being taken for a
      // cycle.
      state_[uid] = kUnseen;
    }
    return v;
  }

  Value Fail(const std::string& why) {
    if (!error_) error_ = UnarchiveError(why);
    return Value();
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  // Per-entry decode state, stored in state_.
  enum : uint8_t { kUnseen, kOpen, kDone };

  static size_t BulkOf(const Value& v) {
    if (const std::string* s = v.stringIf()) return s->size();
    if (const Data* d = v.dataIf()) return d->size();
    return 0;
  }

  // Shared entries are copied into every place that refers to them, so the
  // size of the result is tracked to stop archives that expand exponentially.
  bool Charge(uint64_t weight) {
    // total_ accumulates over the whole unarchive, against the limit set from the input size.
    // Example: a 1000-byte archive allows 262144 + 16000 = 278144.
    total_ += weight;
    if (total_ > weightLimit_) {
      Fail("objects are shared too often");
      return true;
    }
    return false;
  }

  // Inline entries pass through unchanged; records are decoded by class. Arrays, references and
  // nulls as table entries are errors.
  Value DecodeEntry(const Value& entry) {
    switch (entry.type()) {
      case Value::Type::kString:
      case Value::Type::kInteger:
      case Value::Type::kReal:
      case Value::Type::kBoolean:
      case Value::Type::kData:
      case Value::Type::kDate:
        return entry;
      case Value::Type::kDictionary:
        return DecodeRecord(entry.asDictionary());
      default:
        return Fail(std::string("an object entry is a ") + Value::TypeName(entry.type()));
    }
  }

  Value DecodeRecord(const Dictionary& record) {
    const Value& classRef = record.get("$class");
    if (!classRef.isArchiveRef()) return Fail("an object record has no class");
    const uint64_t classUID = classRef.asArchiveRef().index;
    // UID 0 is "$null", never a class record.
    if (classUID == 0 || classUID >= objects_->size())
      return Fail("a class reference is out of range");
    const Value& classRecord = (*objects_)[classUID];
    const std::string* name = classRecord["$classname"].stringIf();
    if (!name) return Fail("a class record has no class name");
    // The class name first, then its superclasses, so that a subclass we do
    // not know still reads as the nearest class we do.
    std::vector<std::string> candidates{*name};
    if (const Array* chain = classRecord["$classes"].arrayIf()) {
      for (const Value& c : *chain)
        if (const std::string* s = c.stringIf(); s && *s != *name) candidates.push_back(*s);
    }
    for (const std::string& candidate : candidates) {
      // A value means the class was handled, even if that value is the null left by a failure.
      // That is why the error is checked next.
      std::optional<Value> v = DecodeAs(candidate, record);
      if (v) return std::move(*v);
      if (error_) return Value();
    }
    return Fail("unknown class " + *name);
  }

  // nullopt when `className` is not one we can create.
  std::optional<Value> DecodeAs(const std::string& className, const Dictionary& record) {
    if (className == "NSDictionary" || className == "NSMutableDictionary") {
      const Array* keys = record.get("NS.keys").arrayIf();
      const Array* values = record.get("NS.objects").arrayIf();
      if (!keys || !values || keys->size() != values->size())
        return Fail("a dictionary record has no matching keys and objects");
      Dictionary dict;
      for (size_t i = 0; i < keys->size(); ++i) {
        // Keys must be references, not inline strings, because DecodeRef refuses inline values.
        const Value key = DecodeRef((*keys)[i]);
        if (error_) return Value();
        if (!key.isString()) return Fail("a dictionary key is not a string");
        Value value = DecodeRef((*values)[i]);
        if (error_) return Value();
        dict.set(key.asString(), std::move(value));
      }
      return Value(std::move(dict));
    }
    // Sets and ordered sets become plain arrays in archived order.
    if (className == "NSArray" || className == "NSMutableArray" || className == "NSSet" ||
        className == "NSMutableSet" || className == "NSOrderedSet" ||
        className == "NSMutableOrderedSet") {
      const Array* items = record.get("NS.objects").arrayIf();
      if (!items) return Fail("a collection record has no objects");
      Array out;
      out.reserve(items->size());
      for (const Value& ref : *items) {
        out.push_back(DecodeRef(ref));
        if (error_) return Value();
      }
      return Value(std::move(out));
    }
    if (className == "NSString" || className == "NSMutableString") {
      // Inline or referenced "NS.string" is tried first; "NS.bytes" is used only when that yields
      // nothing.
      Value s = DecodeInlineOrRef(record.get("NS.string"));
      if (const Data* bytes = record.get("NS.bytes").dataIf(); s.isNull() && bytes)
        s = Value(StringFromData(*bytes));
      if (!s.isString()) return Fail("a string record has no text");
      return s;
    }
    if (className == "NSData" || className == "NSMutableData") {
      Value d = DecodeInlineOrRef(record.get("NS.data"));
      if (!d.isData()) return Fail("a data record has no bytes");
      return d;
    }
    if (className == "NSDate") {
      const auto seconds = record.get("NS.time").toReal();
      // A boolean is refused even when it converts to a number.
      if (!seconds || record.get("NS.time").isBoolean()) return Fail("a date record has no time");
      return Value(Date::FromReferenceDate(*seconds));
    }
    // NSNull decodes to a null Value inside collections.
    if (className == "NSNull") return Value();
    if (className == "NSURL") {
      // Both fields must be references. UID 0 gives a null base, and the relative text is then
      // returned as it is.
      const Value base = DecodeRef(record.get("NS.base"));
      const Value relative = DecodeRef(record.get("NS.relative"));
      if (error_) return Value();
      if (!relative.isString()) return Fail("a URL record has no text");
      if (base.isNull()) return relative;
      if (!base.isString()) return Fail("a URL record has a bad base");
      auto baseURL = URL::Parse(base.asString());
      // The relative text is resolved against the parsed base; either step failing gives no URL.
      auto resolved = baseURL ? URL::Resolve(*baseURL, relative.asString()) : std::nullopt;
      if (!resolved) return Fail("a URL record does not resolve");
      return Value(resolved->absoluteString());
    }
    // The registry is consulted last, so a registered name cannot replace the standard classes
    // above.
    ObjectRef object = ArchivableRegistry::shared().create(className);
    // nullopt lets DecodeRecord try the next class in the chain.
    if (!object) return std::nullopt;
    Decoder decoder(this, &record);
    const bool ok = object->initWithCoder(decoder);
    // An error from a nested decode takes precedence over what initWithCoder returned.
    if (error_) return Value();
    if (!ok) return Fail("an object of class " + className + " could not be read");
    return Value(std::move(object));
  }

 public:
  // Used where the format requires a UID; DecodeInlineOrRef also accepts an inline value.
  Value DecodeRef(const Value& ref) {
    if (!ref.isArchiveRef()) return Fail("a reference is not a UID");
    return Decode(ref.asArchiveRef().index);
  }

  Value DecodeInlineOrRef(const Value& v) {
    if (v.isArchiveRef()) return Decode(v.asArchiveRef().index);
    return v;
  }

 private:
  const Array* objects_;
  std::vector<uint8_t> state_;
  std::vector<uint64_t> weight_;
  // Holds only entries in state kDone.
  std::unordered_map<uint64_t, Value> cache_;
  uint64_t total_ = 0;
  const uint64_t weightLimit_;
  std::vector<uint8_t> referenced_;  // references to each entry, counted up to 2
  size_t depth_ = 0;
  std::optional<Error> error_;
};

// An inline array or dictionary holds UIDs rather than values, so it yields null instead of raw
// references.
Value Decoder::decodeObject(const std::string& key) const {
  const Value* v = record_->find(EscapeKey(key));
  if (!v) return Value();
  if (v->isArchiveRef()) return owner_->Decode(v->asArchiveRef().index);
  if (v->isArray() || v->isDictionary()) return Value();
  return *v;
}

// Unlike decodeObject, an inline value of any type is returned as it stands.
Value Decoder::Scalar(const std::string& key) const {
  const Value* v = record_->find(EscapeKey(key));
  if (!v) return Value();
  if (v->isArchiveRef()) return owner_->Decode(v->asArchiveRef().index);
  return *v;
}

}  // namespace

ArchivableRegistry& ArchivableRegistry::shared() {
  // A function-local static, created on first use; C++ makes its initialisation thread-safe.
  static ArchivableRegistry registry;
  return registry;
}

void ArchivableRegistry::registerClass(const std::string& className, Factory factory) {
  std::lock_guard<std::mutex> lock(mu_);
  // Registering a name again replaces its factory.
  factories_[className] = std::move(factory);
}

bool ArchivableRegistry::contains(const std::string& className) const {
  std::lock_guard<std::mutex> lock(mu_);
  return factories_.count(className) != 0;
}

ObjectRef ArchivableRegistry::create(const std::string& className) const {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = factories_.find(className);
    if (it == factories_.end()) return nullptr;
    factory = it->second;
  }
  // Called outside the lock: a constructor may register classes of its own.
  return factory ? factory() : nullptr;
}

// A fresh Archiver per call, since Finish consumes its table.
Result<Data> ArchivedDataWithRootObject(const Value& root) { return Archiver().Finish(root); }

Result<Value> UnarchiveObjectWithData(const Data& bytes) {
  auto plist = ReadPropertyList(bytes);
  if (!plist)
    return UnarchiveError("not a property list (" + plist.error().localizedDescription() + ")");
  const Value& archive = *plist;
  if (!archive.isDictionary()) return UnarchiveError("the top level is not a dictionary");
  if (archive["$archiver"] != Value("NSKeyedArchiver"))
    return UnarchiveError("not written by a keyed archiver");
  // Only the type of the version is checked, not its value.
  if (!archive["$version"].isNull() && !archive["$version"].isInteger())
    return UnarchiveError("the archive version is not a number");
  const Array* objects = archive["$objects"].arrayIf();
  // The table must be non-empty, because index 0 is the "$null" entry every UID 0 relies on.
  if (!objects || objects->empty()) return UnarchiveError("the archive has no object table");
  const Value& root = archive["$top"]["root"];
  if (!root.isArchiveRef()) return UnarchiveError("the archive has no root object");
  // The archive's byte size sets the weight budget.
  Unarchiver unarchiver(objects, bytes.size());
  Value out = unarchiver.Decode(root.asArchiveRef().index);
  if (unarchiver.error()) return *unarchiver.error();
  return out;
}

bool IsKeyedArchive(const Data& bytes) {
  auto plist = ReadPropertyList(bytes);
  // Checks only the marker, so UnarchiveObjectWithData may still reject bytes that pass here.
  return plist && plist->isDictionary() && (*plist)["$archiver"] == Value("NSKeyedArchiver");
}

}  // namespace platform
