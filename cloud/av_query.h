// A search over one backend class: constraints ("where"), order, paging,
// included and selected keys. It runs through the REST client with one of
// the six cache policies, in a waiting form (which spins the main run loop
// until the answer is in), with a block, or with a target and selector;
// results reach their receivers on the main thread.
//
// Values in constraints are kept in their wire form (objects as pointers,
// dates, bytes, geo points), so `where()` is exactly what is sent.
#ifndef ORVIK_CLOUD_AV_QUERY_H_
#define ORVIK_CLOUD_AV_QUERY_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/av_cloud_query_result.h"
#include "cloud/av_constants.h"
#include "cloud/av_object.h"
#include "platform/foundation/value.h"

namespace orvik {

class AVGeoPoint;

// One key of an order, for orderBySortDescriptors.
struct AVSortDescriptor {
  std::string key;
  bool ascending = true;
};

using AVIntegerResultBlock = std::function<void(int64_t, const std::optional<platform::Error>&)>;
using AVCloudQueryCallback = std::function<void(const std::shared_ptr<AVCloudQueryResult>&,
                                                const std::optional<platform::Error>&)>;

inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";

class AVQuery : public std::enable_shared_from_this<AVQuery> {
 public:
  explicit AVQuery(std::string className) : className_(std::move(className)) {}
  static std::shared_ptr<AVQuery> queryWithClassName(const std::string& className);
  static std::shared_ptr<AVQuery> initWithClassName(const std::string& className) {
    return queryWithClassName(className);
  }
  // The predicate is not supported and is ignored.
  static std::shared_ptr<AVQuery> queryWithClassName_predicate(const std::string& className,
                                                               const std::string& predicate);

  // --- fields -------------------------------------------------------------------
  const std::string& className() const { return className_; }
  void setClassName(std::string name) { className_ = std::move(name); }
  const platform::Dictionary& where() const { return where_; }
  platform::Dictionary& where() { return where_; }
  // In the order they were added, each once.
  const std::vector<std::string>& include() const { return include_; }
  const std::optional<std::vector<std::string>>& selectedKeys() const { return selectedKeys_; }
  const std::optional<std::string>& order() const { return order_; }
  void setOrder(std::optional<std::string> order) { order_ = std::move(order); }
  int64_t limit() const { return limit_; }
  void setLimit(int64_t limit) { limit_ = limit; }
  int64_t skip() const { return skip_; }
  void setSkip(int64_t skip) { skip_ = skip; }
  int cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(int policy) { cachePolicy_ = policy; }
  double maxCacheAge() const { return maxCacheAge_; }
  void setMaxCacheAge(double seconds) { maxCacheAge_ = seconds; }
  bool trace() const { return trace_; }
  void setTrace(bool trace) { trace_ = trace; }
  // The parameters of the last request (rebuilt before each one).
  const platform::Dictionary& parameters() const { return parameters_; }

  // --- constraints ----------------------------------------------------------------
  // `addWhereItem:forKey:`: an item with "$eq" goes into where["$and"]
  // (replacing an earlier equality on the key); others merge into where[key].
  void addWhereItem_forKey(const platform::Dictionary& item, const std::string& key);
  void whereKeyExists(const std::string& key);
  void whereKeyDoesNotExist(const std::string& key);
  void whereKey_equalTo(const std::string& key, const platform::Value& object);
  void whereKey_sizeEqualTo(const std::string& key, uint64_t count);
  void whereKey_lessThan(const std::string& key, const platform::Value& object);
  void whereKey_lessThanOrEqualTo(const std::string& key, const platform::Value& object);
  void whereKey_greaterThan(const std::string& key, const platform::Value& object);
  void whereKey_greaterThanOrEqualTo(const std::string& key, const platform::Value& object);
  void whereKey_notEqualTo(const std::string& key, const platform::Value& object);
  void whereKey_containedIn(const std::string& key, const platform::Array& array);
  void whereKey_notContainedIn(const std::string& key, const platform::Array& array);
  void whereKey_containsAllObjectsInArray(const std::string& key, const platform::Array& array);
  void whereKey_nearGeoPoint(const std::string& key, const std::shared_ptr<AVGeoPoint>& point);
  void whereKey_nearGeoPoint_withinMiles(const std::string& key,
                                         const std::shared_ptr<AVGeoPoint>& point, double miles);
  void whereKey_nearGeoPoint_withinKilometers(const std::string& key,
                                              const std::shared_ptr<AVGeoPoint>& point,
                                              double kilometers);
  void whereKey_nearGeoPoint_withinRadians(const std::string& key,
                                           const std::shared_ptr<AVGeoPoint>& point,
                                           double radians);
  void whereKey_withinGeoBoxFromSouthwest_toNortheast(const std::string& key,
                                                      const std::shared_ptr<AVGeoPoint>& southwest,
                                                      const std::shared_ptr<AVGeoPoint>& northeast);
  void whereKey_matchesRegex(const std::string& key, const std::string& regex);
  void whereKey_matchesRegex_modifiers(const std::string& key, const std::string& regex,
                                       const std::string& modifiers);
  // The text goes into the pattern as it is: its special characters keep
  // their meaning.
  void whereKey_containsString(const std::string& key, const std::string& substring);
  void whereKey_hasPrefix(const std::string& key, const std::string& prefix);
  void whereKey_hasSuffix(const std::string& key, const std::string& suffix);
  void whereKey_matchesKey_inQuery(const std::string& key, const std::string& otherKey,
                                   const std::shared_ptr<AVQuery>& query);
  void whereKey_doesNotMatchKey_inQuery(const std::string& key, const std::string& otherKey,
                                        const std::shared_ptr<AVQuery>& query);
  void whereKey_matchesQuery(const std::string& key, const std::shared_ptr<AVQuery>& query);
  void whereKey_doesNotMatchQuery(const std::string& key, const std::shared_ptr<AVQuery>& query);
  // On the class of the last sub-query; null for an empty list.
  static std::shared_ptr<AVQuery> orQueryWithSubqueries(
      const std::vector<std::shared_ptr<AVQuery>>& queries);
  static std::shared_ptr<AVQuery> andQueryWithSubqueries(
      const std::vector<std::shared_ptr<AVQuery>>& queries);

  // --- shape ---------------------------------------------------------------------------
  void includeKey(const std::string& key);
  void selectKeys(const std::vector<std::string>& keys);
  void orderByAscending(const std::string& key);
  void orderByDescending(const std::string& key);
  void addAscendingOrder(const std::string& key);
  void addDescendingOrder(const std::string& key);
  void orderBySortDescriptor(const AVSortDescriptor& descriptor);
  void orderBySortDescriptors(const std::vector<AVSortDescriptor>& descriptors);

  // Rebuilds `parameters()` and returns it.
  platform::Dictionary assembleParameters();

  // --- running ---------------------------------------------------------------------------
  // The waiting forms raise NSInternalInconsistencyException (AVException)
  // under kAVCachePolicyCacheThenNetwork, which answers twice.
  std::vector<std::shared_ptr<AVObject>> findObjects(std::optional<platform::Error>* error = nullptr);
  void findObjectsInBackgroundWithBlock(AVArrayResultBlock block);
  // The target receives (array of objects, error).
  void findObjectsInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target, std::string selector);
  std::shared_ptr<AVObject> getFirstObject(std::optional<platform::Error>* error = nullptr);
  void getFirstObjectInBackgroundWithBlock(AVObjectResultBlock block);
  void getFirstObjectInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target,
                                                     std::string selector);
  // -1 on failure.
  int64_t countObjects(std::optional<platform::Error>* error = nullptr);
  void countObjectsInBackgroundWithBlock(AVIntegerResultBlock block);
  void countObjectsInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target,
                                                   std::string selector);
  std::shared_ptr<AVObject> getObjectWithId(const std::string& objectId,
                                            std::optional<platform::Error>* error = nullptr);
  void getObjectInBackgroundWithId_block(const std::string& objectId, AVObjectResultBlock block);
  void getObjectInBackgroundWithId_target_selector(const std::string& objectId,
                                                   std::weak_ptr<AVTarget> target,
                                                   std::string selector);
  static std::shared_ptr<AVObject> getObjectOfClass_objectId(
      const std::string& className, const std::string& objectId,
      std::optional<platform::Error>* error = nullptr);
  static std::shared_ptr<AVObject> getUserObjectWithId(const std::string& objectId,
                                                       std::optional<platform::Error>* error = nullptr);
  // Finds, then deletes everything found with one request.
  void deleteAllInBackgroundWithBlock(AVBooleanResultBlock block);

  // Cloud query statements; an empty statement fails with 102 "cql can not
  // be nil". Placeholder values are encoded as object values are.
  static std::shared_ptr<AVCloudQueryResult> doCloudQueryWithCQL(const std::string& cql);
  static std::shared_ptr<AVCloudQueryResult> doCloudQueryWithCQL_error(
      const std::string& cql, std::optional<platform::Error>* error);
  static std::shared_ptr<AVCloudQueryResult> doCloudQueryWithCQL_pvalues_error(
      const std::string& cql, const platform::Array& pvalues, std::optional<platform::Error>* error);
  static void doCloudQueryInBackgroundWithCQL_callback(const std::string& cql,
                                                       AVCloudQueryCallback callback);
  static void doCloudQueryInBackgroundWithCQL_pvalues_callback(const std::string& cql,
                                                               const platform::Array& pvalues,
                                                               AVCloudQueryCallback callback);

  // --- cache and cancel ---------------------------------------------------------------------
  bool hasCachedResult();
  void clearCachedResult();
  static void clearAllCachedResults();
  void cancel();

 private:
  std::string path() const;
  void find(const platform::Dictionary& parameters,
            std::function<void(const platform::Value&, const std::optional<platform::Error>&)> block);
  void refuseCacheThenNetworkWhenWaiting() const;
  std::vector<std::shared_ptr<AVObject>> decodeResults(const platform::Value& json) const;
  platform::Dictionary subqueryDictionary(bool withPaging) const;
  void setOperator(const std::string& key, const std::string& op, const platform::Value& value);
  static void cloudQuery(const std::string& cql, const std::optional<platform::Array>& pvalues,
                         AVCloudQueryCallback callback);

  std::string className_;
  platform::Dictionary where_;
  std::vector<std::string> include_;
  std::optional<std::vector<std::string>> selectedKeys_;
  std::optional<std::string> order_;
  int64_t limit_ = 0;
  int64_t skip_ = 0;
  int cachePolicy_ = kAVCachePolicyIgnoreCache;
  double maxCacheAge_ = 86400.0;
  bool trace_ = false;
  platform::Dictionary parameters_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_QUERY_H_
