// The wire form of every value objects hold, both ways: pointers, dates,
// bytes, geo points, files, relations and access lists become the backend's
// typed JSON dictionaries ("__type"), and server results merge back into
// objects without being recorded as pending changes.
#ifndef ORVIK_CLOUD_AV_OBJECT_UTILS_H_
#define ORVIK_CLOUD_AV_OBJECT_UTILS_H_

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/value.h"

namespace orvik {

class AVObject;

class AVObjectUtils {
 public:
  // Any value to its JSON form; none for a relation without target class
  // (such entries are left out of dictionaries and arrays).
  static std::optional<platform::Value> dictionaryFromObject(const platform::Value& value);
  // A typed JSON dictionary to its value; other dictionaries unchanged.
  static platform::Value objectFromDictionary(const platform::Dictionary& dictionary);
  static platform::Array arrayFromArray(const platform::Array& array);
  // An object for a pointer or object dictionary; null without "className".
  static std::shared_ptr<AVObject> avobjectFromDictionary(const platform::Dictionary& dictionary);
  // Merges a server result into the object; nothing becomes pending.
  static void copyDictionary_toObject(const platform::Dictionary& dictionary, AVObject& object);
  // The object's whole state as JSON (local caches); merging it back with
  // copyDictionary_toObject restores the object.
  static platform::Dictionary objectSnapshot(const AVObject& object);
  // {"className", "cid" (object id, else uuid), "key"}.
  static platform::Dictionary childDictionaryFromAVObject_withKey(const AVObject& child,
                                                                  const std::string& key);

  // "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC, milliseconds truncated.
  static std::string stringFromDate(platform::Date date);
  // Exactly that pattern; none otherwise.
  static std::optional<platform::Date> dateFromString(const std::string& text);
  // A date text or a Date dictionary.
  static std::optional<platform::Date> dateFromValue(const platform::Value& value);

  static std::string typeOf(const platform::Dictionary& dictionary);

 private:
  static platform::Dictionary snapshot(const AVObject& object, std::set<const AVObject*>& seen);
  static std::optional<platform::Value> snapshotValue(const platform::Value& value,
                                                      std::set<const AVObject*>& seen);
  static void mergeDictionaryValue(const platform::Dictionary& value, const std::string& key,
                                   AVObject& object);
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_OBJECT_UTILS_H_
