/*
 * Builds a backend query as a where dictionary plus order, paging and key lists, turns it into
 * request parameters and runs it through the shared REST client. Single-operator setters encode
 * their value into wire form and go through addWhereItem_forKey, which merges operators per key or
 * keeps equalities in a $and array; sub-query setters replace where[key] outright. Each run, cache
 * check and cancel first calls assembleParameters, which rebuilds parameters_ from the current
 * state. Waiting forms block through AVSavePipeline::waitForAnswer and refuse the
 * cache-then-network policy; background forms decode inside the client callback and pass results
 * to a block or a weak target.
 */
#include "cloud/av_query.h"

#include "cloud/av_cache_manager.h"
#include "cloud/av_error_utils.h"
#include "cloud/av_exception.h"
#include "cloud/av_geo_point.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_save_pipeline.h"
#include "cloud/av_utils.h"
#include "platform/foundation/json.h"

namespace orvik {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

using IdBlock = std::function<void(const Value&, const std::optional<platform::Error>&)>;

// A value that AVObjectUtils cannot convert becomes a null Value, so the constraint is stored as
// null rather than dropped.
Value Encoded(const Value& value) {
  return AVObjectUtils::dictionaryFromObject(value).value_or(Value());
}

std::string Joined(const std::vector<std::string>& keys) {
  std::string out;
  // Keys are comma-separated with no trailing comma: {"a","b"} gives "a,b", and an empty list
  // gives an empty string.
  for (const auto& k : keys) out += (out.empty() ? "" : ",") + k;
  return out;
}

platform::Error NoResults() {
  return AVErrorUtils::errorWithCode_errorText(kAVErrorObjectNotFound, "no results matched the query");
}

void ToTarget(const std::weak_ptr<AVTarget>& target, const std::string& selector, const Value& result,
              const std::optional<platform::Error>& error) {
  // A target that has already been destroyed is skipped silently; otherwise the selector receives
  // the result and the error as its two arguments.
  if (auto t = target.lock()) t->performSelector_withObject_withObject(selector, result, error);
}

// Wraps each object as a Value, so the target gets one array argument.
Value ArrayValue(const std::vector<std::shared_ptr<AVObject>>& objects) {
  Array out;
  for (const auto& o : objects) out.push_back(Value(o));
  return out;
}

// Runs `start` and waits for its answer on the main run loop.
void Wait(const std::function<void(IdBlock)>& start, Value* json, std::optional<platform::Error>* error) {
  // The cloud-query waiting form passes a null json pointer here because its result travels
  // through a captured variable instead.
  AVSavePipeline::waitForAnswer(start, json, error);
}

void Store(std::optional<platform::Error>* out, const std::optional<platform::Error>& error) {
  // Callers may pass nullptr to ignore the error; the local failure still decides what the caller
  // returns.
  if (out) *out = error;
}

}  // namespace

std::shared_ptr<AVQuery> AVQuery::queryWithClassName(const std::string& className) {
  return std::make_shared<AVQuery>(className);
}

std::shared_ptr<AVQuery> AVQuery::queryWithClassName_predicate(const std::string& className,
                                                               const std::string&) {
  // The predicate text is discarded; the result is a plain query on the class.
  return queryWithClassName(className);
}

// --- constraints ---------------------------------------------------------------------

void AVQuery::addWhereItem_forKey(const Dictionary& item, const std::string& key) {
  // Equalities are kept in where["$and"] as one-key dictionaries, not under where[key], so an
  // equality and operators such as $gt on the same key can coexist. For example, equalTo("age", 3)
  // then equalTo("age", 5) leaves $and = [{age: 5}].
  if (const Value* value = item.find("$eq")) {
    Value* conditions = where_.find("$and");
    // A missing $and, or one that is not an array, is replaced by an empty array; any non-array
    // value that was there is lost.
    if (!conditions || !conditions->isArray()) {
      where_.set("$and", Array{});
      conditions = where_.find("$and");
    }
    Array& array = conditions->asArray();
    // Searching from the back removes only the most recent entry for the key. std::next(it).base()
    // turns the reverse iterator into the forward iterator for the same element.
    for (auto it = array.rbegin(); it != array.rend(); ++it) {
      if (const Dictionary* d = it->dictionaryIf(); d && d->contains(key)) {
        array.erase(std::next(it).base());
        break;
      }
    }
    array.push_back(Dictionary{{key, *value}});
    return;
  }
  // Other items merge operator by operator into an existing dictionary, so lessThan(a) then
  // greaterThan(b) gives {"$lt": a, "$gt": b}, and a repeated operator overwrites the earlier one.
  // A non-dictionary value under the key is replaced whole.
  Value* existing = where_.find(key);
  if (existing && existing->isDictionary()) {
    for (const auto& [op, value] : item) existing->asDictionary().set(op, value);
  } else {
    where_.set(key, item);
  }
}

void AVQuery::setOperator(const std::string& key, const std::string& op, const Value& value) {
  // Every single-operator constraint passes through here, so its value is encoded to wire form
  // before it is stored.
  addWhereItem_forKey(Dictionary{{op, Encoded(value)}}, key);
}

void AVQuery::whereKeyExists(const std::string& key) { setOperator(key, "$exists", true); }
void AVQuery::whereKeyDoesNotExist(const std::string& key) { setOperator(key, "$exists", false); }
void AVQuery::whereKey_equalTo(const std::string& key, const Value& object) {
  setOperator(key, "$eq", object);
}
void AVQuery::whereKey_sizeEqualTo(const std::string& key, uint64_t count) {
  setOperator(key, "$size", static_cast<int64_t>(count));
}
void AVQuery::whereKey_lessThan(const std::string& key, const Value& object) {
  setOperator(key, "$lt", object);
}
void AVQuery::whereKey_lessThanOrEqualTo(const std::string& key, const Value& object) {
  setOperator(key, "$lte", object);
}
void AVQuery::whereKey_greaterThan(const std::string& key, const Value& object) {
  setOperator(key, "$gt", object);
}
void AVQuery::whereKey_greaterThanOrEqualTo(const std::string& key, const Value& object) {
  setOperator(key, "$gte", object);
}
void AVQuery::whereKey_notEqualTo(const std::string& key, const Value& object) {
  setOperator(key, "$ne", object);
}
void AVQuery::whereKey_containedIn(const std::string& key, const Array& array) {
  setOperator(key, "$in", array);
}
void AVQuery::whereKey_notContainedIn(const std::string& key, const Array& array) {
  setOperator(key, "$nin", array);
}
void AVQuery::whereKey_containsAllObjectsInArray(const std::string& key, const Array& array) {
  setOperator(key, "$all", array);
}

void AVQuery::whereKey_nearGeoPoint(const std::string& key, const std::shared_ptr<AVGeoPoint>& point) {
  setOperator(key, "$nearSphere", Value(point));
}
void AVQuery::whereKey_nearGeoPoint_withinMiles(const std::string& key,
                                                const std::shared_ptr<AVGeoPoint>& point, double miles) {
  // Both operators are in one item so they land together under where[key]. Only the point is
  // encoded; the distance is stored as given.
  addWhereItem_forKey(Dictionary{{"$nearSphere", Encoded(Value(point))}, {"$maxDistanceInMiles", miles}}, key);
}
void AVQuery::whereKey_nearGeoPoint_withinKilometers(const std::string& key,
                                                     const std::shared_ptr<AVGeoPoint>& point,
                                                     double kilometers) {
  addWhereItem_forKey(
      Dictionary{{"$nearSphere", Encoded(Value(point))}, {"$maxDistanceInKilometers", kilometers}}, key);
}
void AVQuery::whereKey_nearGeoPoint_withinRadians(const std::string& key,
                                                  const std::shared_ptr<AVGeoPoint>& point,
                                                  double radians) {
  addWhereItem_forKey(Dictionary{{"$nearSphere", Encoded(Value(point))}, {"$maxDistanceInRadians", radians}},
                      key);
}
void AVQuery::whereKey_withinGeoBoxFromSouthwest_toNortheast(const std::string& key,
                                                             const std::shared_ptr<AVGeoPoint>& southwest,
                                                             const std::shared_ptr<AVGeoPoint>& northeast) {
  // The southwest corner comes first in the $box array, followed by the northeast corner.
  setOperator(key, "$within", Dictionary{{"$box", Array{Value(southwest), Value(northeast)}}});
}

void AVQuery::whereKey_matchesRegex(const std::string& key, const std::string& regex) {
  setOperator(key, "$regex", regex);
}
void AVQuery::whereKey_matchesRegex_modifiers(const std::string& key, const std::string& regex,
                                              const std::string& modifiers) {
  // Pattern and modifiers form one item so they merge under the key together. Neither is encoded.
  addWhereItem_forKey(Dictionary{{"$regex", regex}, {"$options", modifiers}}, key);
}
void AVQuery::whereKey_containsString(const std::string& key, const std::string& substring) {
  // A substring "ab" becomes the pattern ".*ab.*". These three helpers all set $regex, so a later
  // one on the same key overwrites an earlier one.
  whereKey_matchesRegex(key, ".*" + substring + ".*");
}
void AVQuery::whereKey_hasPrefix(const std::string& key, const std::string& prefix) {
  whereKey_matchesRegex(key, "^" + prefix + ".*");
}
void AVQuery::whereKey_hasSuffix(const std::string& key, const std::string& suffix) {
  whereKey_matchesRegex(key, ".*" + suffix + "$");
}

// Paging keys are written only when set, as in assembleParameters: a zero limit or skip and an
// empty order are left out. The where is copied without encoding or JSON serialisation.
Dictionary AVQuery::subqueryDictionary(bool withPaging) const {
  Dictionary d{{"className", className_}, {"where", where_}};
  if (withPaging) {
    if (limit_ > 0) d.set("limit", limit_);
    if (skip_ > 0) d.set("skip", skip_);
    if (order_ && !order_->empty()) d.set("order", *order_);
  }
  return d;
}

void AVQuery::whereKey_matchesKey_inQuery(const std::string& key, const std::string& otherKey,
                                          const std::shared_ptr<AVQuery>& query) {
  // Replaces anything already under the key, including operators set earlier. The inner query
  // keeps its limit, skip and order.
  where_.set(key, Dictionary{{"$select", Dictionary{{"query", query->subqueryDictionary(true)}, {"key", otherKey}}}});
}
void AVQuery::whereKey_doesNotMatchKey_inQuery(const std::string& key, const std::string& otherKey,
                                               const std::shared_ptr<AVQuery>& query) {
  // Unlike $select, the inner query here is sent without paging.
  where_.set(key, Dictionary{{"$dontSelect",
                              Dictionary{{"query", query->subqueryDictionary(false)}, {"key", otherKey}}}});
}
void AVQuery::whereKey_matchesQuery(const std::string& key, const std::shared_ptr<AVQuery>& query) {
  where_.set(key, Dictionary{{"$inQuery", query->subqueryDictionary(true)}});
}
void AVQuery::whereKey_doesNotMatchQuery(const std::string& key, const std::shared_ptr<AVQuery>& query) {
  // Only the inner where and class name are sent; the inner query's limit, skip and order are
  // dropped.
  where_.set(key, Dictionary{{"$notInQuery",
                              Dictionary{{"where", query->where_}, {"className", query->className_}}}});
}

std::shared_ptr<AVQuery> AVQuery::orQueryWithSubqueries(const std::vector<std::shared_ptr<AVQuery>>& queries) {
  // An empty list yields nullptr. Otherwise the result holds only a $or key and takes its class
  // from the last query; sub-query classes are not compared. Paging, order and key lists of the
  // sub-queries are not carried over.
  if (queries.empty()) return nullptr;
  auto result = queryWithClassName(queries.back()->className());
  Array wheres;
  for (const auto& q : queries) wheres.push_back(q->where());
  result->where_.set("$or", wheres);
  return result;
}

std::shared_ptr<AVQuery> AVQuery::andQueryWithSubqueries(const std::vector<std::shared_ptr<AVQuery>>& queries) {
  if (queries.empty()) return nullptr;
  auto result = queryWithClassName(queries.back()->className());
  // A single query's where is copied key by key into the result instead of being wrapped in $and.
  if (queries.size() == 1) {
    for (const auto& [k, v] : queries[0]->where()) result->where_.set(k, v);
    return result;
  }
  Array wheres;
  for (const auto& q : queries) wheres.push_back(q->where());
  result->where_.set("$and", wheres);
  return result;
}

// --- shape ------------------------------------------------------------------------------

void AVQuery::includeKey(const std::string& key) {
  // The linear search keeps each key once, in the order it was first added.
  if (std::find(include_.begin(), include_.end(), key) == include_.end()) include_.push_back(key);
}

void AVQuery::selectKeys(const std::vector<std::string>& keys) {
  // Once selectKeys has been called, selectedKeys_ stays engaged even if the list is empty.
  if (!selectedKeys_) selectedKeys_.emplace();
  for (const auto& k : keys) {
    if (std::find(selectedKeys_->begin(), selectedKeys_->end(), k) == selectedKeys_->end()) {
      selectedKeys_->push_back(k);
    }
  }
}

void AVQuery::orderByAscending(const std::string& key) { order_ = key; }
void AVQuery::orderByDescending(const std::string& key) { order_ = "-" + key; }
void AVQuery::addAscendingOrder(const std::string& key) {
  // With no order yet, this behaves like orderByAscending. Otherwise keys chain:
  // orderByDescending("a") then addAscendingOrder("b") gives "-a,b".
  if (!order_ || order_->empty()) return orderByAscending(key);
  *order_ += "," + key;
}
void AVQuery::addDescendingOrder(const std::string& key) {
  if (!order_ || order_->empty()) return orderByDescending(key);
  *order_ += ",-" + key;
}
void AVQuery::orderBySortDescriptor(const AVSortDescriptor& descriptor) {
  orderBySortDescriptors({descriptor});
}
void AVQuery::orderBySortDescriptors(const std::vector<AVSortDescriptor>& descriptors) {
  std::string order;
  // For example, {score, descending} followed by {name, ascending} gives "-score,name". An empty
  // list sets an empty order, which assembleParameters then leaves out.
  for (const auto& d : descriptors) order += std::string(order.empty() ? "" : ",") + (d.ascending ? "" : "-") + d.key;
  order_ = order;
}

Dictionary AVQuery::assembleParameters() {
  // parameters_ is cleared first so nothing from an earlier request survives. Callers get a copy
  // by value, so the limit or count they add afterwards does not change parameters_.
  parameters_ = Dictionary{};
  if (!where_.empty()) {
    // The where is encoded and serialised to a single JSON string. If serialisation fails, "{}" is
    // sent instead of dropping the key.
    auto text = platform::WriteJSON(Encoded(Value(where_)));
    parameters_.set("where", text ? *text : std::string("{}"));
  }
  if (limit_ > 0) parameters_.set("limit", limit_);
  if (skip_ > 0) parameters_.set("skip", skip_);
  if (order_ && !order_->empty()) parameters_.set("order", *order_);
  if (!include_.empty()) parameters_.set("include", Joined(include_));
  // keys is sent whenever selectKeys was called, as an empty string if no keys were given.
  if (selectedKeys_) parameters_.set("keys", Joined(*selectedKeys_));
  return parameters_;
}

// --- running -------------------------------------------------------------------------------

std::string AVQuery::path() const { return AVUtils::objectPath_objectId(className_, std::nullopt); }

// List, first and count requests all go to the class path with the query's cache policy and
// maximum age. The client calls block with the raw JSON and the error.
void AVQuery::find(const Dictionary& parameters, IdBlock block) {
  AVPaasClient::sharedInstance()->getObject_withParameters_policy_maxCacheAge_block(
      path(), parameters, cachePolicy_, maxCacheAge_, std::move(block));
}

// The waiting forms call this before building any request, so the exception leaves nothing in
// flight.
void AVQuery::refuseCacheThenNetworkWhenWaiting() const {
  if (cachePolicy_ == kAVCachePolicyCacheThenNetwork) {
    throw AVException(NSInternalInconsistencyException,
                      "kAVCachePolicyCacheThenNetwork can't not use in sync methods");
  }
}

std::vector<std::shared_ptr<AVObject>> AVQuery::decodeResults(const Value& json) const {
  std::vector<std::shared_ptr<AVObject>> out;
  // Any reply that is not a dictionary with a "results" array decodes to an empty list, not an
  // error.
  const Array* results = json.isDictionary() ? json.asDictionary().get("results").arrayIf() : nullptr;
  if (!results) return out;
  for (const auto& element : *results) {
    const Dictionary* d = element.dictionaryIf();
    if (!d) continue;
    Dictionary fields = *d;
    // Rows may lack a className, so the query's class is filled in before the object factory runs.
    // Rows that are not dictionaries, or that fail to decode, are skipped.
    if (!fields.contains("className")) fields.set("className", className_);
    if (auto object = AVObjectUtils::avobjectFromDictionary(fields)) {
      object->setIsDataReady(true);
      out.push_back(object);
    }
  }
  return out;
}

std::vector<std::shared_ptr<AVObject>> AVQuery::findObjects(std::optional<platform::Error>* error) {
  refuseCacheThenNetworkWhenWaiting();
  Value json;
  std::optional<platform::Error> failure;
  Dictionary parameters = assembleParameters();
  // On failure the JSON is ignored and an empty list is returned. Only the error tells a failed
  // search from one with no matches.
  Wait([&](IdBlock block) { find(parameters, std::move(block)); }, &json, &failure);
  Store(error, failure);
  return failure ? std::vector<std::shared_ptr<AVObject>>{} : decodeResults(json);
}

void AVQuery::findObjectsInBackgroundWithBlock(AVArrayResultBlock block) {
  // self keeps the query alive until the client answers, because decodeResults reads className_.
  auto self = shared_from_this();
  find(assembleParameters(), [self, block](const Value& json, const std::optional<platform::Error>& error) {
    auto objects = error ? std::vector<std::shared_ptr<AVObject>>{} : self->decodeResults(json);
    if (block) block(objects, error);
  });
}

void AVQuery::findObjectsInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target, std::string selector) {
  findObjectsInBackgroundWithBlock(
      [target, selector](const std::vector<std::shared_ptr<AVObject>>& objects,
                         const std::optional<platform::Error>& error) {
        ToTarget(target, selector, ArrayValue(objects), error);
      });
}

std::shared_ptr<AVObject> AVQuery::getFirstObject(std::optional<platform::Error>* error) {
  refuseCacheThenNetworkWhenWaiting();
  Dictionary parameters = assembleParameters();
  // limit is set on the local copy, so it overrides limit_ without changing parameters_.
  parameters.set("limit", 1);
  Value json;
  std::optional<platform::Error> failure;
  Wait([&](IdBlock block) { find(parameters, std::move(block)); }, &json, &failure);
  std::shared_ptr<AVObject> first;
  if (!failure) {
    auto objects = decodeResults(json);
    if (objects.empty()) {
      // An empty result becomes kAVErrorObjectNotFound. Since decodeResults holds no null objects,
      // a null return always comes with an error.
      failure = NoResults();
    } else {
      first = objects.front();
    }
  }
  Store(error, failure);
  return first;
}

void AVQuery::getFirstObjectInBackgroundWithBlock(AVObjectResultBlock block) {
  Dictionary parameters = assembleParameters();
  parameters.set("limit", 1);
  auto self = shared_from_this();
  find(parameters, [self, block](const Value& json, const std::optional<platform::Error>& error) {
    // A missing block still sends the request; only the answer is dropped.
    if (!block) return;
    if (error) return block(nullptr, error);
    auto objects = self->decodeResults(json);
    if (objects.empty()) return block(nullptr, NoResults());
    block(objects.front(), std::nullopt);
  });
}

void AVQuery::getFirstObjectInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target,
                                                            std::string selector) {
  getFirstObjectInBackgroundWithBlock(
      [target, selector](const std::shared_ptr<AVObject>& object, const std::optional<platform::Error>& error) {
        // A null object reaches the target as a null Value.
        ToTarget(target, selector, object ? Value(object) : Value(), error);
      });
}

namespace {
int64_t CountOf(const Value& json) {
  // A missing or non-integer count reads as 0, so a malformed reply also gives 0.
  return json.isDictionary() ? json.asDictionary().get("count").toInteger().value_or(0) : 0;
}
}  // namespace

int64_t AVQuery::countObjects(std::optional<platform::Error>* error) {
  refuseCacheThenNetworkWhenWaiting();
  Dictionary parameters = assembleParameters();
  // count=1 and limit=0 replace whatever limit the query set; the reply's count field becomes the
  // result.
  parameters.set("count", 1);
  parameters.set("limit", 0);
  Value json;
  std::optional<platform::Error> failure;
  Wait([&](IdBlock block) { find(parameters, std::move(block)); }, &json, &failure);
  Store(error, failure);
  // -1 marks failure, so a real count of zero can be told apart from an error.
  return failure ? -1 : CountOf(json);
}

void AVQuery::countObjectsInBackgroundWithBlock(AVIntegerResultBlock block) {
  Dictionary parameters = assembleParameters();
  parameters.set("count", 1);
  parameters.set("limit", 0);
  find(parameters, [block](const Value& json, const std::optional<platform::Error>& error) {
    if (block) block(error ? -1 : CountOf(json), error);
  });
}

void AVQuery::countObjectsInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target, std::string selector) {
  countObjectsInBackgroundWithBlock([target, selector](int64_t n, const std::optional<platform::Error>& error) {
    ToTarget(target, selector, Value(n), error);
  });
}

namespace {
std::shared_ptr<AVObject> DecodeOne(const std::string& className, const Value& json,
                                    std::optional<platform::Error>* failure) {
  const Dictionary* d = json.dictionaryIf();
  // A reply that is not a dictionary, or is empty, counts as no match and is reported as
  // kAVErrorObjectNotFound.
  if (!d || d->empty()) {
    *failure = NoResults();
    return nullptr;
  }
  Dictionary fields = *d;
  if (!fields.contains("className")) fields.set("className", className);
  auto object = AVObjectUtils::avobjectFromDictionary(fields);
  // A row that fails to decode returns nullptr with no error set.
  if (object) object->setIsDataReady(true);
  return object;
}
}  // namespace

std::shared_ptr<AVObject> AVQuery::getObjectWithId(const std::string& objectId,
                                                   std::optional<platform::Error>* error) {
  refuseCacheThenNetworkWhenWaiting();
  // The query's paging, order and key parameters go with this single-object request too. Unlike
  // find, the request goes to the object's own path built from objectId.
  Dictionary parameters = assembleParameters();
  const std::string objectPath = AVUtils::objectPath_objectId(className_, objectId);
  Value json;
  std::optional<platform::Error> failure;
  Wait(
      [&](IdBlock block) {
        AVPaasClient::sharedInstance()->getObject_withParameters_policy_maxCacheAge_block(
            objectPath, parameters, cachePolicy_, maxCacheAge_, std::move(block));
      },
      &json, &failure);
  std::shared_ptr<AVObject> object;
  if (!failure) object = DecodeOne(className_, json, &failure);
  Store(error, failure);
  return object;
}

void AVQuery::getObjectInBackgroundWithId_block(const std::string& objectId, AVObjectResultBlock block) {
  // The class name is copied into the callback, so the query itself need not stay alive until the
  // answer.
  const std::string className = className_;
  AVPaasClient::sharedInstance()->getObject_withParameters_policy_maxCacheAge_block(
      AVUtils::objectPath_objectId(className_, objectId), assembleParameters(), cachePolicy_, maxCacheAge_,
      [className, block](const Value& json, const std::optional<platform::Error>& error) {
        if (!block) return;
        if (error) return block(nullptr, error);
        std::optional<platform::Error> failure;
        auto object = DecodeOne(className, json, &failure);
        block(object, failure);
      });
}

void AVQuery::getObjectInBackgroundWithId_target_selector(const std::string& objectId,
                                                          std::weak_ptr<AVTarget> target, std::string selector) {
  getObjectInBackgroundWithId_block(
      objectId, [target, selector](const std::shared_ptr<AVObject>& o, const std::optional<platform::Error>& e) {
        ToTarget(target, selector, o ? Value(o) : Value(), e);
      });
}

std::shared_ptr<AVObject> AVQuery::getObjectOfClass_objectId(const std::string& className,
                                                             const std::string& objectId,
                                                             std::optional<platform::Error>* error) {
  return queryWithClassName(className)->getObjectWithId(objectId, error);
}

std::shared_ptr<AVObject> AVQuery::getUserObjectWithId(const std::string& objectId,
                                                       std::optional<platform::Error>* error) {
  // User objects live in the fixed class "_User".
  return getObjectOfClass_objectId("_User", objectId, error);
}

void AVQuery::deleteAllInBackgroundWithBlock(AVBooleanResultBlock block) {
  findObjectsInBackgroundWithBlock(
      [block](const std::vector<std::shared_ptr<AVObject>>& objects, const std::optional<platform::Error>& error) {
        // No matches count as success with no delete request, so the block gets true. A find error
        // gives false along with that error.
        if (error || objects.empty()) {
          if (block) block(!error, error);
          return;
        }
        AVObject::deleteAllInBackground_block(objects, block);
      });
}

// --- cloud queries ------------------------------------------------------------------------------

void AVQuery::cloudQuery(const std::string& cql, const std::optional<Array>& pvalues,
                         AVCloudQueryCallback callback) {
  // Both early failures are reported through runOnMain, so argument errors also reach the callback
  // on the main thread.
  if (cql.empty()) {
    auto error = AVErrorUtils::errorWithCode_errorText(kAVErrorInvalidQuery, "cql can not be nil");
    AVUtils::runOnMain([callback, error] {
      if (callback) callback(nullptr, error);
    });
    return;
  }
  Dictionary parameters{{"cql", cql}};
  // An empty placeholder array is treated as absent, and no pvalues key is sent.
  if (pvalues && !pvalues->empty()) {
    auto text = platform::WriteJSON(Encoded(Value(*pvalues)));
    if (!text) {
      auto error = AVErrorUtils::errorWithCode_errorText(kAVErrorInvalidQuery, "pvalues cannot be encoded");
      AVUtils::runOnMain([callback, error] {
        if (callback) callback(nullptr, error);
      });
      return;
    }
    parameters.set("pvalues", *text);
  }
  AVPaasClient::sharedInstance()->getObject_withParameters_block(
      "cloudQuery", parameters, [callback](const Value& json, const std::optional<platform::Error>& error) {
        if (!callback) return;
        if (error) return callback(nullptr, error);
        const Dictionary* d = json.dictionaryIf();
        // An empty or non-dictionary reply gives a null result with no error.
        if (!d || d->empty()) return callback(nullptr, std::nullopt);
        auto result = std::make_shared<AVCloudQueryResult>();
        result->setClassName(d->get("className").toString().value_or(""));
        // A temporary query on the reply's class reuses decodeResults, so rows get the same
        // className filling as ordinary finds. A reply without className yields an empty class
        // name.
        AVQuery decoder(result->className());
        result->setResults(decoder.decodeResults(json));
        result->setCount(d->get("count").toInteger().value_or(0));
        callback(result, std::nullopt);
      });
}

std::shared_ptr<AVCloudQueryResult> AVQuery::doCloudQueryWithCQL(const std::string& cql) {
  return doCloudQueryWithCQL_error(cql, nullptr);
}

std::shared_ptr<AVCloudQueryResult> AVQuery::doCloudQueryWithCQL_error(const std::string& cql,
                                                                       std::optional<platform::Error>* error) {
  // Shares the pvalues path; an empty array sends no pvalues.
  return doCloudQueryWithCQL_pvalues_error(cql, Array{}, error);
}

std::shared_ptr<AVCloudQueryResult> AVQuery::doCloudQueryWithCQL_pvalues_error(
    const std::string& cql, const Array& pvalues, std::optional<platform::Error>* error) {
  std::shared_ptr<AVCloudQueryResult> result;
  std::optional<platform::Error> failure;
  Wait(
      [&](IdBlock block) {
        // result is captured by reference and set before block runs, so it holds the answer by the
        // time Wait returns.
        cloudQuery(cql, pvalues, [&result, block](const std::shared_ptr<AVCloudQueryResult>& r,
                                                  const std::optional<platform::Error>& e) {
          result = r;
          block(Value(), e);
        });
      },
      nullptr, &failure);
  Store(error, failure);
  return result;
}

void AVQuery::doCloudQueryInBackgroundWithCQL_callback(const std::string& cql, AVCloudQueryCallback callback) {
  // std::nullopt and an empty array behave the same here: neither sends pvalues.
  cloudQuery(cql, std::nullopt, std::move(callback));
}

void AVQuery::doCloudQueryInBackgroundWithCQL_pvalues_callback(const std::string& cql, const Array& pvalues,
                                                               AVCloudQueryCallback callback) {
  cloudQuery(cql, pvalues, std::move(callback));
}

// --- cache and cancel ------------------------------------------------------------------------------

bool AVQuery::hasCachedResult() {
  auto client = AVPaasClient::sharedInstance();
  // The key is built from the list path and freshly assembled parameters, without the limit or
  // count that first and count requests add.
  return AVCacheManager::sharedInstance()->hasCacheForKey(
      client->absoluteStringFromPath_parameters(path(), assembleParameters()));
}

void AVQuery::clearCachedResult() {
  auto client = AVPaasClient::sharedInstance();
  AVCacheManager::sharedInstance()->clearCacheForKey(
      client->absoluteStringFromPath_parameters(path(), assembleParameters()));
}

void AVQuery::clearAllCachedResults() { AVCacheManager::clearAllCache(); }

void AVQuery::cancel() {
  // Cancels by path and freshly assembled parameters, so it names the list request built from the
  // query's current state.
  AVPaasClient::sharedInstance()->cancelQueryWithPath_parameters(path(), assembleParameters());
}

}  // namespace orvik
