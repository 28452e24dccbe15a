/*
 * Implements the generic backend object. It has a class name, id, dates, ACL and three key-value
 * maps: localData_ for values set by callers, estimatedData_ for counters after local increments,
 * and relationData_ for relation members. Each mutation updates these maps and, while submit_ is
 * set, records the matching operation in requestManager_ for the save pipeline. Keys that name a
 * declared property are routed to typed fields through getter and setter lambdas; other keys live
 * in the maps. preSave, postSave, initialBodyData and headerMap are the pipeline hooks that
 * subclasses override.
 */
#include "cloud/av_object.h"

#include <algorithm>
#include <map>
#include <cstdio>

#include "cloud/av_logger.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_relation.h"
#include "cloud/av_utils.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {
const char* kCloudDomain = "AVOS Cloud Error Domain";

// Replaces only the first "%@" in the format; "Invalid key name:%@" with "code" gives "Invalid key
// name:code".
std::string Format(const char* format, const std::string& arg) {
  std::string out = format;
  auto at = out.find("%@");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

Value OptionalText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
Value OptionalDate(const std::optional<platform::Date>& d) { return d ? Value(*d) : Value(); }
}  // namespace

AVObject::AVObject(std::string className) : className_(std::move(className)) {}
AVObject::~AVObject() = default;

// --- creation ------------------------------------------------------------------------------

std::shared_ptr<AVObject> AVObject::objectWithClassName(const std::string& className) {
  return std::make_shared<AVObject>(className);
}

namespace {
// Written only by static initialisers (before main), read afterwards.
std::map<std::string, AVObject::BuiltInFactory>& BuiltInClasses() {
  // A function-local static is constructed on first call, so static initialisers in other files
  // can register classes before this file's globals would exist.
  static std::map<std::string, AVObject::BuiltInFactory> classes;
  return classes;
}
}  // namespace

bool AVObject::defineBuiltInClass(const char* className, BuiltInFactory create) {
  // A second registration under the same name replaces the first factory. The return value lets a
  // static bool initialiser perform the call.
  BuiltInClasses()[className] = create;
  return true;
}

std::shared_ptr<AVObject> AVObject::makeBuiltInClass(const std::string& className) {
  const auto& classes = BuiltInClasses();
  auto found = classes.find(className);
  // Unknown names give nullptr, not a generic object.
  return found == classes.end() ? nullptr : found->second();
}

std::shared_ptr<AVObject> AVObject::objectWithoutDataWithClassName_objectId(
    const std::string& className, const std::string& objectId) {
  auto object = objectWithClassName(className);
  // Written directly, so no set request is recorded for the id.
  object->objectId_ = objectId;
  return object;
}

std::shared_ptr<AVObject> AVObject::objectWithClassName_dictionary(const std::string& className,
                                                                   const Dictionary& dictionary) {
  auto object = objectWithClassName(className);
  // Each entry goes through setObject_forKey, so an internal key name throws and every entry is
  // recorded as a set request.
  for (const auto& [k, v] : dictionary) object->setObject_forKey(v, k);
  return object;
}

std::string AVObject::generatedSetterName(const std::string& property) {
  if (property.empty()) return "set";
  std::string name = "set" + property;
  // "score" becomes "setScore"; only the first letter of the property is upper-cased.
  name[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[3])));
  return name;
}

const std::vector<std::string>& AVObject::invalidKeys() {
  // setObject_forKey rejects these names by throwing, since they clash with the object's own
  // fields.
  static const std::vector<std::string> keys = {
      "code",      "uuid",      "className",   "keyValues", "fetchWhenSave",
      "running",   "acl",       "ACL",         "isDataReady", "pendingKeys",
      "createdAt", "updatedAt", "objectId",    "description"};
  return keys;
}

bool AVObject::isInvalidKey(const std::string& key) {
  const auto& keys = invalidKeys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// --- fields ---------------------------------------------------------------------------------

std::string AVObject::uuid() const {
  std::lock_guard lock(uuidMu_);
  // Made on first request and then kept. The mutex stops two threads from generating different ids
  // for the same object.
  if (uuid_.empty()) uuid_ = AVUtils::generateCompactUUID();
  return uuid_;
}

void AVObject::setACL(std::shared_ptr<AVACL> acl) {
  ACL_ = std::move(acl);
  // The ACL is recorded as its permissions dictionary, or as null when cleared.
  addSetRequest_object("ACL", ACL_ ? Value(ACL_->permissionsById()) : Value());
}

// --- declared properties -----------------------------------------------------------------------

std::vector<AVPropertyInfo> AVObject::declaredProperties() const {
  std::vector<AVPropertyInfo> properties = {
      {"className", false, [](const AVObject& o) { return Value(o.className_); },
       [](AVObject& o, const Value& v) { o.className_ = v.toString().value_or(""); }},
      {"objectId", false, [](const AVObject& o) { return OptionalText(o.objectId_); },
       [](AVObject& o, const Value& v) { o.objectId_ = v.toString(); }},
      {"createdAt", false, [](const AVObject& o) { return OptionalDate(o.createdAt_); },
       [](AVObject& o, const Value& v) { o.createdAt_ = AVObjectUtils::dateFromValue(v); }},
      {"updatedAt", false, [](const AVObject& o) { return OptionalDate(o.updatedAt_); },
       [](AVObject& o, const Value& v) { o.updatedAt_ = AVObjectUtils::dateFromValue(v); }},
      {"ACL", false, [](const AVObject& o) { return o.ACL_ ? Value(o.ACL_) : Value(); },
       [](AVObject& o, const Value& v) {
         // Accepts an ACL object or a permissions dictionary; any other value clears the ACL.
         if (auto acl = v.asObjectOf<AVACL>()) {
           o.ACL_ = acl;
         } else if (const Dictionary* d = v.dictionaryIf()) {
           o.ACL_ = AVACL::ACLWithPermissions(*d);
         } else {
           o.ACL_ = nullptr;
         }
       }},
      {"fetchWhenSave", false, [](const AVObject& o) { return Value(o.fetchWhenSave_); },
       [](AVObject& o, const Value& v) { o.fetchWhenSave_ = v.toBool(false); }},
  };
  // Dynamic properties are appended after the built-in ones, so a lookup by name finds a built-in
  // entry first.
  if (dynamicProperties_) {
    properties.insert(properties.end(), dynamicProperties_->begin(), dynamicProperties_->end());
  }
  return properties;
}

std::optional<AVPropertyInfo> AVObject::propertyNamed(const std::string& name) const {
  if (!propertyCache_) {
    // The cache is built once from the virtual declaredProperties, so subclass entries are
    // included. Changes to dynamicProperties_ after the first lookup are not seen by this object.
    // Lookup is a linear scan.
    propertyCache_ = std::make_shared<const std::vector<AVPropertyInfo>>(declaredProperties());
  }
  for (auto& p : *propertyCache_) {
    if (p.name == name) return p;
  }
  return std::nullopt;
}

bool AVObject::performSetter(const std::string& setterName, const Value& value) {
  if (!dynamicProperties_) return false;
  for (const auto& p : *dynamicProperties_) {
    // Only dynamic properties match. "setScore" finds "score" and stores through setObject_forKey,
    // so the value is recorded like any keyed set.
    if (generatedSetterName(p.name) == setterName) {
      setObject_forKey(value, p.name);
      return true;
    }
  }
  return false;
}

Value AVObject::performGetter(const std::string& propertyName) {
  // Returns null for names that are not dynamic properties, even when a map holds the key.
  if (!dynamicProperties_) return Value();
  for (const auto& p : *dynamicProperties_) {
    if (p.name == propertyName) return objectForKey(propertyName);
  }
  return Value();
}

void AVObject::withSetterGuard(const std::function<void()>& store) {
  // While inSetter_ is set, setObject_forKey calls made by a typed setter return at once instead
  // of storing again. The previous flag is restored so nested guards keep the outer state.
  bool was = inSetter_;
  inSetter_ = true;
  store();
  inSetter_ = was;
}

// --- reading --------------------------------------------------------------------------------------

Value AVObject::objectForKey(const std::string& key) {
  if (key.empty()) return Value();
  if (key == "description") {
    // "description" is the only internal key that reading rejects; the other internal names are
    // read through their declared properties.
    throw AVException(kCloudDomain, Format("Invalid key name:%@", key));
  }
  auto property = propertyNamed(key);
  // Lookup order: typed field first, then localData_, so a value set locally hides an estimated
  // counter, then estimatedData_, then relations. Null when nothing matches.
  if (property && !property->isDynamic()) return property->get(*this);
  if (const Value* v = localData_.find(key)) return *v;
  if (const Value* v = estimatedData_.find(key)) return *v;
  if (relationData_.contains(key) || (property && property->isRelation)) {
    // A new relation object is built on every read.
    return Value(relationforKey(key));
  }
  return Value();
}

std::vector<std::string> AVObject::allKeys() const {
  std::vector<std::string> keys;
  // Union in first-seen order across the three maps; keys of typed properties are not listed.
  for (const auto* map : {&localData_, &estimatedData_, &relationData_}) {
    for (const auto& [k, v] : *map) {
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
  }
  return keys;
}

std::shared_ptr<AVRelation> AVObject::relationforKey(const std::string& key) {
  // weak_from_this is empty unless the object is owned by a shared_ptr. The target class is taken
  // from the first member's class, when there is one.
  auto relation = std::make_shared<AVRelation>(weak_from_this(), key);
  if (const Value* members = relationData_.find(key)) {
    if (const Array* a = members->arrayIf(); a && !a->empty()) {
      if (auto first = a->front().asObjectOf<AVObject>()) relation->setTargetClass(first->className());
    }
  }
  return relation;
}

// --- mutating ---------------------------------------------------------------------------------------

void AVObject::addSetRequest_object(const std::string& key, const Value& value) {
  // With submit_ cleared, mutations change local state only and record nothing for the save.
  if (submit_) requestManager_.addSetRequest_object(key, value);
}

void AVObject::addUnsetRequest(const std::string& key) {
  if (submit_) requestManager_.addUnsetRequest(key);
}

void AVObject::setObject_forKey(const Value& object, const std::string& key) {
  if (isInvalidKey(key)) {
    AVLogError(Format("set object for key failed %@",
                      "Error Domain=" + std::string(kCloudDomain) +
                          " Code=0 {text = Don't use an internal key name:" + key + "}"));
    // An internal key name is logged and then thrown as an AVException; nothing is stored.
    throw AVException(kCloudDomain, Format("Invalid key name:%@", key));
  }
  // Reached from inside a typed setter; that setter already stores the value itself.
  if (inSetter_) return;
  setObject_forKey_submit(object, key, true);
}

void AVObject::setObject_forKey_submit(const Value& object, const std::string& key, bool submit) {
  // Null means removal. A typed property is set to null under the guard; any other key is removed
  // from all maps, and an unset may be recorded.
  if (object.isNull()) {
    auto property = propertyNamed(key);
    if (property && !property->isDynamic()) {
      withSetterGuard([&] { property->set(*this, Value()); });
      return;
    }
    removeObjectForKey(key);
    return;
  }
  bool was = submit_;
  // submit_ is narrowed for the duration of the store, so setters that record (such as an
  // installation's setDeviceToken) stay silent when `submit` is false. It is restored afterwards.
  submit_ = submit && was;
  auto property = propertyNamed(key);
  if (property && !property->isDynamic()) {
    withSetterGuard([&] { property->set(*this, object); });
  } else {
    localData_.set(key, object);
  }
  // addSetRequest_object also checks submit_, so the set is recorded only when both `submit` and
  // the previous submit_ are true.
  if (submit) addSetRequest_object(key, object);
  submit_ = was;
}

void AVObject::removeObjectForKey(const std::string& key) {
  bool existed = localData_.erase(key);
  existed = estimatedData_.erase(key) || existed;
  existed = relationData_.erase(key) || existed;
  // An unset is also recorded for a key absent locally when the object already has an id, since
  // the backend may hold that key.
  if (existed || hasValidObjectId()) addUnsetRequest(key);
}

void AVObject::incrementKey(const std::string& key) { incrementKey_byAmount(key, 1); }

void AVObject::incrementKey_byAmount(const std::string& key, int64_t amount) {
  // A locally set value becomes the counter's starting point and is removed from localData_, which
  // would otherwise hide the estimate when read.
  if (Value* local = localData_.find(key)) {
    estimatedData_.set(key, *local);
    localData_.erase(key);
  }
  int64_t current = estimatedData_.get(key).toInteger().value_or(0);
  // The sum wraps at 32 bits: 5 + 3 gives 8, while 2147483647 + 1 gives -2147483648.
  auto sum = static_cast<int32_t>(static_cast<uint32_t>(current) + static_cast<uint32_t>(amount));
  estimatedData_.set(key, int64_t{sum});
  if (!submit_) return;
  // A saved object records an increment by `amount`. An unsaved one records a set to the sum,
  // because the backend has nothing to increment yet.
  if (hasValidObjectId()) {
    requestManager_.addIncrementRequest_byAmount(key, amount);
  } else {
    requestManager_.addSetRequest_object(key, int64_t{sum});
  }
}

void AVObject::addObject_forKey_unique(const Value& object, const std::string& key, bool unique) {
  auto property = propertyNamed(key);
  if (property && !property->isDynamic()) {
    Value current = property->get(*this);
    // A typed property holding a non-array value is left untouched without any error.
    if (!current.isNull() && !current.isArray()) return;
    Array array = current.isArray() ? current.asArray() : Array{};
    if (unique && std::find(array.begin(), array.end(), object) != array.end()) return;
    array.push_back(object);
    withSetterGuard([&] { property->set(*this, array); });
    if (!submit_) return;
    // Unique adds record only the new element; plain adds record the whole array as a set.
    if (unique) {
      requestManager_.addUniqueObjectRequest_object(key, object);
    } else {
      requestManager_.addSetRequest_object(key, array);
    }
    return;
  }
  // Only localData_ is read here, not estimatedData_. A single non-array value becomes the array's
  // first element: previous 7, adding 8 gives [7, 8].
  const Value* previous = localData_.find(key);
  Array array;
  if (previous && previous->isArray()) {
    array = previous->asArray();
  } else if (previous && !previous->isNull()) {
    array.push_back(*previous);
  }
  if (unique && std::find(array.begin(), array.end(), object) != array.end()) return;
  array.push_back(object);
  localData_.set(key, array);
  if (!submit_) return;
  if (unique) {
    requestManager_.addUniqueObjectRequest_object(key, object);
  } else {
    requestManager_.addSetRequest_object(key, array);
  }
}

void AVObject::addObject_forKey(const Value& object, const std::string& key) {
  addObject_forKey_unique(object, key, false);
}

void AVObject::addObjectsFromArray_forKey(const Array& objects, const std::string& key) {
  for (const auto& o : objects) addObject_forKey(o, key);
}

void AVObject::addUniqueObject_forKey(const Value& object, const std::string& key) {
  addObject_forKey_unique(object, key, true);
}

void AVObject::addUniqueObjectsFromArray_forKey(const Array& objects, const std::string& key) {
  for (const auto& o : objects) addUniqueObject_forKey(o, key);
}

void AVObject::removeObject_forKey(const Value& object, const std::string& key) {
  auto property = propertyNamed(key);
  Value current = property && !property->isDynamic() ? property->get(*this) : localData_.get(key);
  if (!current.isArray()) return;
  Array array = current.asArray();
  auto end = std::remove(array.begin(), array.end(), object);
  // Nothing is changed or recorded when the object is not in the array. Every equal element is
  // removed, and the remaining array is recorded as a set.
  if (end == array.end()) return;
  array.erase(end, array.end());
  if (property && !property->isDynamic()) {
    withSetterGuard([&] { property->set(*this, array); });
  } else {
    localData_.set(key, array);
  }
  addSetRequest_object(key, array);
}

void AVObject::removeObjectsInArray_forKey(const Array& objects, const std::string& key) {
  for (const auto& o : objects) removeObject_forKey(o, key);
}

void AVObject::addRelation_forKey_submit(const std::shared_ptr<AVObject>& object,
                                         const std::string& key, bool submit) {
  if (!object) return;
  Value* members = relationData_.find(key);
  // A missing or non-array entry is replaced by an empty member list first.
  if (!members || !members->isArray()) {
    relationData_.set(key, Array{});
    members = relationData_.find(key);
  }
  Array& array = members->asArray();
  Value member(object);
  // A member already in the list is not added twice, but the relation request is still recorded
  // when both flags allow it.
  if (std::find(array.begin(), array.end(), member) == array.end()) array.push_back(member);
  if (submit && submit_) requestManager_.addRelationRequest_object(key, member);
}

void AVObject::removeRelation_forKey(const std::shared_ptr<AVObject>& object,
                                     const std::string& key) {
  if (!object) return;
  Value member(object);
  if (Value* members = relationData_.find(key); members && members->isArray()) {
    auto& array = members->asArray();
    array.erase(std::remove(array.begin(), array.end(), member), array.end());
  }
  // The removal is recorded even when the member was not in the local list.
  if (submit_) requestManager_.removeRelationRequest_object(key, member);
}

void AVObject::removeLocalData() {
  localData_.clear();
  relationData_.clear();
  estimatedData_.clear();
  // Pending requests go too, so a following save sends nothing recorded before. The id, dates and
  // typed fields are kept.
  requestManager_.clear();
}

// --- save pipeline hooks --------------------------------------------------------------------------

std::optional<platform::Error> AVObject::preSave() { return std::nullopt; }
void AVObject::postSave() {}
// The body of a first save is the set requests recorded so far; subclasses may send more.
Dictionary AVObject::initialBodyData() { return requestManager_.initialSetDict(); }
Dictionary AVObject::headerMap() const { return {}; }

// --- description and archiving ------------------------------------------------------------------------

std::string AVObject::description() const {
  auto render = [](const Dictionary& d) { return Value(d).debugString(); };
  // An object without an id shows "(null)" in that place.
  return "<" + archiveClassName() + ", " + className_ + ", " + objectId_.value_or("(null)") +
         ", localData:" + render(localData_) + ", estimatedData:" + render(estimatedData_) +
         ", relationData:" + render(relationData_) + ">";
}

void AVObject::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeObject("snapshot", AVObjectUtils::objectSnapshot(*this));
}

bool AVObject::initWithCoder(const platform::KeyedDecoder& coder) {
  Value snapshot = coder.decodeObject("snapshot");
  // A snapshot that is not a dictionary leaves the object unchanged and reports failure.
  if (!snapshot.isDictionary()) return false;
  AVObjectUtils::copyDictionary_toObject(snapshot.asDictionary(), *this);
  return true;
}

}  // namespace orvik
