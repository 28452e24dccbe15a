// Keyed archives in the platform's standard form:
//   {"$archiver": "NSKeyedArchiver", "$version": 100000,
//    "$top": {"root": UID}, "$objects": ["$null", ...]}
// stored as a binary property list. Strings are stored inline in $objects;
// dictionaries, arrays, numbers-in-containers, data and dates use the standard
// class records (NSDictionary "NS.keys"/"NS.objects", NSArray "NS.objects",
// NSData "NS.data", NSDate "NS.time", ...). Our own classes (Archivable) encode
// themselves by key and are created again by class name via the registry.
#ifndef ORVIK_PLATFORM_FOUNDATION_KEYED_ARCHIVE_H_
#define ORVIK_PLATFORM_FOUNDATION_KEYED_ARCHIVE_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

// Written into an Archivable's record by encodeWithCoder.
class KeyedEncoder {
 public:
  virtual ~KeyedEncoder() = default;
  // An object reference (UID) to any value: strings, data, arrays,
  // dictionaries, numbers, dates, nested objects. Null values are skipped.
  virtual void encodeObject(const std::string& key, const Value& value) = 0;
  // Scalars stored inline in the record, as encodeInt:/encodeBool:/encodeDouble: do.
  virtual void encodeInt64(const std::string& key, int64_t value) = 0;
  virtual void encodeBool(const std::string& key, bool value) = 0;
  virtual void encodeDouble(const std::string& key, double value) = 0;
  // Raw bytes stored inline (encodeBytes:length:forKey:).
  virtual void encodeBytes(const std::string& key, const Data& value) = 0;
};

// Read by an Archivable's initWithCoder.
class KeyedDecoder {
 public:
  virtual ~KeyedDecoder() = default;
  virtual bool containsValueForKey(const std::string& key) const = 0;
  // The decoded object under key; a null Value when absent or "$null".
  virtual Value decodeObject(const std::string& key) const = 0;
  // Scalars: 0/false when absent. Accept inline numbers or references to numbers.
  virtual int64_t decodeInt64(const std::string& key) const = 0;
  virtual bool decodeBool(const std::string& key) const = 0;
  virtual double decodeDouble(const std::string& key) const = 0;
  virtual Data decodeBytes(const std::string& key) const = 0;
};

// Class name -> factory for our own archivable classes. Process-wide and
// thread-safe; classes register once (e.g. from a once-only guard or a static
// initialiser in the defining library).
class ArchivableRegistry {
 public:
  using Factory = std::function<ObjectRef()>;
  static ArchivableRegistry& shared();
  void registerClass(const std::string& className, Factory factory);
  bool contains(const std::string& className) const;
  ObjectRef create(const std::string& className) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Factory> factories_;
};

// Registers T (default-constructible Archivable) under its class name.
template <typename T>
void RegisterArchivable(const std::string& className) {
  ArchivableRegistry::shared().registerClass(className,
                                             [] { return std::make_shared<T>(); });
}

// Archives a value tree with `root` as "$top"/"root". Equal strings and
// numbers are stored once; an object (ObjectRef) referred to several times is
// archived once and referenced; a null inside a collection is archived as
// NSNull. Keys of our own classes that start with '$' are stored with another
// '$' in front, as the platform does. Fails (kCocoaErrorDomain,
// kCoderInvalidValueError) for a null root, archive references, objects that
// refer back to themselves (unarchiving would refuse the cycle) and nesting
// deeper than 512 levels.
Result<Data> ArchivedDataWithRootObject(const Value& root);

// Unarchives. Unknown class names, broken references, reference cycles and
// malformed archives give an error (kCocoaErrorDomain,
// kCoderReadCorruptError), never a crash. Standard classes map back to Value:
// NSDictionary and NSArray (and their mutable forms), NSSet and NSOrderedSet
// as arrays, NSString and NSData (inline or in their "NS.string"/"NS.data"
// records), NSDate, numbers, NSNull as null, NSURL as its absolute text. Our
// own classes come from the registry, sharing one object per archived object.
// A class neither known nor registered is read as the first of its
// "$classes" that is.
Result<Value> UnarchiveObjectWithData(const Data& bytes);

// True when the bytes are a property list with "$archiver" "NSKeyedArchiver".
bool IsKeyedArchive(const Data& bytes);

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_KEYED_ARCHIVE_H_
