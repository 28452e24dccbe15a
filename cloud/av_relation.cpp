/*
 * Implements the relation's member changes, queries and archiving. Adding or removing a member is
 * forwarded to the parent under key_, but only while the parent is still alive; queries are built
 * from the stored target class and the parent's pointer.
 */
#include "cloud/av_relation.h"

#include "cloud/av_exception.h"
#include "cloud/av_object.h"
#include "cloud/av_object_utils.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik {

using platform::Dictionary;
using platform::Value;

void AVRelation::addObject(const std::shared_ptr<AVObject>& object) {
  // Null members and members without an id are refused here; removeObject applies neither check.
  if (!object || !object->hasValidObjectId()) {
    throw AVException(NSInvalidArgumentException,
                      "All objects in a relation must have object ids.");
  }
  // Each added member overwrites the target class, so the last member added decides the class that
  // query() asks for.
  targetClass_ = object->className();
  if (auto parent = parent_.lock()) parent->addRelation_forKey_submit(object, key_, true);
}

void AVRelation::removeObject(const std::shared_ptr<AVObject>& object) {
  if (!object) return;
  if (auto parent = parent_.lock()) parent->removeRelation_forKey(object, key_);
}

std::shared_ptr<AVQuery> AVRelation::query() const {
  // With no target class known yet, the query is built for the empty class name; an expired
  // parent, or one that does not encode, leaves the pointer null.
  auto query = AVQuery::queryWithClassName(targetClass_.value_or(""));
  Value pointer;
  if (auto parent = parent_.lock()) {
    pointer = AVObjectUtils::dictionaryFromObject(Value(parent)).value_or(Value());
  }
  query->where().set("$relatedTo", Dictionary{{"object", pointer}, {"key", key_}});
  return query;
}

std::shared_ptr<AVQuery> AVRelation::reverseQuery_relationKey_childObject(
    const std::string& parentClassName, const std::string& relationKey,
    const std::shared_ptr<AVObject>& child) {
  auto query = AVQuery::queryWithClassName(parentClassName);
  query->whereKey_equalTo(relationKey, Value(child));
  return query;
}

std::shared_ptr<AVRelation> AVRelation::relationFromDictionary(const Dictionary& dictionary) {
  auto relation = std::make_shared<AVRelation>();
  // Only the class name is read; the parent and key stay empty for the caller to set.
  relation->targetClass_ = dictionary.get("className").toString();
  return relation;
}

void AVRelation::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeObject("key", key_);
  // The parent is never archived, and an unset target class is simply left out.
  if (targetClass_) coder.encodeObject("targetClass", *targetClass_);
}

bool AVRelation::initWithCoder(const platform::KeyedDecoder& coder) {
  // A missing key decodes as the empty string.
  key_ = coder.decodeObject("key").toString().value_or("");
  targetClass_ = coder.decodeObject("targetClass").toString();
  return true;
}

}  // namespace orvik
