/*
 * Converts between the server's JSON shapes and client values, and moves server answers into
 * objects. Encoding (dictionaryFromObject) and decoding (objectFromDictionary, arrayFromArray)
 * both recurse, and the "__type" tag picks how a dictionary is read. avobjectFromDictionary builds
 * the right object class and hands its fields to copyDictionary_toObject. That function merges
 * each key through mergeDictionaryValue or the keyed write, with recording switched off. snapshot
 * renders an object with its nested objects, sharing one seen set across the recursion so repeated
 * objects shrink to pointers.
 */
#include "cloud/av_object_utils.h"

#include <cmath>

#include "cloud/av_acl.h"
#include "cloud/av_file.h"
#include "cloud/av_geo_point.h"
#include "cloud/av_object.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_relation.h"
#include "platform/foundation/civil_time.h"
#include "platform/foundation/crypto.h"
#include "platform/runtime/run_loop.h"

namespace orvik {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Reads the main run loop's clock; used only when a "Date" dictionary has no "iso" entry.
Value NowDate() { return Value(platform::Date{platform::RunLoop::main().now()}); }

}  // namespace

// The 1e-6 nudge absorbs binary error just below a whole millisecond, and floor rounds toward
// minus infinity. For example, -0.0005 s gives floor(-0.499999) = -1 ms, not 0.
std::string AVObjectUtils::stringFromDate(platform::Date date) {
  // Truncated to the millisecond, so that the text read back is the same
  // instant to the millisecond.
  auto ms = static_cast<int64_t>(std::floor(date.secondsSince1970 * 1000.0 + 1e-6));
  return platform::FormatISO8601(ms, platform::ISO8601Fraction::kMilliseconds);
}

std::optional<platform::Date> AVObjectUtils::dateFromString(const std::string& s) {
  auto ms = platform::ParseISO8601(s, platform::ISO8601Fraction::kMilliseconds);
  // Text that does not parse as ISO 8601 with milliseconds gives no date.
  if (!ms) return std::nullopt;
  // Whole seconds plus a fraction in [0, 1), so that the sum rounds the same
  // way on both sides of 1970.
  int64_t seconds = *ms / 1000 - (*ms % 1000 < 0);
  // Example: ms = -1500 gives -1500/1000 = -1 and a remainder of -500, so seconds = -2. The
  // fraction is (-1500 + 2000)/1000 = 0.5, and the date is -1.5 s.
  return platform::Date{static_cast<double>(seconds) + static_cast<double>(*ms - seconds * 1000) / 1000.0};
}

// Forms are tried in order: text, native date, then a "Date"-tagged dictionary. Text that fails to
// parse returns nothing at once, without trying the other forms.
std::optional<platform::Date> AVObjectUtils::dateFromValue(const Value& v) {
  if (auto text = v.toString()) return dateFromString(*text);
  if (v.isDate()) return v.asDate();
  if (const Dictionary* d = v.dictionaryIf(); d && typeOf(*d) == "Date") {
    Value decoded = objectFromDictionary(*d);
    if (decoded.isDate()) return decoded.asDate();
  }
  return std::nullopt;
}

// A missing or non-string "__type" reads as the empty string.
std::string AVObjectUtils::typeOf(const Dictionary& d) {
  return d.get("__type").toString().value_or("");
}

// A result of nullopt means the value has no wire form. Inside a dictionary or array such entries
// are dropped, so an encoded array can be shorter than its source.
std::optional<Value> AVObjectUtils::dictionaryFromObject(const Value& value) {
  switch (value.type()) {
    case Value::Type::kDictionary: {
      Dictionary out;
      for (const auto& [k, v] : value.asDictionary()) {
        if (auto encoded = dictionaryFromObject(v)) out.set(k, std::move(*encoded));
      }
      return Value(std::move(out));
    }
    case Value::Type::kArray: {
      Array out;
      for (const auto& v : value.asArray()) {
        if (auto encoded = dictionaryFromObject(v)) out.push_back(std::move(*encoded));
      }
      return Value(std::move(out));
    }
    case Value::Type::kDate:
      return Value(Dictionary{{"__type", "Date"}, {"iso", stringFromDate(value.asDate())}});
    case Value::Type::kData:
      return Value(Dictionary{{"__type", "Bytes"}, {"base64", platform::Base64Encode(value.asData())}});
    case Value::Type::kObject: {
      if (auto object = value.asObjectOf<AVObject>()) {
        Dictionary out{{"__type", "Pointer"}, {"className", object->className()}};
        // An unsaved object still encodes as a pointer, just without "objectId".
        if (object->hasValidObjectId()) out.set("objectId", *object->objectId());
        return Value(std::move(out));
      }
      if (auto point = value.asObjectOf<AVGeoPoint>()) {
        return Value(Dictionary{{"__type", "GeoPoint"},
                                {"latitude", point->latitude()},
                                {"longitude", point->longitude()}});
      }
      if (auto file = value.asObjectOf<AVFile>()) {
        Dictionary out{{"__type", "File"}};
        if (file->objectId()) out.set("id", *file->objectId());
        if (file->name()) out.set("name", *file->name());
        if (file->url()) out.set("url", *file->url());
        return Value(std::move(out));
      }
      // An access list encodes as its bare permissions dictionary, with no type tag.
      if (auto acl = value.asObjectOf<AVACL>()) return Value(acl->permissionsById());
      if (auto relation = value.asObjectOf<AVRelation>()) {
        // A relation whose target class is unknown has no wire form and is dropped.
        if (!relation->targetClass()) return std::nullopt;
        return Value(Dictionary{{"__type", "Relation"}, {"className", *relation->targetClass()}});
      }
      return std::nullopt;
    }
    default:
      // Strings, numbers, booleans and null pass through unchanged.
      return value;
  }
}

// The order of tests matters. Any dictionary carrying "className" is read as an object even
// without a "Pointer" tag, and the class name "_File" makes it a file.
Value AVObjectUtils::objectFromDictionary(const Dictionary& d) {
  const std::string type = typeOf(d);
  if (type == "Relation") {
    // A relation decodes to an empty object of its target class. mergeDictionaryValue adds that
    // object as a member.
    if (auto cls = d.get("className").toString()) return Value(AVObject::objectWithClassName(*cls));
    return Value();
  }
  if (type == "Pointer" || d.contains("className")) {
    if (d.get("className").toString() == std::optional<std::string>("_File")) {
      return Value(AVFile::fileFromDictionary(d));
    }
    auto object = avobjectFromDictionary(d);
    return object ? Value(object) : Value();
  }
  if (type == "File" || d.contains("mime_type")) return Value(AVFile::fileFromDictionary(d));
  if (type == "GeoPoint") {
    return Value(AVGeoPoint::geoPointWithLatitude_longitude(
        d.get("latitude").toReal().value_or(0), d.get("longitude").toReal().value_or(0)));
  }
  if (type == "Date") {
    const Value& iso = d.get("iso");
    // An absent "iso" means now, while unparsable text gives null.
    if (iso.isNull()) return NowDate();
    if (auto text = iso.toString()) {
      if (auto date = dateFromString(*text)) return Value(*date);
    }
    return Value();
  }
  if (type == "Bytes") {
    if (auto text = d.get("base64").toString()) {
      if (auto data = platform::Base64Decode(*text)) return Value(std::move(*data));
    }
    return Value();
  }
  // An untagged dictionary is returned as is, and its nested values are not decoded.
  return Value(d);
}

// Tagged dictionaries are decoded and nested arrays are walked recursively. Scalars are copied.
Array AVObjectUtils::arrayFromArray(const Array& array) {
  Array out;
  out.reserve(array.size());
  for (const Value& v : array) {
    if (const Dictionary* d = v.dictionaryIf()) {
      out.push_back(objectFromDictionary(*d));
    } else if (const Array* a = v.arrayIf()) {
      out.push_back(arrayFromArray(*a));
    } else {
      out.push_back(v);
    }
  }
  return out;
}

// Class precedence is: the app's registered factory, then a built-in class, then a plain object.
std::shared_ptr<AVObject> AVObjectUtils::avobjectFromDictionary(const Dictionary& d) {
  if (d.empty()) return nullptr;
  auto className = d.get("className").toString();
  if (!className) return nullptr;
  std::shared_ptr<AVObject> object;
  if (auto registered = AVPaasClient::sharedInstance()->classFor(*className);
      registered && registered->create) {
    object = registered->create();
  }
  // Users are users even when no class of the app's own was registered;
  // other classes nobody registered are plain objects of that class.
  if (!object) object = AVObject::makeBuiltInClass(*className);
  if (!object) object = AVObject::objectWithClassName(*className);
  // Forces the class name from the dictionary, whatever the factory set.
  object->setClassName(*className);
  // The type tag describes the dictionary, not a field of the object.
  Dictionary fields = d;
  fields.erase("__type");
  copyDictionary_toObject(fields, *object);
  // Set after the copy so that the tag marks the whole object as a reference.
  if (typeOf(d) == "Pointer") object->setIsPointer(true);
  return object;
}

// Writes with submit false, so merged values never become pending operations.
void AVObjectUtils::mergeDictionaryValue(const Dictionary& v, const std::string& key,
                                         AVObject& object) {
  const std::string type = typeOf(v);
  if (type == "Relation") {
    Value target = objectFromDictionary(v);
    if (auto member = target.asObjectOf<AVObject>()) object.addRelation_forKey_submit(member, key, false);
    return;
  }
  if (type == "ACL" || key == "ACL") {
    Dictionary permissions = v;
    permissions.erase("__type");
    // Assigns the field directly rather than calling setACL, which would record a set of "ACL".
    object.ACL_ = AVACL::ACLWithPermissions(std::move(permissions));
    return;
  }
  if (type == "Pointer" || v.contains("className") || type == "File" || v.contains("mime_type") ||
      type == "GeoPoint" || type == "Date" || type == "Bytes") {
    object.setObject_forKey_submit(objectFromDictionary(v), key, false);
    return;
  }
  // An untagged dictionary is stored whole, without decoding its contents.
  object.setObject_forKey_submit(Value(v), key, false);
}

void AVObjectUtils::copyDictionary_toObject(const Dictionary& d, AVObject& object) {
  // Nothing merged from the server may become a pending change, whatever
  // path a value takes (declared setters, removals).
  bool wasSubmitting = object.submit_;
  // Cleared for the whole loop because declared setters and removals take their own paths. The
  // flag is restored once every key is merged.
  object.submit_ = false;
  for (const auto& [k, v] : d) {
    if (object.propertyNamed(k)) {
      if (k == "createdAt") {
        // A value that does not read as a date clears the field rather than keeping the old one.
        object.createdAt_ = dateFromValue(v);
      } else if (k == "updatedAt") {
        object.updatedAt_ = dateFromValue(v);
      } else if (k == "ACL") {
        // An ACL value that is not a dictionary is ignored, and the current list stays.
        if (const Dictionary* permissions = v.dictionaryIf()) {
          object.ACL_ = AVACL::ACLWithPermissions(*permissions);
        }
      } else if (const Dictionary* dict = v.dictionaryIf()) {
        mergeDictionaryValue(*dict, k, object);
      } else if (const Array* a = v.arrayIf()) {
        object.setObject_forKey_submit(arrayFromArray(*a), k, false);
      } else if (v.isNull()) {
        object.setObject_forKey_submit(Value(), k, false);
      } else {
        object.setObject_forKey_submit(v, k, false);
      }
      continue;
    }
    // Keys that are not declared properties get no date parsing; their values are decoded by shape
    // alone.
    if (const Dictionary* dict = v.dictionaryIf()) {
      mergeDictionaryValue(*dict, k, object);
    } else if (const Array* a = v.arrayIf()) {
      object.setObject_forKey_submit(arrayFromArray(*a), k, false);
    } else {
      object.setObject_forKey_submit(v, k, false);
    }
  }
  object.submit_ = wasSubmitting;
}

std::optional<Value> AVObjectUtils::snapshotValue(const Value& value,
                                                  std::set<const AVObject*>& seen) {
  // seen is never emptied, so a second reference to the same object is rendered as a pointer. This
  // holds anywhere in the tree, not only inside a cycle.
  if (auto child = value.asObjectOf<AVObject>()) {
    // A cycle is cut at its second visit, where a pointer is enough.
    if (seen.count(child.get())) return dictionaryFromObject(value);
    return Value(snapshot(*child, seen));
  }
  return dictionaryFromObject(value);
}

Dictionary AVObjectUtils::snapshot(const AVObject& object, std::set<const AVObject*>& seen) {
  seen.insert(&object);
  Dictionary out;
  // estimatedData_ is walked second, so its value wins when a key appears in both maps.
  for (const auto* map : {&object.localData_, &object.estimatedData_}) {
    for (const auto& [k, v] : *map) {
      if (auto rendered = snapshotValue(v, seen)) out.set(k, std::move(*rendered));
    }
  }
  for (const auto& [k, v] : object.relationData_) {
    Dictionary relation{{"__type", "Relation"}};
    // An empty relation renders without a "className".
    if (const Array* members = v.arrayIf(); members && !members->empty()) {
      if (auto first = members->front().asObjectOf<AVObject>()) {
        relation.set("className", first->className());
      }
    }
    out.set(k, std::move(relation));
  }
  for (const auto& property : object.declaredProperties()) {
    // Declared non-dynamic properties come from their getters and overwrite earlier entries.
    // Dynamic ones fill a key only when the data maps did not, and null results are skipped.
    Value v = property.isDynamic() ? object.localData_.get(property.name) : property.get(object);
    if (property.isDynamic() && out.contains(property.name)) continue;
    if (auto rendered = snapshotValue(v, seen); rendered && !rendered->isNull()) {
      out.set(property.name, std::move(*rendered));
    }
  }
  return out;
}

Dictionary AVObjectUtils::objectSnapshot(const AVObject& object) {
  // Each call starts with an empty seen set, so separate snapshots do not affect one another.
  std::set<const AVObject*> seen;
  return snapshot(object, seen);
}

Dictionary AVObjectUtils::childDictionaryFromAVObject_withKey(const AVObject& child,
                                                              const std::string& key) {
  // An unsaved child is identified by its uuid, which stays fixed for the object's life. A batch
  // can therefore refer to it before the server assigns an objectId.
  return Dictionary{{"className", child.className()},
                    {"cid", child.hasValidObjectId() ? *child.objectId() : child.uuid()},
                    {"key", key}};
}

}  // namespace orvik
