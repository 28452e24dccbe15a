// The client-side image of one row of a backend class: class name, server id,
// timestamps, access list and a bag of keyed values. Every change is applied
// locally at once and recorded as a pending operation; saving turns the
// pending operations of the object and of the new objects it holds into one
// "batch/save" request, merges the answer back and reports on the main
// thread. Saves of one object are serialised by its operation queue.
//
// Objects are not synchronised: mutate an object from one thread at a time,
// and not while a save of it is merging its answer (which happens on the
// main thread).
#ifndef ORVIK_CLOUD_AV_OBJECT_H_
#define ORVIK_CLOUD_AV_OBJECT_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/av_acl.h"
#include "cloud/av_exception.h"
#include "cloud/av_operation_queue.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_request_manager.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace orvik {

class AVRelation;

// A property a class declares: keys that name one are read and written
// through it instead of the object's local data. Dynamic properties (those a
// registered subclass declares) keep their value in the local data and only
// change how the key reads (a relation-typed one reads as its relation).
struct AVPropertyInfo {
  std::string name;
  bool isRelation = false;
  // Empty for dynamic properties.
  std::function<platform::Value(const AVObject&)> get;
  std::function<void(AVObject&, const platform::Value&)> set;

  bool isDynamic() const { return !get; }
  static AVPropertyInfo Dynamic(std::string name, bool isRelation = false) {
    return AVPropertyInfo{std::move(name), isRelation, {}, {}};
  }
};

// Receives the result of a target/selector operation. Returns false when it
// does not respond to `selector`, which then is simply not performed.
class AVTarget {
 public:
  virtual ~AVTarget() = default;
  virtual bool performSelector_withObject_withObject(const std::string& selector,
                                                     const platform::Value& result,
                                                     const std::optional<platform::Error>& error) = 0;
};

using AVObjectResultBlock =
    std::function<void(const std::shared_ptr<AVObject>&, const std::optional<platform::Error>&)>;
using AVArrayResultBlock = std::function<void(const std::vector<std::shared_ptr<AVObject>>&,
                                              const std::optional<platform::Error>&)>;

class AVObject : public platform::Archivable, public std::enable_shared_from_this<AVObject> {
 public:
  // Set to true by the user class: registering a subclass of it under
  // another class name is refused.
  static constexpr bool kIsUserClass = false;

  explicit AVObject(std::string className = {});
  ~AVObject() override;

  // --- creation ---------------------------------------------------------------
  static std::shared_ptr<AVObject> objectWithClassName(const std::string& className);
  static std::shared_ptr<AVObject> objectWithoutDataWithClassName_objectId(
      const std::string& className, const std::string& objectId);
  // The values are copied in as if set one by one.
  static std::shared_ptr<AVObject> objectWithClassName_dictionary(
      const std::string& className, const platform::Dictionary& dictionary);
  // Subclass operations: T has `static std::string parseClassName()` and may
  // have `static std::vector<AVPropertyInfo> dynamicProperties()`.
  template <class T>
  static std::shared_ptr<T> object();
  template <class T>
  static std::shared_ptr<T> objectWithoutDataWithObjectId(const std::string& objectId);
  // Records T under its class name in the REST client's subclass registry
  // so that decoded objects of that class are made as T.
  template <class T>
  static void registerSubclass();
  // Classes the client defines itself (users): a decoded object of such a
  // class is made as that class when the app registered none of its own for
  // the name. The defining file records its class once at start-up, so the
  // object model never names a subclass; the table is read-only after that.
  using BuiltInFactory = std::shared_ptr<AVObject> (*)();
  static bool defineBuiltInClass(const char* className, BuiltInFactory create);
  // Null for a class name nobody defined.
  static std::shared_ptr<AVObject> makeBuiltInClass(const std::string& className);
  // "set" + the property name with its first letter in upper case.
  static std::string generatedSetterName(const std::string& property);

  // The 14 keys no caller may set.
  static const std::vector<std::string>& invalidKeys();
  static bool isInvalidKey(const std::string& key);

  // --- fields -------------------------------------------------------------------
  const std::string& className() const { return className_; }
  void setClassName(std::string name) { className_ = std::move(name); }
  const std::optional<std::string>& objectId() const { return objectId_; }
  void setObjectId(std::optional<std::string> id) { objectId_ = std::move(id); }
  bool hasValidObjectId() const { return objectId_ && !objectId_->empty(); }
  const std::optional<platform::Date>& createdAt() const { return createdAt_; }
  void setCreatedAt(std::optional<platform::Date> d) { createdAt_ = d; }
  const std::optional<platform::Date>& updatedAt() const { return updatedAt_; }
  void setUpdatedAt(std::optional<platform::Date> d) { updatedAt_ = d; }
  const std::shared_ptr<AVACL>& ACL() const { return ACL_; }
  // Stores the access list and records a set of "ACL".
  void setACL(std::shared_ptr<AVACL> acl);
  const platform::Dictionary& localData() const { return localData_; }
  const platform::Dictionary& estimatedData() const { return estimatedData_; }
  const platform::Dictionary& relationData() const { return relationData_; }
  AVRequestManager& requestManager() { return requestManager_; }
  const AVRequestManager& requestManager() const { return requestManager_; }
  AVOperationQueue& operationQueue() { return operationQueue_; }
  // Made on first use, then fixed for the object's life.
  std::string uuid() const;
  bool fetchWhenSave() const { return fetchWhenSave_; }
  void setFetchWhenSave(bool v) { fetchWhenSave_ = v; }
  bool isDataReady() const { return isDataReady_; }
  void setIsDataReady(bool v) { isDataReady_ = v; }
  bool isPointer() const { return isPointer_; }
  void setIsPointer(bool v) { isPointer_ = v; }
  bool running() const { return running_.load(); }
  bool submit() const { return submit_; }
  bool inSetter() const { return inSetter_; }

  // --- reading --------------------------------------------------------------------
  // Raises (AVOS Cloud Error Domain) for the key "description"; null when
  // the key has no value.
  platform::Value objectForKey(const std::string& key);
  platform::Value operator[](const std::string& key) { return objectForKey(key); }
  std::vector<std::string> allKeys() const;
  std::shared_ptr<AVRelation> relationforKey(const std::string& key);

  // --- mutating ---------------------------------------------------------------------
  // Raises (AVOS Cloud Error Domain) for a reserved key; a null value
  // removes the key.
  void setObject_forKey(const platform::Value& object, const std::string& key);
  // The keyed write without the reserved-key check; records only when
  // `submit` (merges from the server pass false).
  void setObject_forKey_submit(const platform::Value& object, const std::string& key, bool submit);
  void removeObjectForKey(const std::string& key);
  void incrementKey(const std::string& key);
  void incrementKey_byAmount(const std::string& key, int64_t amount);
  void addObject_forKey(const platform::Value& object, const std::string& key);
  void addObjectsFromArray_forKey(const platform::Array& objects, const std::string& key);
  void addUniqueObject_forKey(const platform::Value& object, const std::string& key);
  void addUniqueObjectsFromArray_forKey(const platform::Array& objects, const std::string& key);
  void removeObject_forKey(const platform::Value& object, const std::string& key);
  void removeObjectsInArray_forKey(const platform::Array& objects, const std::string& key);
  void addRelation_forKey_submit(const std::shared_ptr<AVObject>& object, const std::string& key,
                                 bool submit);
  void removeRelation_forKey(const std::shared_ptr<AVObject>& object, const std::string& key);
  // Empties the local values and the pending record.
  void removeLocalData();

  // Recording, each only while `submit` is on.
  void addSetRequest_object(const std::string& key, const platform::Value& value);
  void addUnsetRequest(const std::string& key);

  // --- declared properties ------------------------------------------------------------
  // The class's properties and its superclasses'; AVObject declares
  // className, objectId, createdAt, updatedAt, ACL and fetchWhenSave.
  virtual std::vector<AVPropertyInfo> declaredProperties() const;
  std::optional<AVPropertyInfo> propertyNamed(const std::string& name) const;
  // The generated accessors of a registered subclass's dynamic properties;
  // false / null when there is no such accessor.
  bool performSetter(const std::string& setterName, const platform::Value& value);
  platform::Value performGetter(const std::string& propertyName);

  // --- save pipeline hooks (overridden by subclasses) ---------------------------------
  virtual std::optional<platform::Error> preSave();
  virtual void postSave();
  // The creation body: the pending sets (which leave the record).
  virtual platform::Dictionary initialBodyData();
  // Extra headers of batch requests for this object.
  virtual platform::Dictionary headerMap() const;

  // --- saving ---------------------------------------------------------------------------
  // The waiting forms; `error` receives the failure.
  bool save(std::optional<platform::Error>* error = nullptr);
  void saveInBackground();
  void saveInBackgroundWithBlock(AVBooleanResultBlock block);
  void saveInBackgroundWithBlock_eventually(AVBooleanResultBlock block, bool eventually);
  // The target receives (result as a boolean, error).
  void saveInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target, std::string selector);
  void saveEventually();
  void saveEventually(AVBooleanResultBlock block);
  static bool saveAll(const std::vector<std::shared_ptr<AVObject>>& objects,
                      std::optional<platform::Error>* error = nullptr);
  static void saveAllInBackground(const std::vector<std::shared_ptr<AVObject>>& objects);
  static void saveAllInBackground_block(const std::vector<std::shared_ptr<AVObject>>& objects,
                                        AVBooleanResultBlock block);
  static void saveAllInBackground_target_selector(
      const std::vector<std::shared_ptr<AVObject>>& objects, std::weak_ptr<AVTarget> target,
      std::string selector);
  // Where every save form ends.
  bool saveWithBlock_waitUntilDone_eventually_verifyBeforeSave_error(
      AVBooleanResultBlock block, bool wait, bool eventually, bool verify,
      std::optional<platform::Error>* error);

  // --- fetching ---------------------------------------------------------------------------
  bool fetch(std::optional<platform::Error>* error = nullptr);
  bool fetchWithKeys(const std::vector<std::string>& keys,
                     std::optional<platform::Error>* error = nullptr);
  void fetchInBackgroundWithBlock(AVObjectResultBlock block);
  void fetchInBackgroundWithKeys_block(const std::vector<std::string>& keys,
                                       AVObjectResultBlock block);
  void fetchInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target, std::string selector);
  bool fetchIfNeeded(std::optional<platform::Error>* error = nullptr);
  bool fetchIfNeededWithKeys(const std::vector<std::string>& keys,
                             std::optional<platform::Error>* error = nullptr);
  void fetchIfNeededInBackgroundWithBlock(AVObjectResultBlock block);
  bool refresh(std::optional<platform::Error>* error = nullptr);
  bool refreshWithKeys(const std::vector<std::string>& keys,
                       std::optional<platform::Error>* error = nullptr);
  void refreshInBackgroundWithBlock(AVObjectResultBlock block);
  void refreshInBackgroundWithKeys_block(const std::vector<std::string>& keys,
                                         AVObjectResultBlock block);
  static bool fetchAll(const std::vector<std::shared_ptr<AVObject>>& objects,
                       std::optional<platform::Error>* error = nullptr);
  static bool fetchAllIfNeeded(const std::vector<std::shared_ptr<AVObject>>& objects,
                               std::optional<platform::Error>* error = nullptr);
  static void fetchAllInBackground_block(const std::vector<std::shared_ptr<AVObject>>& objects,
                                         AVArrayResultBlock block);
  static void fetchAllIfNeededInBackground_block(
      const std::vector<std::shared_ptr<AVObject>>& objects, AVArrayResultBlock block);

  // --- deleting -----------------------------------------------------------------------------
  // `delete:` (the keyword is taken by the language).
  bool delete_(std::optional<platform::Error>* error = nullptr);
  void deleteInBackground();
  void deleteInBackgroundWithBlock(AVBooleanResultBlock block);
  void deleteInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target, std::string selector);
  void deleteEventually();
  void deleteEventuallyWithBlock(AVBooleanResultBlock block);
  static void deleteAllInBackground_block(const std::vector<std::shared_ptr<AVObject>>& objects,
                                          AVBooleanResultBlock block);

  void readObjectInBackgroundWithBlock(AVObjectResultBlock block);
  void readObjectWithRelationInBackgroundWithBlock(AVObjectResultBlock block);
  void updateObjectInBackgroundWithBlock(AVBooleanResultBlock block);
  void updateObjectInBackgroundWithBlock_eventually(AVBooleanResultBlock block, bool eventually);
  void deleteObjectInBackgroundWithBlock(AVBooleanResultBlock block);

  // "<AVObject, className, objectId, localData:..., estimatedData:...,
  // relationData:...>"
  std::string description() const;

  // --- archiving (the object's snapshot) ----------------------------------------------------
  std::string archiveClassName() const override { return "AVObject"; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

 protected:
  // Runs `store` with `inSetter` on, so a declared property's setter that
  // itself writes through the keyed path does not record twice.
  void withSetterGuard(const std::function<void()>& store);
  void setDynamicProperties(const std::vector<AVPropertyInfo>* properties) {
    dynamicProperties_ = properties;
    propertyCache_.reset();
  }

 private:
  friend class AVObjectUtils;
  friend class AVSavePipeline;
  template <class T>
  static const std::vector<AVPropertyInfo>& dynamicPropertiesOf();

  void addObject_forKey_unique(const platform::Value& object, const std::string& key, bool unique);
  // Turns `save:` et al. into a background task, the block on the main thread.
  static void runInBackground(std::function<void()> task);
  bool fetchWithKeys_ifNeeded_error(const std::vector<std::string>& keys, bool ifNeeded,
                                    std::optional<platform::Error>* error);
  void fetchInBackground(const std::vector<std::string>& keys, bool ifNeeded,
                         AVObjectResultBlock block);
  void deleteInBackgroundEventually(bool eventually, AVBooleanResultBlock block);

  std::string className_;
  std::optional<std::string> objectId_;
  std::optional<platform::Date> createdAt_;
  std::optional<platform::Date> updatedAt_;
  std::shared_ptr<AVACL> ACL_;
  platform::Dictionary localData_;
  platform::Dictionary estimatedData_;
  platform::Dictionary relationData_;  // key -> array of member objects
  AVRequestManager requestManager_;
  AVOperationQueue operationQueue_;
  mutable std::mutex uuidMu_;
  mutable std::string uuid_;  // guarded by uuidMu_
  bool fetchWhenSave_ = false;
  bool isDataReady_ = false;
  bool isPointer_ = false;
  // Touched by the saving thread and by answers delivered on the main thread.
  std::atomic<bool> running_{false};
  bool submit_ = true;
  bool inSetter_ = false;
  const std::vector<AVPropertyInfo>* dynamicProperties_ = nullptr;
  // A class's properties never change, so every keyed access need not build
  // the list again.
  mutable std::shared_ptr<const std::vector<AVPropertyInfo>> propertyCache_;
};

// --- templates -----------------------------------------------------------------------------

template <class T>
const std::vector<AVPropertyInfo>& AVObject::dynamicPropertiesOf() {
  static const std::vector<AVPropertyInfo> properties = [] {
    if constexpr (requires { T::dynamicProperties(); }) {
      return std::vector<AVPropertyInfo>(T::dynamicProperties());
    } else {
      return std::vector<AVPropertyInfo>{};
    }
  }();
  return properties;
}

template <class T>
std::shared_ptr<T> AVObject::object() {
  auto object = std::make_shared<T>();
  object->setClassName(T::parseClassName());
  object->setDynamicProperties(&dynamicPropertiesOf<T>());
  return object;
}

template <class T>
std::shared_ptr<T> AVObject::objectWithoutDataWithObjectId(const std::string& objectId) {
  auto object = AVObject::object<T>();
  object->setObjectId(objectId);
  return object;
}

template <class T>
void AVObject::registerSubclass() {
  static_assert(std::is_base_of_v<AVObject, T>, "only object classes can be registered");
  if constexpr (T::kIsUserClass) {
    if (T::parseClassName() != "_User") {
      throw AVException(NSInvalidArgumentException,
                        "Cannot initialize a AVUser with a custom class name.");
    }
  }
  AVPaasClient::sharedInstance()->addSubclassMapEntry_classObject(
      T::parseClassName(),
      AVObjectClass{T::parseClassName(), [] { return std::static_pointer_cast<AVObject>(object<T>()); }});
}

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_OBJECT_H_
