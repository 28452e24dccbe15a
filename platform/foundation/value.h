// The dynamic value of the system: the property-list object model (null,
// boolean, integer, real, string, data, date, array, dictionary) plus the
// archive reference of keyed archives and objects of our own archivable
// classes. Property lists, keyed archives and JSON all convert to and from it.
//
// Values have value semantics: copying a Value copies the whole tree, except
// for `Object`, which is a shared reference (objects have identity).
// Dictionaries keep insertion order so that every output is deterministic.
#ifndef ORVIK_PLATFORM_FOUNDATION_VALUE_H_
#define ORVIK_PLATFORM_FOUNDATION_VALUE_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

using Data = std::vector<uint8_t>;

Data DataFromString(std::string_view text);
std::string StringFromData(const Data& data);

// A point in time, in seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;

  // Seconds between 1970 and the property lists' reference date 2001-01-01.
  static constexpr double kReferenceOffset = 978307200.0;
  static Date FromReferenceDate(double secondsSince2001) {
    return Date{secondsSince2001 + kReferenceOffset};
  }
  double secondsSince2001() const { return secondsSince1970 - kReferenceOffset; }
  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;
};

// The "UID" of keyed archives: an index into the archive's object table.
struct ArchiveRef {
  uint64_t index = 0;
  friend bool operator==(const ArchiveRef&, const ArchiveRef&) = default;
};

class Value;
class KeyedEncoder;
class KeyedDecoder;

// An object of one of our own classes that can travel in a keyed archive. It
// encodes itself by key and is created again by class name through the
// ArchivableRegistry (keyed_archive.h).
class Archivable {
 public:
  virtual ~Archivable() = default;
  // The class name written into the archive ("$classname").
  virtual std::string archiveClassName() const = 0;
  // The class chain written as "$classes", most derived first. Defaults to the
  // class name followed by "NSObject".
  virtual std::vector<std::string> archiveClassChain() const;
  virtual void encodeWithCoder(KeyedEncoder& coder) const = 0;
  // Reads the fields back; returns false when the archive does not hold what
  // the class needs, which makes the unarchiver fail.
  virtual bool initWithCoder(const KeyedDecoder& coder) = 0;
};

using ObjectRef = std::shared_ptr<Archivable>;

// Insertion-ordered map from text keys to values.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  Dictionary();
  Dictionary(std::initializer_list<Entry> entries);
  Dictionary(const Dictionary&);
  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(const Dictionary&);
  Dictionary& operator=(Dictionary&&) noexcept;
  ~Dictionary();

  // Defined after Value, which must be complete before its entries are used.
  size_t size() const;
  bool empty() const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Null when absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Returns the value under `key`, or a null Value when absent.
  const Value& get(std::string_view key) const;

  // Replaces an existing key in place (keeping its position) or appends.
  void set(std::string key, Value value);
  // Inserts a null value when absent, like std::map.
  Value& operator[](std::string_view key);
  bool erase(std::string_view key);
  void clear();

  std::vector<std::string> keys() const;
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  std::vector<Entry>::iterator begin();
  std::vector<Entry>::iterator end();

  // Order-insensitive equality, as the platform's dictionaries compare.
  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  std::vector<Entry> entries_;
};

using Array = std::vector<Value>;

class Value {
 public:
  enum class Type {
    kNull,
    kBoolean,
    kInteger,
    kReal,
    kString,
    kData,
    kDate,
    kArray,
    kDictionary,
    kArchiveRef,
    kObject,
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(long i) : v_(int64_t{i}) {}
  Value(long long i) : v_(int64_t{i}) {}
  Value(unsigned u) : v_(int64_t{u}) {}
  Value(unsigned long u) : v_(static_cast<int64_t>(u)) {}
  Value(unsigned long long u) : v_(static_cast<int64_t>(u)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}
  Value(ArchiveRef r) : v_(r) {}
  Value(ObjectRef o);
  template <typename T>
    requires std::is_base_of_v<Archivable, T>
  Value(std::shared_ptr<T> o) : Value(ObjectRef(std::move(o))) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  static const char* TypeName(Type type);

  bool isNull() const { return type() == Type::kNull; }
  bool isBoolean() const { return type() == Type::kBoolean; }
  bool isInteger() const { return type() == Type::kInteger; }
  bool isReal() const { return type() == Type::kReal; }
  bool isNumber() const { return isInteger() || isReal() || isBoolean(); }
  bool isString() const { return type() == Type::kString; }
  bool isData() const { return type() == Type::kData; }
  bool isDate() const { return type() == Type::kDate; }
  bool isArray() const { return type() == Type::kArray; }
  bool isDictionary() const { return type() == Type::kDictionary; }
  bool isArchiveRef() const { return type() == Type::kArchiveRef; }
  bool isObject() const { return type() == Type::kObject; }

  // Checked accessors: they throw std::bad_variant_access on the wrong type.
  bool asBoolean() const { return std::get<bool>(v_); }
  int64_t asInteger() const { return std::get<int64_t>(v_); }
  double asReal() const { return std::get<double>(v_); }
  const std::string& asString() const { return std::get<std::string>(v_); }
  std::string& asString() { return std::get<std::string>(v_); }
  const Data& asData() const { return std::get<Data>(v_); }
  Data& asData() { return std::get<Data>(v_); }
  Date asDate() const { return std::get<Date>(v_); }
  const Array& asArray() const { return std::get<Array>(v_); }
  Array& asArray() { return std::get<Array>(v_); }
  const Dictionary& asDictionary() const { return std::get<Dictionary>(v_); }
  Dictionary& asDictionary() { return std::get<Dictionary>(v_); }
  ArchiveRef asArchiveRef() const { return std::get<ArchiveRef>(v_); }
  const ObjectRef& asObject() const;
  template <typename T>
  std::shared_ptr<T> asObjectOf() const {
    return isObject() ? std::dynamic_pointer_cast<T>(asObject()) : nullptr;
  }

  // Lenient reads in the manner of the platform's number and text objects:
  // a number of any kind converts, anything else gives the fallback.
  std::optional<int64_t> toInteger() const;
  std::optional<double> toReal() const;
  bool toBool(bool fallback = false) const;
  // The text of a string value; absent for other types.
  std::optional<std::string> toString() const;

  // Pointer access that returns null on the wrong type.
  const std::string* stringIf() const { return std::get_if<std::string>(&v_); }
  const Data* dataIf() const { return std::get_if<Data>(&v_); }
  const Array* arrayIf() const { return std::get_if<Array>(&v_); }
  const Dictionary* dictionaryIf() const { return std::get_if<Dictionary>(&v_); }
  Dictionary* dictionaryIf() { return std::get_if<Dictionary>(&v_); }
  Array* arrayIf() { return std::get_if<Array>(&v_); }

  // Dictionary lookup shorthand: null Value when not a dictionary or absent.
  const Value& operator[](std::string_view key) const;

  // Deep equality. Integers, reals and booleans compare by number as the
  // platform's numbers do; objects compare by identity.
  friend bool operator==(const Value& a, const Value& b);

  // A short readable rendering for logs and test failures.
  std::string debugString() const;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Data, Date,
               Array, Dictionary, ArchiveRef, ObjectRef>
      v_;
};

inline size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline void Dictionary::clear() { entries_.clear(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const {
  return entries_.begin();
}
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const {
  return entries_.end();
}
inline std::vector<Dictionary::Entry>::iterator Dictionary::begin() { return entries_.begin(); }
inline std::vector<Dictionary::Entry>::iterator Dictionary::end() { return entries_.end(); }

// Gives GoogleTest a readable form.
void PrintTo(const Value& value, std::ostream* os);

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_VALUE_H_
