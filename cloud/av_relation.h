// A many-to-many link from one object (the parent) under one key to objects
// of a target class. Adding and removing members records operations on the
// parent; the members themselves stay on the server.
#ifndef ORVIK_CLOUD_AV_RELATION_H_
#define ORVIK_CLOUD_AV_RELATION_H_

#include <memory>
#include <optional>
#include <string>

#include "cloud/av_query.h"
#include "platform/foundation/value.h"

namespace orvik {

class AVObject;

class AVRelation : public platform::Archivable {
 public:
  AVRelation() = default;
  AVRelation(std::weak_ptr<AVObject> parent, std::string key,
             std::optional<std::string> targetClass = std::nullopt)
      : parent_(std::move(parent)), key_(std::move(key)), targetClass_(std::move(targetClass)) {}

  // The parent is not owned: a relation read from an object must not keep
  // that object alive.
  std::shared_ptr<AVObject> parent() const { return parent_.lock(); }
  void setParent(std::weak_ptr<AVObject> parent) { parent_ = std::move(parent); }
  const std::string& key() const { return key_; }
  void setKey(std::string key) { key_ = std::move(key); }
  const std::optional<std::string>& targetClass() const { return targetClass_; }
  void setTargetClass(std::optional<std::string> name) { targetClass_ = std::move(name); }

  // Raises NSInvalidArgumentException for a member without an object id.
  void addObject(const std::shared_ptr<AVObject>& object);
  void removeObject(const std::shared_ptr<AVObject>& object);

  // Members: {"$relatedTo": {"object": <parent pointer>, "key": key}}.
  std::shared_ptr<AVQuery> query() const;
  // Objects of `parentClassName` whose `relationKey` holds `child`.
  static std::shared_ptr<AVQuery> reverseQuery_relationKey_childObject(
      const std::string& parentClassName, const std::string& relationKey,
      const std::shared_ptr<AVObject>& child);
  // From {"__type": "Relation", "className": ...}.
  static std::shared_ptr<AVRelation> relationFromDictionary(const platform::Dictionary& dictionary);

  std::string archiveClassName() const override { return "AVRelation"; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

 private:
  std::weak_ptr<AVObject> parent_;
  std::string key_;
  std::optional<std::string> targetClass_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_RELATION_H_
