/*
 * Records pending changes into the six maps and renders them for the server. Set, unset and
 * increment each clear the key from the other maps, while add-unique and relation changes pile up
 * in per-key arrays. An add and a remove of the same relation member cancel each other. Rendering
 * turns each map into REST operation dictionaries, jsonForCloud packs them into bodies in map
 * order, and the initial-dict methods hand out the set map for creation and drop what they
 * rendered.
 */
#include "cloud/av_request_manager.h"

#include <algorithm>

#include "cloud/av_object.h"
#include "cloud/av_object_utils.h"

namespace orvik {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {
// Children not created yet cannot be pointed at; they reach the server
// through the "__children" list of their parent's update instead.
bool IsUnsavedObject(const Value& v) {
  auto object = v.asObjectOf<AVObject>();
  return object && !object->hasValidObjectId();
}

// A non-array value renders as an empty list, and members that do not encode are dropped.
Array EncodeAll(const Value& objects) {
  Array out;
  if (const Array* a = objects.arrayIf()) {
    for (const Value& o : *a) {
      if (auto encoded = AVObjectUtils::dictionaryFromObject(o)) out.push_back(*encoded);
    }
  }
  return out;
}

Value& ArrayEntry(Dictionary& map, const std::string& key) {
  Value* v = map.find(key);
  // A missing or non-array entry is replaced by an empty array, and the lookup is repeated after
  // set rather than reusing the earlier pointer, so the returned reference is to the stored array.
  if (!v || !v->isArray()) {
    map.set(key, Array{});
    v = map.find(key);
  }
  return *v;
}

void EraseAll(Array& array, const Value& object) {
  array.erase(std::remove(array.begin(), array.end(), object), array.end());
}
}  // namespace

void AVRequestManager::removeFromAll(const std::string& key, int except) {
  // An except of -1, the default, matches no map, so the key leaves all six.
  for (int i = 0; i < kCount; ++i) {
    if (i != except) maps_[i].erase(key);
  }
}

void AVRequestManager::addSetRequest_object(const std::string& key, const Value& value) {
  removeFromAll(key);
  if (!value.isNull()) maps_[kSet].set(key, value);
}

void AVRequestManager::addUnsetRequest(const std::string& key) {
  removeFromAll(key);
  // The stored empty string is only a placeholder; rendering ignores it.
  maps_[kUnset].set(key, "");
}

void AVRequestManager::addIncrementRequest_byAmount(const std::string& key, int64_t amount) {
  // Only an earlier increment of this key survives. Example: set to 5 and then increment by 2
  // drops the set, so the key sends only Increment 2.
  removeFromAll(key, kIncrement);
  int64_t previous = maps_[kIncrement].get(key).toInteger().value_or(0);
  // The wire's counters are 32-bit: the sum wraps as they do.
  auto sum = static_cast<int32_t>(static_cast<uint32_t>(previous) + static_cast<uint32_t>(amount));
  maps_[kIncrement].set(key, int64_t{sum});
}

void AVRequestManager::addUniqueObjectRequest_object(const std::string& key, const Value& object) {
  // Appends even an object already listed, and leaves the key's other maps alone.
  ArrayEntry(maps_[kAddUnique], key).asArray().push_back(object);
}

void AVRequestManager::addRelationRequest_object(const std::string& key, const Value& object) {
  // A pending removal of the same member is cancelled first, every equal copy of it, and an
  // emptied list drops the key; the member is then appended to the add list even if it is already
  // there.
  if (Value* removed = maps_[kRemoveRelation].find(key); removed && removed->isArray()) {
    EraseAll(removed->asArray(), object);
    if (removed->asArray().empty()) maps_[kRemoveRelation].erase(key);
  }
  ArrayEntry(maps_[kAddRelation], key).asArray().push_back(object);
}

void AVRequestManager::removeRelationRequest_object(const std::string& key, const Value& object) {
  if (Value* added = maps_[kAddRelation].find(key); added && added->isArray()) {
    EraseAll(added->asArray(), object);
    if (added->asArray().empty()) maps_[kAddRelation].erase(key);
  }
  ArrayEntry(maps_[kRemoveRelation], key).asArray().push_back(object);
}

bool AVRequestManager::containsRequest() const {
  return std::any_of(maps_.begin(), maps_.end(), [](const Dictionary& m) { return !m.empty(); });
}

void AVRequestManager::clear() {
  for (auto& m : maps_) m.clear();
}

Dictionary AVRequestManager::render(Index index) const {
  Dictionary out;
  for (const auto& [key, value] : maps_[index]) {
    switch (index) {
      case kSet:
        // Unsaved objects are left out of the body but stay in the map; values that do not encode
        // are dropped.
        if (IsUnsavedObject(value)) break;
        if (auto encoded = AVObjectUtils::dictionaryFromObject(value)) out.set(key, *encoded);
        break;
      case kUnset:
        out.set(key, Dictionary{{"__op", "Delete"}});
        break;
      case kIncrement:
        out.set(key, Dictionary{{"__op", "Increment"}, {"amount", value}});
        break;
      case kAddUnique:
        out.set(key, Dictionary{{"__op", "AddUnique"}, {"objects", EncodeAll(value)}});
        break;
      case kAddRelation:
        out.set(key, Dictionary{{"__op", "AddRelation"}, {"objects", EncodeAll(value)}});
        break;
      case kRemoveRelation:
        out.set(key, Dictionary{{"__op", "RemoveRelation"}, {"objects", EncodeAll(value)}});
        break;
      case kCount:
        break;
    }
  }
  return out;
}

std::vector<Dictionary> AVRequestManager::jsonForCloud() const {
  std::vector<Dictionary> bodies;
  Dictionary current;
  for (int i = 0; i < kCount; ++i) {
    Dictionary rendering = render(static_cast<Index>(i));
    if (rendering.empty()) continue;
    // A rendering that shares any key with the body being built starts a new body as a whole.
    // Example: set a, increment b and add-unique a give two bodies, {a: value, b: Increment} and
    // then {a: AddUnique}.
    bool shares = std::any_of(rendering.begin(), rendering.end(),
                              [&](const auto& e) { return current.contains(e.first); });
    if (shares) {
      bodies.push_back(std::move(current));
      current = std::move(rendering);
    } else {
      for (auto& [k, v] : rendering) current.set(k, std::move(v));
    }
  }
  if (!current.empty()) bodies.push_back(std::move(current));
  return bodies;
}

Dictionary AVRequestManager::takeRendered(Index index) {
  Dictionary rendering = render(index);
  // Only rendered keys leave the map, so unsaved objects stored by set stay pending.
  for (const auto& [key, value] : rendering) maps_[index].erase(key);
  return rendering;
}

Dictionary AVRequestManager::initialSetDict() { return takeRendered(kSet); }

Dictionary AVRequestManager::initialSetAndAddRelationDict() {
  Dictionary body = takeRendered(kSet);
  // A relation operation overwrites a set of the same key.
  for (auto& [k, v] : takeRendered(kAddRelation)) body.set(k, std::move(v));
  return body;
}

void AVRequestManager::replay(const AVRequestManager& newer) {
  // Newer maps are replayed in map order. Example: this record increments a by 3 and newer by 2,
  // which gives one increment of 5. If this record had set a instead, newer's increment drops that
  // set and only Increment 2 remains.
  for (const auto& [key, value] : newer.maps_[kSet]) addSetRequest_object(key, value);
  for (const auto& [key, value] : newer.maps_[kUnset]) addUnsetRequest(key);
  for (const auto& [key, value] : newer.maps_[kIncrement]) {
    addIncrementRequest_byAmount(key, value.toInteger().value_or(0));
  }
  auto each = [](const Value& objects, const auto& f) {
    if (const Array* a = objects.arrayIf()) {
      for (const Value& o : *a) f(o);
    }
  };
  for (const auto& [key, value] : newer.maps_[kAddUnique]) {
    each(value, [&, &name = key](const Value& o) { addUniqueObjectRequest_object(name, o); });
  }
  for (const auto& [key, value] : newer.maps_[kAddRelation]) {
    each(value, [&, &name = key](const Value& o) { addRelationRequest_object(name, o); });
  }
  for (const auto& [key, value] : newer.maps_[kRemoveRelation]) {
    each(value, [&, &name = key](const Value& o) { removeRelationRequest_object(name, o); });
  }
}

}  // namespace orvik
