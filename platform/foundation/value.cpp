/*
 * Implements the value model: a Dictionary kept as a vector of pairs and searched linearly,
 * Value's lenient number and text reads, deep equality and a readable rendering. Only operator[]
 * inserts during a lookup, and set replaces a value in place, so each key stays where it first
 * arrived and iteration follows that order. Equality treats booleans, integers and reals as one
 * numeric kind and compares dictionaries without regard to order. Render walks arrays and
 * dictionaries recursively in stored order.
 */
#include "platform/foundation/value.h"

#include <cmath>
#include <ostream>
#include <sstream>

namespace platform {

// Bytes are copied one for one, with no change of encoding.
Data DataFromString(std::string_view text) { return Data(text.begin(), text.end()); }

std::string StringFromData(const Data& data) { return std::string(data.begin(), data.end()); }

std::vector<std::string> Archivable::archiveClassChain() const {
  // Two entries: the class's own name, then "NSObject".
  return {archiveClassName(), "NSObject"};
}

Dictionary::Dictionary() = default;
// Entries go through set, so a repeated key keeps its first position and its last value:
// {{"a",1},{"b",2},{"a",3}} gives a=3 followed by b.
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}
Dictionary::Dictionary(const Dictionary&) = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary&) = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

const Value* Dictionary::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

Value* Dictionary::find(std::string_view key) {
  for (auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

// A missing key yields a reference to a function-local static null, which stays valid whatever
// later happens to this dictionary.
const Value& Dictionary::get(std::string_view key) const {
  static const Value kNull;
  const Value* v = find(key);
  return v ? *v : kNull;
}

void Dictionary::set(std::string key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// The returned reference points into entries_, so a later insertion that grows the vector
// invalidates it.
Value& Dictionary::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  entries_.emplace_back(std::string(key), Value());
  return entries_.back().second;
}

bool Dictionary::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      // Erasing from the vector shifts the later entries down, so the remaining order is kept.
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> Dictionary::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

bool operator==(const Dictionary& a, const Dictionary& b) {
  // With unique keys on both sides, an equal size plus every key of a finding an equal value in b
  // means the two hold the same pairs in any order.
  if (a.size() != b.size()) return false;
  for (const auto& e : a) {
    const Value* other = b.find(e.first);
    if (!other || !(*other == e.second)) return false;
  }
  return true;
}

Value::Value(ObjectRef o) {
  // A null pointer leaves the variant empty, so the value's type is kNull and an object value
  // never holds null.
  if (o) v_ = std::move(o);
}

const ObjectRef& Value::asObject() const { return std::get<ObjectRef>(v_); }

const char* Value::TypeName(Type type) {
  switch (type) {
    case Type::kNull: return "null";
    case Type::kBoolean: return "boolean";
    case Type::kInteger: return "integer";
    case Type::kReal: return "real";
    case Type::kString: return "string";
    case Type::kData: return "data";
    case Type::kDate: return "date";
    case Type::kArray: return "array";
    case Type::kDictionary: return "dictionary";
    case Type::kArchiveRef: return "archive reference";
    case Type::kObject: return "object";
  }
  return "unknown";
}

std::optional<int64_t> Value::toInteger() const {
  switch (type()) {
    case Type::kBoolean: return asBoolean() ? 1 : 0;
    case Type::kInteger: return asInteger();
    case Type::kReal: {
      double d = asReal();
      // 9.2233720368547758e18 is 2^63; values at or above it, below -2^63, NaN and infinities give
      // nullopt. The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
      if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
        return std::nullopt;
      return static_cast<int64_t>(d);
    }
    default: return std::nullopt;
  }
}

std::optional<double> Value::toReal() const {
  switch (type()) {
    case Type::kBoolean: return asBoolean() ? 1.0 : 0.0;
    case Type::kInteger: return static_cast<double>(asInteger());
    case Type::kReal: return asReal();
    default: return std::nullopt;
  }
}

bool Value::toBool(bool fallback) const {
  // Goes through toReal, so any non-zero number is true, including 0.5 and NaN. A string such as
  // "true" is not a number and gives fallback.
  if (auto i = toReal()) return *i != 0;
  return fallback;
}

std::optional<std::string> Value::toString() const {
  if (const auto* s = stringIf()) return *s;
  return std::nullopt;
}

const Value& Value::operator[](std::string_view key) const {
  static const Value kNull;
  if (const auto* d = dictionaryIf()) return d->get(key);
  return kNull;
}

bool operator==(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    // true equals 1, and 1 equals 1.0; as soon as either side is real, both sides are compared as
    // doubles.
    if (a.isReal() || b.isReal()) return *a.toReal() == *b.toReal();
    return *a.toInteger() == *b.toInteger();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::kNull: return true;
    case Value::Type::kString: return a.asString() == b.asString();
    case Value::Type::kData: return a.asData() == b.asData();
    case Value::Type::kDate: return a.asDate() == b.asDate();
    case Value::Type::kArray: return a.asArray() == b.asArray();
    case Value::Type::kDictionary: return a.asDictionary() == b.asDictionary();
    case Value::Type::kArchiveRef: return a.asArchiveRef() == b.asArchiveRef();
    // Objects compare by pointer identity, so two separately created objects with equal fields
    // differ.
    case Value::Type::kObject: return a.asObject() == b.asObject();
    default: return false;
  }
}

namespace {

void Render(const Value& v, std::ostream& os) {
  switch (v.type()) {
    case Value::Type::kNull: os << "null"; break;
    case Value::Type::kBoolean: os << (v.asBoolean() ? "true" : "false"); break;
    case Value::Type::kInteger: os << v.asInteger(); break;
    // The stream's default precision of six significant digits applies, so 1234567.0 renders as
    // "1.23457e+06".
    case Value::Type::kReal: os << v.asReal(); break;
    // The text is written between quotes with no escaping.
    case Value::Type::kString: os << '"' << v.asString() << '"'; break;
    case Value::Type::kData: os << "<" << v.asData().size() << " bytes>"; break;
    case Value::Type::kDate: os << "@" << v.asDate().secondsSince1970; break;
    case Value::Type::kArchiveRef: os << "$ref(" << v.asArchiveRef().index << ")"; break;
    case Value::Type::kObject: os << "<" << v.asObject()->archiveClassName() << ">"; break;
    case Value::Type::kArray: {
      os << "[";
      bool first = true;
      for (const auto& e : v.asArray()) {
        if (!first) os << ", ";
        first = false;
        Render(e, os);
      }
      os << "]";
      break;
    }
    case Value::Type::kDictionary: {
      os << "{";
      bool first = true;
      for (const auto& [k, e] : v.asDictionary()) {
        if (!first) os << ", ";
        first = false;
        os << '"' << k << "\": ";
        Render(e, os);
      }
      os << "}";
      break;
    }
  }
}

}  // namespace

std::string Value::debugString() const {
  std::ostringstream os;
  Render(*this, os);
  return os.str();
}

void PrintTo(const Value& value, std::ostream* os) { *os << value.debugString(); }

}  // namespace platform
