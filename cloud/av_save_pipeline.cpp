/*
 * Saves, fetches and deletes objects against the server. A save first uploads unsaved files held
 * directly in the object's data. It then walks the object graph reachable through that data,
 * snapshots each member's pending record, and renders creation POSTs (children before parents)
 * followed by update PUTs into one batch queued on the root's operation queue. Queued batches are
 * sent one at a time: entries for objects that have gained an id are turned into PUTs first, and
 * the answer is copied back into the graph by uuid and object id. A failure other than a refusal
 * merges the snapshots back, and blocking calls wait on the answer through waitForAnswer.
 */
#include "cloud/av_save_pipeline.h"

#include <algorithm>
#include <set>

#include "cloud/av_error_utils.h"
#include "cloud/av_file.h"
#include "cloud/av_logger.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_scheduler.h"
#include "cloud/av_utils.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/run_loop.h"

namespace orvik {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

using IdBlock = std::function<void(const Value&, const std::optional<platform::Error>&)>;

std::shared_ptr<AVPaasClient> Client() {
  // The scheduler's shared instance is obtained first on every call; only the client is returned.
  AVScheduler::sharedInstance();
  return AVPaasClient::sharedInstance();
}

std::vector<std::shared_ptr<AVObject>> Children(const AVObject& object) {
  // Only direct children held as values of the local data count, in the data's iteration order.
  std::vector<std::shared_ptr<AVObject>> out;
  for (const auto& [k, v] : object.localData()) {
    if (auto child = v.asObjectOf<AVObject>()) out.push_back(child);
  }
  return out;
}

void AddDefaultACL(const AVObject& object, Dictionary& body) {
  auto client = Client();
  auto acl = client->defaultACL();
  // Nothing is added when the client has no default ACL or the object carries its own.
  if (!acl || object.ACL()) return;
  // The current user's read and write access is set on the ACL object the client returned, before
  // its permissions go into the body; a current user that is not an AVObject is skipped.
  if (client->currentUserAccessForDefaultACL()) {
    if (auto user = std::dynamic_pointer_cast<AVObject>(client->currentUser())) {
      acl->setReadAccess_forUser(true, user);
      acl->setWriteAccess_forUser(true, user);
    }
  }
  body.set("ACL", acl->permissionsById());
}

Value Params(const AVObject& object) {
  // Only objects that already exist and have fetchWhenSave get {"new": 1}; creations and all other
  // objects send no parameters.
  if (object.fetchWhenSave() && object.hasValidObjectId()) return Dictionary{{"new", 1}};
  return Value();
}

// The update entries of one object, without its descendants'.
Array OwnUpdateEntries(AVObject& object) {
  // The record is cleared right after rendering, including set entries that rendered nothing;
  // prepareAndSend copies it beforehand so that restore can put it back.
  std::vector<Dictionary> bodies = object.requestManager().jsonForCloud();
  object.requestManager().clear();
  Array children;
  for (const auto& [key, v] : object.localData()) {
    // Every child in the data is listed, whether saved or not, under the key that holds it.
    if (auto child = v.asObjectOf<AVObject>()) {
      children.push_back(AVObjectUtils::childDictionaryFromAVObject_withKey(*child, key));
    }
  }
  if (!children.empty()) {
    // A parent whose only change is its children still gets one body to carry them.
    if (bodies.empty()) bodies.emplace_back();
    bodies.front().set("__children", children);
  }
  Array entries;
  const std::string internalId =
      object.hasValidObjectId() ? *object.objectId() : object.uuid();
  for (auto& body : bodies) {
    body.set("__internalId", internalId);
    Dictionary entry = AVPaasClient::batchMethod_path_body_parameters(
        "PUT", AVUtils::objectPath_objectId(object.className(), object.objectId()), body,
        Params(object));
    // For an unsaved object the path carries no id, and the entry is flagged new.
    if (!object.hasValidObjectId()) entry.set("new", true);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Array UpdateEntries(const std::shared_ptr<AVObject>& object,
                    std::set<const AVObject*>& visited) {
  // Marking the object before descending stops cycles in the graph.
  visited.insert(object.get());
  Array entries = OwnUpdateEntries(*object);
  for (const auto& child : Children(*object)) {
    if (visited.count(child.get())) continue;
    Array childEntries = UpdateEntries(child, visited);
    // Descendants' entries go in front of the parent's. Example: a root R with children A then B
    // gives [R], then [A, R], then [B, A, R].
    entries.insert(entries.begin(), childEntries.begin(), childEntries.end());
  }
  return entries;
}

void InitialEntries(const std::shared_ptr<AVObject>& object, std::set<const AVObject*>& visited,
                    Array& entries) {
  visited.insert(object.get());
  // Children are visited first, so creations are listed leaves before parents; saved objects add
  // no entry, but their children are still walked.
  for (const auto& child : Children(*object)) {
    if (!visited.count(child.get())) InitialEntries(child, visited, entries);
  }
  if (object->hasValidObjectId()) return;
  Dictionary body = object->initialBodyData();
  body.set("__internalId", object->uuid());
  // The default ACL is only ever added to creation bodies.
  AddDefaultACL(*object, body);
  entries.push_back(AVPaasClient::batchMethod_path_body_parameters(
      "POST", AVUtils::objectPath_objectId(object->className(), std::nullopt), body,
      Params(*object)));
}

std::optional<platform::Error> SaveFiles(const AVObject& object) {
  // Only files held directly in the data and not yet saved are uploaded, one after another,
  // blocking the caller.
  for (const auto& [k, v] : object.localData()) {
    auto file = v.asObjectOf<AVFile>();
    if (!file || file->hasValidObjectId()) continue;
    std::optional<platform::Error> error;
    if (!file->save(&error)) {
      // The first failure stops the loop; a failed save that reported no error gets a generic file
      // error.
      return error ? error
                   : AVErrorUtils::errorWithCode_errorText(kAVErrorFileNotAvailable,
                                                           "The file could not be saved.");
    }
  }
  return std::nullopt;
}

void Report(const AVBooleanResultBlock& block, const std::optional<platform::Error>& error) {
  AVUtils::callBooleanResultBlock_error(block, error);
}

void ReportToTarget(const std::weak_ptr<AVTarget>& target, const std::string& selector,
                    const Value& result, const std::optional<platform::Error>& error) {
  // The call is posted to the main thread; a target that is gone by then gets nothing.
  AVUtils::runOnMain([target, selector, result, error] {
    if (auto t = target.lock()) t->performSelector_withObject_withObject(selector, result, error);
  });
}

// An answer that gives an object the batch created no id says nothing of
// whether it was saved: that is an error, not a success without an id.
std::optional<platform::Error> MissingCreation(const Array& entries,
                                               const std::vector<std::shared_ptr<AVObject>>& graph) {
  // This runs after the answer has been copied into the graph, so an object still without an id
  // whose uuid tags some entry got no creation answer.
  for (const auto& object : graph) {
    if (object->hasValidObjectId()) continue;
    for (const auto& entry : entries) {
      if (entry["body"]["__internalId"].toString() != object->uuid()) continue;
      return AVErrorUtils::errorWithCode_errorText(
          kAVErrorInternalServer,
          "the server's answer holds no entry for the new " + object->className() + " object");
    }
  }
  return std::nullopt;
}

platform::Error MissingObjectId() {
  return AVErrorUtils::errorWithCode_errorText(kAVErrorMissingObjectId, "Missing ObjectId");
}

std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string out;
  // Example: {"a", "b"} gives "a,b", and no keys give the empty string.
  for (const auto& k : keys) out += (out.empty() ? "" : ",") + k;
  return out;
}

void Store(std::optional<platform::Error>* out, const std::optional<platform::Error>& error) {
  // A null out pointer discards the error.
  if (out) *out = error;
}

}  // namespace

// --- graph ------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<AVObject>> AVSavePipeline::graph(const std::shared_ptr<AVObject>& root) {
  std::vector<std::shared_ptr<AVObject>> out;
  std::set<const AVObject*> seen;
  std::function<void(const std::shared_ptr<AVObject>&)> walk = [&](const auto& o) {
    // Objects are compared by address; the root comes first and each object appears once, in
    // depth-first pre-order.
    if (!seen.insert(o.get()).second) return;
    out.push_back(o);
    for (const auto& child : Children(*o)) walk(child);
  };
  walk(root);
  return out;
}

Array AVSavePipeline::initialSaveRequests(const std::shared_ptr<AVObject>& root) {
  Array entries;
  std::set<const AVObject*> visited;
  InitialEntries(root, visited, entries);
  return entries;
}

Array AVSavePipeline::dataForCloud(const std::shared_ptr<AVObject>& root) {
  std::set<const AVObject*> visited;
  return UpdateEntries(root, visited);
}

void AVSavePipeline::rewriteCreatedEntries(Array& entries,
                                           const std::vector<std::shared_ptr<AVObject>>& graph) {
  // Entries built while an object had no id carry its uuid. Once that object has an id, for
  // instance from an earlier queued batch's answer, the entry is turned into a PUT on the object's
  // own path instead of another creation.
  for (auto& entry : entries) {
    Dictionary* e = entry.dictionaryIf();
    if (!e) continue;
    auto internalId = (*e).get("body")["__internalId"].toString();
    if (!internalId) continue;
    for (const auto& object : graph) {
      if (object->uuid() == *internalId && object->hasValidObjectId()) {
        AVPaasClient::updateBatchMethod_path_dict(
            "PUT", AVUtils::objectPath_objectId(object->className(), object->objectId()), *e);
        break;
      }
    }
  }
}

void AVSavePipeline::copyByUUIDFromDictionary(const std::shared_ptr<AVObject>& root,
                                              const Dictionary& result) {
  for (const auto& object : graph(root)) {
    // The answer may key an object's data by uuid, by object id, or both. The uuid entry is copied
    // first, so an id it sets is used for the second lookup in the same pass.
    if (const Dictionary* mine = result.get(object->uuid()).dictionaryIf()) {
      AVObjectUtils::copyDictionary_toObject(*mine, *object);
    }
    if (object->hasValidObjectId()) {
      if (const Dictionary* mine = result.get(*object->objectId()).dictionaryIf()) {
        AVObjectUtils::copyDictionary_toObject(*mine, *object);
      }
    }
  }
}

void AVSavePipeline::restore(const AVSentOperations& sent) {
  for (const auto& [weak, record] : sent.records) {
    auto object = weak.lock();
    // Objects freed since the snapshot and records with no snapshot are skipped.
    if (!object || !record) continue;
    // The failed save's operations first, then whatever was recorded since,
    // so newer changes win where both touch a key.
    AVRequestManager merged = *record;
    // Example: the failed save incremented a by 1 and a later change incremented it by 2, so the
    // object ends with one pending increment of 3.
    merged.replay(object->requestManager());
    object->requestManager() = std::move(merged);
  }
}

void AVSavePipeline::waitForAnswer(const std::function<void(IdBlock)>& start, Value* json,
                                   std::optional<platform::Error>* error) {
  // Written by the answer before `done`, read only after the wait.
  auto answer = std::make_shared<std::pair<Value, std::optional<platform::Error>>>();
  // The answer callback holds its own share of answer, so one that arrives after the wait has
  // given up still writes to live storage.
  bool answered = AVUtils::waitUntilCalled(
      [&start, answer](std::function<void()> done) {
        start([answer, done](const Value& j, const std::optional<platform::Error>& e) {
          *answer = {j, e};
          done();
        });
      },
      [] {
        // Logs a warning when this runs on the main run loop's thread.
        if (platform::RunLoop::main().isLoopThread()) {
          AVLogVerbose("Warning: A long-running Paas operation is being executed on the main thread.");
        }
      });
  // A wait that ends unanswered is reported as a URL timeout, and json is then null.
  if (!answered) {
    answer->second = platform::Error::WithMessage(platform::kURLErrorDomain, platform::kURLErrorTimedOut,
                                                  "The answer never arrived.");
  }
  // Either out pointer may be null.
  if (json) *json = answer->first;
  if (error) *error = answer->second;
}

// --- sending -------------------------------------------------------------------------------------

void AVSavePipeline::sendBatchRequest(
    const std::shared_ptr<AVObject>& object, const std::shared_ptr<AVOperation>& operation,
    bool eventually, std::function<void(bool, const std::optional<platform::Error>&)> done,
    bool wait) {
  // The queued entries are copied, so the rewrite leaves the operation itself untouched; the graph
  // is walked afresh so that ids gained from earlier batches are seen.
  Array entries = operation->batchRequest;
  rewriteCreatedEntries(entries, graph(object));
  auto onAnswer = [object, operation, eventually, done, entries](
                      const Value& json, const std::optional<platform::Error>& answered) {
    std::optional<platform::Error> error = answered;
    // Whatever the answer holds is applied, even alongside an error, before the check for missing
    // creations.
    if (const Dictionary* result = json.dictionaryIf()) copyByUUIDFromDictionary(object, *result);
    if (!error) error = MissingCreation(entries, graph(object));
    // postSave runs on success and on errors outside the AV domain, such as transport failures;
    // only errors in the AV domain skip it.
    if (!error || error->domain() != kAVErrorDomain) object->postSave();
    // Unless the server refused the data, the failed save's operations go
    // back pending (the offline store keeps an eventually request itself).
    if (error && !eventually && operation->sent && !AVErrorUtils::isRefusal(*error)) {
      restore(*operation->sent);
    }
    done(!error, error);
  };
  // start captures by reference and is called from this function only, through waitForAnswer or
  // directly below.
  auto start = [&](IdBlock block) {
    Client()->postBatchSaveObject_headerMap_eventually_block(entries, object->headerMap(),
                                                             eventually, std::move(block));
  };
  if (wait) {
    Value json;
    std::optional<platform::Error> error;
    waitForAnswer(start, &json, &error);
    // With waiting, the answer is handled on the calling thread after the wait.
    onAnswer(json, error);
  } else {
    start(onAnswer);
  }
}

void AVSavePipeline::sendQueued(const std::shared_ptr<AVObject>& object, bool wait,
                                bool eventually, bool* succeeded,
                                std::optional<platform::Error>* error) {
  if (wait) {
    // Waiting sends every queued batch of the object in turn, including ones queued by earlier
    // calls, and succeeded and error end up describing the last one.
    while (auto operation = object->operationQueue().popHead()) {
      sendBatchRequest(
          object, operation, eventually,
          [&](bool ok, const std::optional<platform::Error>& e) {
            if (succeeded) *succeeded = ok;
            Store(error, e);
            object->running_ = false;
            Report(operation->block, e);
          },
          true);
    }
    return;
  }
  // Without waiting, one batch is sent. Its completion reports to the block, then on the main
  // queue drops that batch from the queue on error and sends the next, and so on until the queue
  // is empty.
  auto operation = object->operationQueue().popHead();
  if (!operation) return;
  sendBatchRequest(
      object, operation, eventually,
      [object, operation, eventually](bool, const std::optional<platform::Error>& e) {
        object->running_ = false;
        Report(operation->block, e);
        platform::DispatchQueue::main()->async([object, operation, eventually, e] {
          if (e) object->operationQueue().clearOperationWithSequence(operation->sequence);
          sendQueued(object, false, eventually, nullptr, nullptr);
        });
      },
      false);
}

bool AVSavePipeline::prepareAndSend(const std::shared_ptr<AVObject>& object,
                                    AVBooleanResultBlock block, bool wait, bool eventually,
                                    std::optional<platform::Error>* error) {
  // Each graph member's record is copied before rendering, because rendering clears the records;
  // restore merges these copies back if the send fails.
  auto sent = std::make_shared<AVSentOperations>();
  for (const auto& o : graph(object)) {
    sent->records.emplace_back(o, std::make_shared<AVRequestManager>(o->requestManager()));
  }
  // Creation entries come before update entries in the batch.
  Array entries = initialSaveRequests(object);
  const bool isUser = object->className() == "_User";
  // Only the root's pending record decides whether update entries are rendered, and then for the
  // whole graph; a _User object gets them only when it has nothing to create.
  if (object->requestManager().containsRequest() && !isUser) {
    Array updates = dataForCloud(object);
    entries.insert(entries.end(), updates.begin(), updates.end());
  }
  if (entries.empty() && object->requestManager().containsRequest() && isUser) {
    entries = dataForCloud(object);
  }
  if (entries.empty()) {
    // Nothing renders (say, only a relation without members): there is
    // nothing to send, which is success, and the object must not stay busy.
    object->running_ = false;
    Report(block, std::nullopt);
    return true;
  }
  // The snapshot travels with the queued operation, so the answer handler can restore it on error.
  auto operation = object->operationQueue().addOperation_withBlock(entries, std::move(block));
  operation->sent = sent;
  bool succeeded = true;
  sendQueued(object, wait, eventually, &succeeded, error);
  // Background saves return true at once; the outcome goes to the block.
  return wait ? succeeded : true;
}

// --- AVObject: saving ----------------------------------------------------------------------------------

bool AVObject::saveWithBlock_waitUntilDone_eventually_verifyBeforeSave_error(
    AVBooleanResultBlock block, bool wait, bool eventually, bool verify,
    std::optional<platform::Error>* error) {
  // Cleared first, so an earlier error never survives a successful call.
  Store(error, std::nullopt);
  if (verify) {
    // verify runs preSave, and its failure ends the save before any state changes.
    if (auto failure = preSave()) {
      Store(error, failure);
      Report(block, failure);
      return false;
    }
  }
  // A saved object with nothing pending succeeds without a request.
  if (hasValidObjectId() && !requestManager_.containsRequest()) {
    Report(block, std::nullopt);
    return true;
  }
  // If a save of this object is already running, this call returns true at once and its block is
  // not called.
  if (running_.exchange(true)) return true;
  auto self = shared_from_this();
  if (wait) {
    // Files are uploaded before the graph is rendered, so a failure here leaves every pending
    // change in place.
    if (auto failure = SaveFiles(*this)) {
      running_ = false;
      Store(error, failure);
      Report(block, failure);
      return false;
    }
    return AVSavePipeline::prepareAndSend(self, std::move(block), true, eventually, error);
  }
  // In the background, files upload on a background queue, and the batch is then prepared and sent
  // on the main queue.
  platform::DispatchQueue::global(platform::QueuePriority::kBackground)
      ->async([self, block = std::move(block), eventually]() mutable {
        auto failure = SaveFiles(*self);
        platform::DispatchQueue::main()->async(
            [self, block = std::move(block), eventually, failure]() mutable {
              if (failure) {
                self->running_ = false;
                Report(block, failure);
                return;
              }
              AVSavePipeline::prepareAndSend(self, std::move(block), false, eventually, nullptr);
            });
      });
  return true;
}

bool AVObject::save(std::optional<platform::Error>* error) {
  // A blocking save with the preSave check and no block.
  return saveWithBlock_waitUntilDone_eventually_verifyBeforeSave_error({}, true, false, true, error);
}

void AVObject::saveInBackground() { saveInBackgroundWithBlock({}); }

void AVObject::saveInBackgroundWithBlock(AVBooleanResultBlock block) {
  saveInBackgroundWithBlock_eventually(std::move(block), false);
}

void AVObject::saveInBackgroundWithBlock_eventually(AVBooleanResultBlock block, bool eventually) {
  saveWithBlock_waitUntilDone_eventually_verifyBeforeSave_error(std::move(block), false, eventually,
                                                                true, nullptr);
}

void AVObject::saveInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target,
                                                   std::string selector) {
  // The target is held weakly and receives the success flag and the error.
  saveInBackgroundWithBlock([target, selector](bool ok, const std::optional<platform::Error>& e) {
    if (auto t = target.lock()) t->performSelector_withObject_withObject(selector, Value(ok), e);
  });
}

void AVObject::saveEventually() { saveEventually(AVBooleanResultBlock{}); }

void AVObject::saveEventually(AVBooleanResultBlock block) {
  saveInBackgroundWithBlock_eventually(std::move(block), true);
}

bool AVObject::saveAll(const std::vector<std::shared_ptr<AVObject>>& objects,
                       std::optional<platform::Error>* error) {
  Store(error, std::nullopt);
  for (const auto& object : objects) {
    // Objects are saved one by one and the first failure stops the run; objects saved before it
    // stay saved, and null entries are skipped.
    if (object && !object->save(error)) return false;
  }
  return true;
}

void AVObject::runInBackground(std::function<void()> task) {
  platform::DispatchQueue::global(platform::QueuePriority::kBackground)->async(std::move(task));
}

void AVObject::saveAllInBackground(const std::vector<std::shared_ptr<AVObject>>& objects) {
  saveAllInBackground_block(objects, {});
}

void AVObject::saveAllInBackground_block(const std::vector<std::shared_ptr<AVObject>>& objects,
                                         AVBooleanResultBlock block) {
  // The whole blocking run happens on a background queue, and the block gets only the error that
  // stopped it, or none.
  runInBackground([objects, block = std::move(block)] {
    std::optional<platform::Error> error;
    saveAll(objects, &error);
    Report(block, error);
  });
}

void AVObject::saveAllInBackground_target_selector(
    const std::vector<std::shared_ptr<AVObject>>& objects, std::weak_ptr<AVTarget> target,
    std::string selector) {
  saveAllInBackground_block(objects, [target, selector](bool ok, const std::optional<platform::Error>& e) {
    if (auto t = target.lock()) t->performSelector_withObject_withObject(selector, Value(ok), e);
  });
}

// --- AVObject: fetching ----------------------------------------------------------------------------------

namespace {
// Applies a fetched answer; an empty answer means the object is not there.
std::optional<platform::Error> ApplyFetched(AVObject& object, const Value& json,
                                            const std::optional<platform::Error>& error) {
  if (error) return error;
  const Dictionary* result = json.dictionaryIf();
  // A missing or empty answer dictionary becomes object-not-found.
  if (!result || result->empty()) {
    return AVErrorUtils::errorWithCode_errorText(kAVErrorObjectNotFound,
                                                 "no results matched the query");
  }
  // Local data is wiped before the copy, so keys the answer lacks disappear from the object.
  object.removeLocalData();
  AVObjectUtils::copyDictionary_toObject(*result, object);
  object.setIsDataReady(true);
  return std::nullopt;
}

Value FetchParameters(const std::vector<std::string>& keys) {
  // No keys send an empty parameter dictionary; otherwise the keys are sent joined under include,
  // for example "owner,post".
  if (keys.empty()) return Dictionary{};
  return Dictionary{{"include", JoinKeys(keys)}};
}
}  // namespace

bool AVObject::fetchWithKeys_ifNeeded_error(const std::vector<std::string>& keys, bool ifNeeded,
                                            std::optional<platform::Error>* error) {
  Store(error, std::nullopt);
  // With ifNeeded, an object whose data is ready returns true without a request.
  if (ifNeeded && isDataReady_) return true;
  if (!hasValidObjectId()) {
    Store(error, MissingObjectId());
    return false;
  }
  Value json;
  std::optional<platform::Error> failure;
  std::string path = AVUtils::objectPath_objectId(className_, objectId_);
  AVSavePipeline::waitForAnswer(
      [&](IdBlock block) {
        Client()->getObject_withParameters_block(path, FetchParameters(keys), std::move(block));
      },
      &json, &failure);
  // Transport errors pass through unchanged, and an empty answer turns into object-not-found.
  failure = ApplyFetched(*this, json, failure);
  Store(error, failure);
  return !failure;
}

void AVObject::fetchInBackground(const std::vector<std::string>& keys, bool ifNeeded,
                                 AVObjectResultBlock block) {
  auto self = shared_from_this();
  auto report = [self, block](const std::optional<platform::Error>& e) {
    // The block, if any, always runs on the main thread and receives this object.
    if (block) AVUtils::runOnMain([self, block, e] { block(self, e); });
  };
  if (ifNeeded && isDataReady_) return report(std::nullopt);
  if (!hasValidObjectId()) return report(MissingObjectId());
  Client()->getObject_withParameters_block(
      AVUtils::objectPath_objectId(className_, objectId_), FetchParameters(keys),
      [self, report](const Value& json, const std::optional<platform::Error>& e) {
        report(ApplyFetched(*self, json, e));
      });
}

bool AVObject::fetch(std::optional<platform::Error>* error) {
  return fetchWithKeys_ifNeeded_error({}, false, error);
}
bool AVObject::fetchWithKeys(const std::vector<std::string>& keys,
                             std::optional<platform::Error>* error) {
  return fetchWithKeys_ifNeeded_error(keys, false, error);
}
void AVObject::fetchInBackgroundWithBlock(AVObjectResultBlock block) {
  fetchInBackground({}, false, std::move(block));
}
void AVObject::fetchInBackgroundWithKeys_block(const std::vector<std::string>& keys,
                                               AVObjectResultBlock block) {
  fetchInBackground(keys, false, std::move(block));
}
void AVObject::fetchInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target,
                                                    std::string selector) {
  fetchInBackground({}, false,
                    [target, selector](const std::shared_ptr<AVObject>& o,
                                       const std::optional<platform::Error>& e) {
                      ReportToTarget(target, selector, Value(o), e);
                    });
}
bool AVObject::fetchIfNeeded(std::optional<platform::Error>* error) {
  return fetchWithKeys_ifNeeded_error({}, true, error);
}
bool AVObject::fetchIfNeededWithKeys(const std::vector<std::string>& keys,
                                     std::optional<platform::Error>* error) {
  return fetchWithKeys_ifNeeded_error(keys, true, error);
}
void AVObject::fetchIfNeededInBackgroundWithBlock(AVObjectResultBlock block) {
  fetchInBackground({}, true, std::move(block));
}
// The refresh variants make the same calls as fetch.
bool AVObject::refresh(std::optional<platform::Error>* error) { return fetch(error); }
bool AVObject::refreshWithKeys(const std::vector<std::string>& keys,
                               std::optional<platform::Error>* error) {
  return fetchWithKeys(keys, error);
}
void AVObject::refreshInBackgroundWithBlock(AVObjectResultBlock block) {
  fetchInBackgroundWithBlock(std::move(block));
}
void AVObject::refreshInBackgroundWithKeys_block(const std::vector<std::string>& keys,
                                                 AVObjectResultBlock block) {
  fetchInBackgroundWithKeys_block(keys, std::move(block));
}

bool AVObject::fetchAll(const std::vector<std::shared_ptr<AVObject>>& objects,
                        std::optional<platform::Error>* error) {
  Store(error, std::nullopt);
  for (const auto& o : objects) {
    // Sequential and blocking: the first failure stops the run, and its error is kept.
    if (o && !o->fetch(error)) return false;
  }
  return true;
}

bool AVObject::fetchAllIfNeeded(const std::vector<std::shared_ptr<AVObject>>& objects,
                                std::optional<platform::Error>* error) {
  Store(error, std::nullopt);
  for (const auto& o : objects) {
    // Like fetchAll, except that objects whose data is ready are skipped without a request.
    if (o && !o->fetchIfNeeded(error)) return false;
  }
  return true;
}

void AVObject::fetchAllInBackground_block(const std::vector<std::shared_ptr<AVObject>>& objects,
                                          AVArrayResultBlock block) {
  runInBackground([objects, block = std::move(block)] {
    std::optional<platform::Error> error;
    fetchAll(objects, &error);
    // The block gets every object passed, fetched or not, along with the error that stopped the
    // run.
    if (block) AVUtils::runOnMain([objects, block, error] { block(objects, error); });
  });
}

void AVObject::fetchAllIfNeededInBackground_block(
    const std::vector<std::shared_ptr<AVObject>>& objects, AVArrayResultBlock block) {
  runInBackground([objects, block = std::move(block)] {
    std::optional<platform::Error> error;
    fetchAllIfNeeded(objects, &error);
    if (block) AVUtils::runOnMain([objects, block, error] { block(objects, error); });
  });
}

// --- AVObject: deleting ----------------------------------------------------------------------------------

bool AVObject::delete_(std::optional<platform::Error>* error) {
  Store(error, std::nullopt);
  if (!hasValidObjectId()) {
    Store(error, MissingObjectId());
    return false;
  }
  std::optional<platform::Error> failure;
  std::string path = AVUtils::objectPath_objectId(className_, objectId_);
  AVSavePipeline::waitForAnswer(
      [&](IdBlock block) {
        // Deletes on the server only; local data and pending changes are left as they are.
        Client()->deleteObject_withParameters_block(path, Value(), std::move(block));
      },
      nullptr, &failure);
  Store(error, failure);
  return !failure;
}

void AVObject::deleteInBackgroundEventually(bool eventually, AVBooleanResultBlock block) {
  if (!hasValidObjectId()) return Report(block, MissingObjectId());
  // An eventual delete drops the object's pending changes first; an immediate one keeps them.
  if (eventually) requestManager_.clear();
  Client()->deleteObject_withParameters_eventually_block(
      AVUtils::objectPath_objectId(className_, objectId_), Value(), eventually,
      [block](const Value&, const std::optional<platform::Error>& e) { Report(block, e); });
}

void AVObject::deleteInBackground() { deleteInBackgroundWithBlock({}); }
void AVObject::deleteInBackgroundWithBlock(AVBooleanResultBlock block) {
  deleteInBackgroundEventually(false, std::move(block));
}
void AVObject::deleteInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target,
                                                     std::string selector) {
  deleteInBackgroundWithBlock([target, selector](bool ok, const std::optional<platform::Error>& e) {
    if (auto t = target.lock()) t->performSelector_withObject_withObject(selector, Value(ok), e);
  });
}
void AVObject::deleteEventually() { deleteEventuallyWithBlock({}); }
void AVObject::deleteEventuallyWithBlock(AVBooleanResultBlock block) {
  deleteInBackgroundEventually(true, std::move(block));
}

void AVObject::deleteAllInBackground_block(const std::vector<std::shared_ptr<AVObject>>& objects,
                                           AVBooleanResultBlock block) {
  std::vector<AVObjectLocation> locations;
  for (const auto& o : objects) {
    // Every object must share the first object's class. A null entry fails this same check, and
    // both failures use the missing-object-id code.
    if (!o || o->className() != objects.front()->className()) {
      return Report(block, AVErrorUtils::errorWithCode_errorText(kAVErrorMissingObjectId,
                                                                 "All className must be the same."));
    }
    if (!o->hasValidObjectId()) {
      return Report(block, AVErrorUtils::errorWithCode_errorText(kAVErrorMissingObjectId,
                                                                 "Invaid className or objectId"));
    }
    locations.push_back({o->className(), *o->objectId()});
  }
  // An empty list succeeds without a request.
  if (locations.empty()) return Report(block, std::nullopt);
  Client()->deleteObjects_eventually_block(
      locations, false,
      [block](const Value&, const std::optional<platform::Error>& e) { Report(block, e); });
}

void AVObject::readObjectInBackgroundWithBlock(AVObjectResultBlock block) {
  auto self = shared_from_this();
  if (!hasValidObjectId()) {
    if (block) AVUtils::runOnMain([self, block] { block(self, MissingObjectId()); });
    return;
  }
  Client()->getObject_withParameters_block(
      AVUtils::objectPath_objectId(className_, objectId_), Dictionary{},
      [self, block](const Value& json, const std::optional<platform::Error>& e) {
        if (!e) {
          // Unlike a fetch, the answer is copied over the existing data without clearing it, an
          // empty answer is not an error, and isDataReady is left unchanged.
          if (const Dictionary* d = json.dictionaryIf()) AVObjectUtils::copyDictionary_toObject(*d, *self);
        }
        if (block) AVUtils::runOnMain([self, block, e] { block(self, e); });
      });
}

void AVObject::readObjectWithRelationInBackgroundWithBlock(AVObjectResultBlock block) {
  // The same call as readObjectInBackgroundWithBlock.
  readObjectInBackgroundWithBlock(std::move(block));
}

void AVObject::updateObjectInBackgroundWithBlock(AVBooleanResultBlock block) {
  saveInBackgroundWithBlock_eventually(std::move(block), false);
}

void AVObject::updateObjectInBackgroundWithBlock_eventually(AVBooleanResultBlock block,
                                                            bool eventually) {
  saveInBackgroundWithBlock_eventually(std::move(block), eventually);
}

void AVObject::deleteObjectInBackgroundWithBlock(AVBooleanResultBlock block) {
  deleteInBackgroundWithBlock(std::move(block));
}

}  // namespace orvik
