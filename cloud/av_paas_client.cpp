/*
 * Implements the shared, per-app-context HTTP gateway to the backend. Settings sit behind mu_. The
 * HTTP client is built lazily in clientImpl, and its default headers, including a fresh time-based
 * signature, are refreshed every time it is fetched. Requests flow through
 * createRequest_path_parameters into send. send adds conditional-GET handling from the lastModify_
 * map, saves to the response cache, and calls back on the completion queue. Requests sent
 * "eventually" are first archived as files in the offline store and sent from there. They are
 * replayed in name order when the network comes back. A file is removed once the server has
 * answered.
 */
#include "cloud/av_paas_client.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cloud/av_archived_url_request.h"
#include "cloud/av_cache_manager.h"
#include "cloud/av_error_utils.h"
#include "cloud/av_file_upload_engine.h"
#include "cloud/av_logger.h"
#include "cloud/av_persistence_utils.h"
#include "cloud/av_server_table.h"
#include "cloud/av_utils.h"
#include "cloud/http/av_json_request_operation.h"
#include "platform/device/app_context.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/text.h"
#include "platform/runtime/clock.h"

namespace orvik {

namespace fs = std::filesystem;
using platform::Value;

namespace {

// Wraps a caller's block so it runs on the main thread.
AVIdResultBlock OnMain(AVIdResultBlock block) {
  // An empty block stays empty, so callers can still test whether there is anyone to tell.
  if (!block) return {};
  return [block = std::move(block)](const Value& json, const std::optional<platform::Error>& e) {
    AVUtils::callIdResultBlock_object_error(block, json, e);
  };
}

// An answer as the log may show it: a session token proves a login to
// whoever holds it, so it never reaches a log line.
std::string LoggableAnswer(const Value& json) {
  // Only a top-level "sessionToken" is replaced, and the answer itself is left untouched because a
  // copy is logged.
  const platform::Dictionary* d = json.dictionaryIf();
  if (!d || !d->contains("sessionToken")) return json.debugString();
  platform::Dictionary shown = *d;
  shown.set("sessionToken", "(hidden)");
  return Value(shown).debugString();
}

std::string Seconds(double s) {
  char buf[32];
  // Three decimals, for example 0.12345 prints as "0.123s".
  std::snprintf(buf, sizeof buf, "%1.3fs", s);
  return buf;
}

}  // namespace

std::shared_ptr<AVPaasClient> AVPaasClient::sharedInstance() {
  return platform::AppContext::Current()->get<AVPaasClient>();
}

std::shared_ptr<AVPaasClient> AVPaasClient::CreateInContext(platform::AppContext&) {
  // Registers the archived request class before any request can be stored in, or read back from,
  // the offline store.
  AVArchivedURLRequest::registerClass();
  return std::make_shared<AVPaasClient>();
}

AVPaasClient::AVPaasClient() = default;

// --- settings ----------------------------------------------------------------

std::string AVPaasClient::applicationId() const {
  std::lock_guard lock(mu_);
  return applicationId_;
}
void AVPaasClient::setApplicationId(std::string id) {
  // Every setting below is read and written under mu_, so these getters and setters may be called
  // from any thread.
  std::lock_guard lock(mu_);
  applicationId_ = std::move(id);
}
void AVPaasClient::setClientKey(std::string key) {
  std::lock_guard lock(mu_);
  clientKey_ = std::move(key);
}
std::string AVPaasClient::clientKey() const {
  std::lock_guard lock(mu_);
  return clientKey_;
}
bool AVPaasClient::hasClientKey() const {
  std::lock_guard lock(mu_);
  return !clientKey_.empty();
}
std::optional<std::string> AVPaasClient::baseURL() const {
  std::lock_guard lock(mu_);
  return baseURL_;
}
void AVPaasClient::setBaseURL(std::optional<std::string> url) {
  std::lock_guard lock(mu_);
  baseURL_ = std::move(url);
}
std::string AVPaasClient::apiVersion() const {
  std::lock_guard lock(mu_);
  return apiVersion_;
}
std::string AVPaasClient::applicationIdField() const {
  std::lock_guard lock(mu_);
  return applicationIdField_;
}
std::string AVPaasClient::apiKeyField() const {
  std::lock_guard lock(mu_);
  return apiKeyField_;
}
std::string AVPaasClient::sessionTokenField() const {
  std::lock_guard lock(mu_);
  return sessionTokenField_;
}
bool AVPaasClient::productionMode() const {
  std::lock_guard lock(mu_);
  return productionMode_;
}
void AVPaasClient::setProductionMode(bool production) {
  std::lock_guard lock(mu_);
  productionMode_ = production;
}
double AVPaasClient::timeoutInterval() const {
  std::lock_guard lock(mu_);
  return timeoutInterval_;
}
void AVPaasClient::setTimeoutInterval(double seconds) {
  std::lock_guard lock(mu_);
  timeoutInterval_ = seconds;
}
std::shared_ptr<AVSessionUser> AVPaasClient::currentUser() const {
  std::lock_guard lock(mu_);
  return currentUser_;
}
void AVPaasClient::setCurrentUser(std::shared_ptr<AVSessionUser> user) {
  std::lock_guard lock(mu_);
  currentUser_ = std::move(user);
}

std::shared_ptr<AVObject> AVPaasClient::currentInstallation() const {
  std::lock_guard lock(mu_);
  return currentInstallation_;
}

void AVPaasClient::setCurrentInstallation(std::shared_ptr<AVObject> installation) {
  std::lock_guard lock(mu_);
  currentInstallation_ = std::move(installation);
}

std::shared_ptr<AVACL> AVPaasClient::defaultACL() const {
  std::lock_guard lock(mu_);
  return defaultACL_;
}

void AVPaasClient::setDefaultACL(std::shared_ptr<AVACL> acl) {
  std::lock_guard lock(mu_);
  defaultACL_ = std::move(acl);
}

bool AVPaasClient::currentUserAccessForDefaultACL() const {
  std::lock_guard lock(mu_);
  return currentUserAccessForDefaultACL_;
}

void AVPaasClient::setCurrentUserAccessForDefaultACL(bool access) {
  std::lock_guard lock(mu_);
  currentUserAccessForDefaultACL_ = access;
}

void AVPaasClient::useServer(const std::string& origin) {
  {
    std::lock_guard lock(mu_);
    // Resetting the HTTP client makes the next request build one on the new origin with the new
    // header names.
    baseURL_ = origin;
    applicationIdField_ = "X-avoscloud-Application-Id";
    apiKeyField_ = "X-avoscloud-Application-Key";
    sessionTokenField_ = "X-avoscloud-Session-Token";
    clientImpl_.reset();
  }
  // Called after the lock is released, so the hook never runs while mu_ is held.
  if (auto setStorageType = AVFileUploadEngine::setStorageType()) setStorageType(0);
}

void AVPaasClient::clearClientImpl() {
  std::lock_guard lock(mu_);
  clientImpl_.reset();
}

void AVPaasClient::setURLLoader(std::shared_ptr<platform::URLLoader> loader) {
  std::lock_guard lock(mu_);
  // Kept for HTTP clients built later, and handed to the current one if it exists.
  loader_ = loader;
  if (clientImpl_) clientImpl_->setURLLoader(std::move(loader));
}

std::shared_ptr<platform::DispatchQueue> AVPaasClient::completionQueue() {
  std::lock_guard lock(mu_);
  if (!completionQueue_) {
    // Created on first use. It is concurrent, so callbacks of different requests may run at the
    // same time.
    completionQueue_ = platform::DispatchQueue::CreateConcurrent("avos.paas.completionQueue");
  }
  return completionQueue_;
}

std::string AVPaasClient::requestSign() const {
  char time[32];
  // Milliseconds since the clock's epoch, with no decimals. For example, now() = 12.3456 gives
  // "12345", and the result is MD5Hex("12345" + key) + ",12345".
  std::snprintf(time, sizeof time, "%.0f", std::floor(platform::DeviceClock().now() * 1000.0));
  std::string key;
  {
    std::lock_guard lock(mu_);
    key = clientKey_;
  }
  return platform::MD5Hex(std::string(time) + key) + "," + time;
}

void AVPaasClient::updateHeaders(AVHTTPClient& client) {
  // Set as default headers on the shared client, so each request built afterwards carries the
  // signature computed at this call.
  client.setDefaultHeader_value(kSignHeader, requestSign());
  client.setDefaultHeader_value(applicationIdField(), applicationId());
  client.setDefaultHeader_value("Accept", "application/json");
  client.setDefaultHeader_value("User-Agent", kUserAgent);
  client.setDefaultHeader_value("X-avoscloud-Application-Production",
                                productionMode() ? "1" : "0");
}

std::shared_ptr<AVHTTPClient> AVPaasClient::clientImpl() {
  std::shared_ptr<AVHTTPClient> client;
  std::optional<std::string> base;
  std::string version;
  {
    // The fields are copied under the lock, so the client is built without holding mu_.
    std::lock_guard lock(mu_);
    client = clientImpl_;
    base = baseURL_;
    version = apiVersion_;
  }
  if (!client) {
    // A set base URL gets the API version appended. Without one, the server table's "data" module
    // origin is used as it stands.
    std::string url = base ? *base + "/" + version : AVServerTable::current()->moduleServer("data");
    auto made = AVHTTPClient::clientWithBaseURL(url);
    if (!made) {
      AVLogError("no usable server URL: " + url);
      return nullptr;
    }
    made->operationQueue().setMaxConcurrentOperationCount(4);
    made->registerHTTPOperationClass(AVJSONRequestOperationClass());
    made->setParameterEncoding(AVJSONParameterEncoding);
    // A weak pointer is used because this object owns the HTTP client that keeps the block; a
    // strong capture would keep both alive.
    std::weak_ptr<AVPaasClient> weak = weak_from_this();
    made->setReachabilityStatusChangeBlock([weak](AVNetworkReachabilityStatus status) {
      AVLogInfo("network status change :" + std::to_string(status));
      if (status == AVNetworkReachabilityStatusReachableViaWWAN ||
          status == AVNetworkReachabilityStatusReachableViaWiFi) {
        // When the network becomes reachable again, every stored offline request is replayed.
        if (auto self = weak.lock()) self->handleAllArchivedRequest();
      }
    });
    {
      std::lock_guard lock(mu_);
      // If another thread installed a client meanwhile, that one is kept and this one is
      // discarded. Only the kept client gets the loader.
      if (!clientImpl_) {
        if (loader_) made->setURLLoader(loader_);
        clientImpl_ = made;
      }
      client = clientImpl_;
    }
    // Runs once per instance; later calls do nothing.
    sweepOfflineStore();
  }
  // The headers are refreshed on every call, even for an existing client, so the signature's time
  // stays current.
  updateHeaders(*client);
  return client;
}

// --- requests -----------------------------------------------------------------

platform::Result<platform::URLRequest> AVPaasClient::createRequest_path_parameters(
    const std::string& method, const std::string& path, const Value& parameters) {
  auto client = clientImpl();
  if (!client) {
    return AVErrorUtils::errorWithCode_errorText(kAVErrorInternalServer,
                                                 "no server is configured");
  }
  auto request = client->requestWithMethod_path_parameters(method, path, parameters);
  if (!request) return request.error();
  request->timeoutInterval = timeoutInterval();
  // The response cache and conditional GETs are this client's business.
  request->cachePolicy = platform::URLRequestCachePolicy::kReloadIgnoringCacheData;
  // The header is only set for a user with a non-empty token; an anonymous request carries none.
  if (auto user = currentUser(); user && !user->sessionToken().empty()) {
    request->setHeader(sessionTokenField(), user->sessionToken());
  }
  return request;
}

void AVPaasClient::goRequest_block(platform::URLRequest request, AVIdResultBlock block) {
  goRequest_saveResult_block(std::move(request), false, std::move(block));
}

void AVPaasClient::goRequest_saveResult_block(platform::URLRequest request, bool saveResult,
                                              AVIdResultBlock block) {
  send(std::move(request), saveResult, OnMain(std::move(block)));
}

void AVPaasClient::send(platform::URLRequest request, bool saveResult, AVIdResultBlock block,
                        bool afterNotModified) {
  auto client = clientImpl();
  if (!client) {
    auto error = AVErrorUtils::errorWithCode_errorText(kAVErrorInternalServer,
                                                       "no server is configured");
    // The failure still arrives asynchronously on the completion queue, as a network answer would.
    completionQueue()->async([block, error] {
      if (block) block(Value(), error);
    });
    return;
  }
  const bool isGet = platform::ToUpper(request.method) == "GET";
  // The signature, the application id and the session token are for this
  // backend only: a redirect to another origin goes on without them.
  request.originBoundHeaders = {kSignHeader, applicationIdField(), sessionTokenField(),
                                apiKeyField()};
  const std::string url = request.url;
  const std::string key = platform::MD5Hex(url, true);
  bool conditional = false;
  {
    std::lock_guard lock(mu_);
    // Requests are conditional only for GETs while last-modified tracking is enabled.
    conditional = isGet && lastModify_.has_value();
    if (conditional) {
      auto it = lastModify_->find(key);
      // The condition is only sent when a cached body exists to answer a 304 with.
      if (it != lastModify_->end() && AVCacheManager::sharedInstance()->hasCacheForKey(url)) {
        request.setHeader("If-Modified-Since", it->second);
      }
    }
  }
  const double started = platform::DeviceClock().now();
  auto self = shared_from_this();
  auto success = [self, url, key, conditional, saveResult, block, started](
                     const std::shared_ptr<AVHTTPRequestOperation>& op, const Value& json) {
    // An answer that is an error is never cached: a later read from the
    // cache would serve it as a result.
    std::optional<platform::Error> error = AVErrorUtils::errorFromJSON(json);
    bool saved = false;
    // For a conditional request the cache is written only when the server's Last-Modified differs
    // from the stored one, and saveResult is ignored. The first answer for a URL finds an empty
    // stored value, so it is always saved when it carries the header.
    if (conditional && !error) {
      auto response = op->response();
      auto lastModified = response ? response->headers.get("Last-Modified") : std::nullopt;
      std::lock_guard lock(self->mu_);
      if (lastModified && self->lastModify_ &&
          (*self->lastModify_)[key] != *lastModified) {
        AVCacheManager::sharedInstance()->saveJSON_forKey(json, url);
        (*self->lastModify_)[key] = *lastModified;
        saved = true;
      }
    }
    if (!saved && !conditional && saveResult && !error) {
      AVCacheManager::sharedInstance()->saveJSON_forKey(json, url);
    }
    // A cancelled operation still updates the cache, but the caller is not told.
    if (op->isCancelled() || !block) return;
    AVLogVerbose("\nOK (" + Seconds(platform::DeviceClock().now() - started) + ")\n" +
                 LoggableAnswer(json));
    block(json, error);
  };
  auto failure = [self, request, url, key, isGet, saveResult, block, started, afterNotModified](
                     const std::shared_ptr<AVHTTPRequestOperation>& op,
                     const platform::Error& error) {
    auto response = op->response();
    // "Not modified" answers a conditional read. It is asked again at most
    // once without the condition; a 304 to that is an error like any other.
    if (isGet && !afterNotModified && error.domain() == AVNetworkingErrorDomain && response &&
        response->statusCode == 304) {
      // The cached body is read synchronously, and only if it is younger than kLastModifyCacheAge.
      Value cached = AVCacheManager::sharedInstance()->getWithKeySync(url, kLastModifyCacheAge);
      if (!cached.isNull()) {
        if (block) block(cached, std::nullopt);
        return;
      }
      // The entry vanished: ask again, this time unconditionally.
      AVCacheManager::sharedInstance()->clearCacheForKey(url);
      {
        std::lock_guard lock(self->mu_);
        if (self->lastModify_) self->lastModify_->erase(key);
      }
      platform::URLRequest again = request;
      again.headers.remove("If-Modified-Since");
      self->send(std::move(again), saveResult, block, /*afterNotModified=*/true);
      return;
    }
    AVLogError("\nError (" + Seconds(platform::DeviceClock().now() - started) + ")\n" +
               error.localizedDescription());
    // The error is logged before this check, so a cancelled request is still logged even though
    // the caller is not told.
    if (op->isCancelled()) return;
    Value json;
    if (auto jsonOp = std::dynamic_pointer_cast<AVJSONRequestOperation>(op)) {
      // The server's error body, when it was JSON, goes to the caller alongside the converted
      // error.
      json = jsonOp->responseJSON();
    }
    if (block) block(json, AVErrorUtils::errorFromAVError(error));
  };
  auto op = client->HTTPRequestOperationWithRequest_success_failure(std::move(request), success,
                                                                    failure);
  // Both outcomes are delivered on the completion queue, never on the loader's own thread.
  op->setSuccessCallbackQueue(completionQueue());
  op->setFailureCallbackQueue(completionQueue());
  client->enqueueHTTPRequestOperation(op);
}

void AVPaasClient::sendRequest(const std::string& method, const std::string& path,
                               const Value& parameters, bool eventually, AVIdResultBlock block) {
  auto request = createRequest_path_parameters(method, path, parameters);
  AVIdResultBlock onMain = OnMain(std::move(block));
  if (!request) {
    // A request that cannot be built fails at once on the main thread, and nothing is stored.
    if (onMain) onMain(Value(), request.error());
    return;
  }
  if (eventually) {
    if (auto file = archiveRequest_block(*request)) {
      // The caller's block gets the answer to the stored copy; the file is kept until that answer
      // comes.
      handleArchivedRequest_block(*file, std::move(onMain));
      return;
    }
    // Without a store the request still goes out once rather than vanish.
    AVLogWarning("offline store unavailable; sending without it");
  }
  send(std::move(*request), false, std::move(onMain));
}

void AVPaasClient::fetchFromNetwork(const std::string& key, const std::string& path,
                                    const Value& parameters, bool save, AVIdResultBlock block) {
  (void)key;
  // The key argument is not used here; send caches under the request's own URL.
  auto request = createRequest_path_parameters("GET", path, parameters);
  if (!request) {
    if (block) block(Value(), request.error());
    return;
  }
  send(std::move(*request), save, std::move(block));
}

void AVPaasClient::getObject_withParameters_block(const std::string& path,
                                                  const Value& parameters,
                                                  AVIdResultBlock block) {
  getObject_withParameters_policy_maxCacheAge_block(path, parameters, kAVCachePolicyIgnoreCache,
                                                    0, std::move(block));
}

void AVPaasClient::getObjectFromNetworkWithPath_withParameters_policy_block(
    const std::string& path, const Value& parameters, int policy, AVIdResultBlock block) {
  fetchFromNetwork({}, path, parameters, policy != kAVCachePolicyIgnoreCache,
                   OnMain(std::move(block)));
}

void AVPaasClient::getObject_withParameters_policy_maxCacheAge_block(const std::string& path,
                                                                     const Value& parameters,
                                                                     int policy,
                                                                     double maxCacheAge,
                                                                     AVIdResultBlock block) {
  AVIdResultBlock onMain = OnMain(std::move(block));
  auto deliver = [onMain](const Value& json, const std::optional<platform::Error>& e) {
    if (onMain) onMain(json, e);
  };
  // The cache key is the absolute GET URL, built the same way as the URL send saves under, so
  // reads and writes meet.
  const std::string key = absoluteStringFromPath_parameters(path, parameters);
  auto cache = AVCacheManager::sharedInstance();
  auto self = shared_from_this();
  switch (policy) {
    case kAVCachePolicyIgnoreCache:
      // IgnoreCache neither reads nor writes the cache. NetworkOnly skips the read but saves the
      // answer.
      return fetchFromNetwork(key, path, parameters, false, deliver);
    case kAVCachePolicyNetworkOnly:
      return fetchFromNetwork(key, path, parameters, true, deliver);
    case kAVCachePolicyCacheOnly:
      return cache->getWithKey_maxCacheAge_block(key, maxCacheAge, deliver);
    case kAVCachePolicyCacheElseNetwork:
      return cache->getWithKey_maxCacheAge_block(
          key, maxCacheAge,
          [self, key, path, parameters, deliver](const Value& json,
                                                 const std::optional<platform::Error>& e) {
            // On a cache miss or an expired entry, the network answer is fetched and saved.
            if (!e) return deliver(json, std::nullopt);
            self->fetchFromNetwork(key, path, parameters, true, deliver);
          });
    case kAVCachePolicyNetworkElseCache:
      return fetchFromNetwork(
          key, path, parameters, true,
          [cache, key, maxCacheAge, deliver](const Value& json,
                                             const std::optional<platform::Error>& e) {
            if (!e) return deliver(json, std::nullopt);
            // Only a network failure falls back to the cache, and the cache's own result or error
            // is what the caller gets.
            cache->getWithKey_maxCacheAge_block(key, maxCacheAge, deliver);
          });
    case kAVCachePolicyCacheThenNetwork:
      return cache->getWithKey_maxCacheAge_block(
          key, maxCacheAge,
          [self, key, path, parameters, deliver](const Value& json,
                                                 const std::optional<platform::Error>& e) {
            // The block runs twice: first with the cache's result or error, then with the
            // network's.
            deliver(json, e);
            self->fetchFromNetwork(key, path, parameters, true, deliver);
          });
    default:
      // An unknown policy fails on the main thread without touching the cache or the network.
      deliver(Value(), AVErrorUtils::errorWithCode_errorText(
                           kAVErrorInternalServer,
                           "unknown cache policy " + std::to_string(policy)));
  }
}

void AVPaasClient::postObject_withParameters_block(const std::string& path,
                                                   const Value& parameters,
                                                   AVIdResultBlock block) {
  postObject_withParameters_eventually_block(path, parameters, false, std::move(block));
}

void AVPaasClient::postObject_withParameters_eventually_block(const std::string& path,
                                                              const Value& parameters,
                                                              bool eventually,
                                                              AVIdResultBlock block) {
  sendRequest("POST", path, parameters, eventually, std::move(block));
}

void AVPaasClient::putObject_withParameters_sessionToken_block(const std::string& path,
                                                               const Value& parameters,
                                                               const std::string&,
                                                               AVIdResultBlock block) {
  // The session token argument is not used; createRequest_path_parameters adds the current user's
  // token instead.
  sendRequest("PUT", path, parameters, false, std::move(block));
}

void AVPaasClient::deleteObject_withParameters_block(const std::string& path,
                                                     const Value& parameters,
                                                     AVIdResultBlock block) {
  deleteObject_withParameters_eventually_block(path, parameters, false, std::move(block));
}

void AVPaasClient::deleteObject_withParameters_eventually_block(const std::string& path,
                                                                const Value& parameters,
                                                                bool eventually,
                                                                AVIdResultBlock block) {
  sendRequest("DELETE", path, parameters, eventually, std::move(block));
}

void AVPaasClient::deleteObjects_eventually_block(const std::vector<AVObjectLocation>& objects,
                                                  bool eventually, AVIdResultBlock block) {
  if (objects.empty()) return;
  // All ids share the first object's class in one path. For example, [A/1, A/2, A/3] gives the
  // path of A/1 followed by ",2,3".
  std::string path = AVUtils::objectPath_objectId(objects[0].className, objects[0].objectId);
  for (size_t i = 1; i < objects.size(); ++i) path += "," + objects[i].objectId;
  sendRequest("DELETE", path, Value(), eventually, std::move(block));
}

platform::Dictionary AVPaasClient::batchMethod_path_body_parameters(const std::string& method,
                                                                    const std::string& path,
                                                                    const Value& body,
                                                                    const Value& parameters) {
  platform::Dictionary entry;
  updateBatchMethod_path_dict(method, path, entry);
  entry.set("body", body);
  // "params" is only added when parameters are given; the body is always set, even when null.
  if (!parameters.isNull()) entry.set("params", parameters);
  return entry;
}

void AVPaasClient::updateBatchMethod_path_dict(const std::string& method, const std::string& path,
                                               platform::Dictionary& dict) {
  dict.set("method", method);
  // Batch entries carry an absolute path with the API version, for example "/" + version +
  // "/classes/X".
  dict.set("path", "/" + sharedInstance()->apiVersion() + "/" + path);
}

void AVPaasClient::postBatch(const std::string& path, const platform::Array& requests,
                             const platform::Dictionary& headerMap, bool eventually,
                             AVIdResultBlock block) {
  // The headers become default headers of the shared client, so later requests carry them too.
  if (!headerMap.empty()) addHeaderMap(headerMap);
  sendRequest("POST", path, platform::Dictionary{{"requests", requests}}, eventually,
              std::move(block));
}

void AVPaasClient::postBatchObject_block(const platform::Array& requests, AVIdResultBlock block) {
  postBatch("batch", requests, {}, false, std::move(block));
}

void AVPaasClient::postBatchObject_headerMap_eventually_block(const platform::Array& requests,
                                                              const platform::Dictionary& headerMap,
                                                              bool eventually,
                                                              AVIdResultBlock block) {
  postBatch("batch", requests, headerMap, eventually, std::move(block));
}

void AVPaasClient::postBatchSaveObject_headerMap_eventually_block(
    const platform::Array& requests, const platform::Dictionary& headerMap, bool eventually,
    AVIdResultBlock block) {
  postBatch("batch/save", requests, headerMap, eventually, std::move(block));
}

std::string AVPaasClient::absoluteStringFromPath_parameters(const std::string& path,
                                                            const Value& parameters) {
  auto client = clientImpl();
  // Returns an empty string when no client can be built, or when the request cannot be formed.
  if (!client) return {};
  auto request = client->requestWithMethod_path_parameters("GET", path, parameters);
  return request ? request->url : std::string();
}

void AVPaasClient::cancelQueryWithPath_parameters(const std::string& path,
                                                  const Value& parameters) {
  auto client = clientImpl();
  if (!client) return;
  // Cancels only GET operations whose absolute URL matches the query, built the same way as when
  // it was sent.
  client->cancelAllHTTPOperationsWithMethod_absolutePath(
      "GET", absoluteStringFromPath_parameters(path, parameters));
}

void AVPaasClient::addHeaderMap(const platform::Dictionary& headerMap) {
  auto client = clientImpl();
  if (!client) return;
  for (const auto& [name, value] : headerMap) {
    // A value that is not a string is written as its debug text.
    client->setDefaultHeader_value(name, value.toString().value_or(value.debugString()));
  }
}

// --- offline store ----------------------------------------------------------------

std::optional<fs::path> AVPaasClient::archiveRequest_block(const platform::URLRequest& request,
                                                           AVIdResultBlock) {
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  if (!dir) return std::nullopt;
  auto data = platform::ArchivedDataWithRootObject(
      Value(std::make_shared<AVArchivedURLRequest>(request)));
  if (!data) {
    AVLogError("cannot archive request: " + data.error().localizedDescription());
    return std::nullopt;
  }
  // Holding the lock from the name check to the write keeps two threads from choosing the same
  // file name.
  std::lock_guard lock(archiveMu_);
  // "%f" of the time since 2001: seconds with six decimals. A name already
  // taken (two requests in one microsecond) moves on to the next free one.
  double since2001 = platform::DeviceClock().now() - platform::Date::kReferenceOffset;
  // For example, since2001 = 5.25 gives micros 5250000 and the name "5.250000". If that name is
  // taken, the next is "5.250001". A negative time of -0.5 gives "-0.500000".
  auto micros = static_cast<long long>(std::llround(since2001 * 1e6));
  fs::path path;
  std::error_code ec;
  do {
    char name[64];
    std::snprintf(name, sizeof name, "%s%lld.%06lld", micros < 0 ? "-" : "",
                  std::llabs(micros) / 1000000, std::llabs(micros) % 1000000);
    path = *dir / name;
    ++micros;
  } while (fs::exists(path, ec));
  // Written atomically with mode 0600. A crash leaves either no request file or a complete one.
  auto status = platform::WriteFileAtomically(path, *data, 0600);
  if (!status.ok()) {
    AVLogError("cannot store offline request: " + status.error().localizedDescription());
    return std::nullopt;
  }
  return path;
}

void AVPaasClient::handleArchivedRequest(const fs::path& path) {
  handleArchivedRequest_block(path, {});
}

void AVPaasClient::handleArchivedRequest_block(const fs::path& path, AVIdResultBlock block) {
  std::optional<platform::URLRequest> request;
  std::string broken;
  if (auto bytes = platform::ReadFileContents(path)) {
    if (auto value = platform::UnarchiveObjectWithData(*bytes)) {
      if (auto archived = value->asObjectOf<AVArchivedURLRequest>()) {
        request = archived->request();
      } else {
        broken = "it holds no request";
      }
    } else {
      broken = value.error().localizedDescription();
    }
  } else if (bytes.error().code() == platform::kFileReadNoSuchFileError) {
    // Already sent and removed by an earlier attempt.
    if (block) block(Value(), std::nullopt);
    return;
  } else {
    broken = bytes.error().localizedDescription();
  }
  if (!request) {
    // Nothing can be sent from it, now or later; saying so keeps the loss
    // visible.
    std::error_code ec;
    // The caller hears success with a null value, so the broken file is not retried.
    fs::remove(path, ec);
    AVLogError("removed the broken offline request " + path.filename().string() + " (" + broken +
               ")");
    if (block) block(Value(), std::nullopt);
    return;
  }
  // A stored request speaks for whoever is logged in when it goes out, not
  // for who was when it was stored: after a log-out it carries no session.
  request->headers.remove(sessionTokenField());
  if (auto user = currentUser(); user && !user->sessionToken().empty()) {
    request->setHeader(sessionTokenField(), user->sessionToken());
  }
  std::lock_guard lock(runningMu_);
  // A file whose send is already in flight is skipped, and this block is never called. Without the
  // check, a reconnect during a send would send it twice.
  if (!runningArchivedRequests_.insert(path.string()).second) return;
  auto self = shared_from_this();
  send(std::move(*request), false,
       [self, path, block](const Value& json, const std::optional<platform::Error>& error) {
         std::optional<platform::Error> reported = error;
         // Kept through every failure but the server's refusal of the data:
         // delivery is at least once.
         if (!error || AVErrorUtils::isRefusal(*error)) {
           std::error_code ec;
           // A delete that fails after a successful send is reported as a POSIX error, and the
           // file will be sent again later.
           if (!fs::remove(path, ec) && ec) {
             reported = platform::Error::WithMessage(platform::kPOSIXErrorDomain, ec.value(),
                                                     ec.message());
           }
         }
         {
           std::lock_guard lock(self->runningMu_);
           self->runningArchivedRequests_.erase(path.string());
         }
         if (block) block(json, reported);
       });
}

void AVPaasClient::sweepOfflineStore() {
  // Runs once per client instance, however many times clientImpl or replay calls it.
  std::call_once(storeSwept_, [] {
    auto dir = AVPersistenceUtils::offlineRequestsDirectory();
    if (!dir) return;
    // A process killed while storing a request leaves the file it wrote
    // aside; its caller never heard that the request was stored.
    for (const auto& file : platform::RemoveStaleTemporaryFiles(*dir)) {
      AVLogWarning("removed " + file.filename().string() + ", left by an interrupted write");
    }
  });
}

void AVPaasClient::handleAllArchivedRequest() {
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  if (!dir) return;
  sweepOfflineStore();
  std::vector<fs::path> files;
  std::error_code ec;
  // Listing stops at the first error, and the files already found are still replayed.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Files being written aside start with a dot; they are not requests yet.
    if (it->is_regular_file() && !it->path().filename().string().starts_with(".")) {
      files.push_back(it->path());
    }
  }
  // Names are times, so this is the order the requests were made in.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) handleArchivedRequest(f);
}

// --- subclasses, conditional GET ------------------------------------------------

bool AVPaasClient::addSubclassMapEntry_classObject(const std::optional<std::string>& name,
                                                   AVObjectClass objectClass) {
  // Without a name nothing is registered, and the call returns false.
  if (!name) return false;
  std::lock_guard lock(mu_);
  if (!subclassTable_) subclassTable_.emplace();
  auto it = subclassTable_->find(*name);
  if (it != subclassTable_->end()) {
    AVLogWarning("Warnning: Register duplicate with " + *name + ", " + it->second.name +
                 " will be replaced by " + objectClass.name);
  }
  (*subclassTable_)[*name] = std::move(objectClass);
  return true;
}

std::optional<AVObjectClass> AVPaasClient::classFor(const std::string& name) const {
  std::lock_guard lock(mu_);
  if (!subclassTable_) return std::nullopt;
  auto it = subclassTable_->find(name);
  if (it == subclassTable_->end()) return std::nullopt;
  // Returns a copy, so the caller keeps it even if the table later changes.
  return it->second;
}

bool AVPaasClient::isLastModifyEnabled() const {
  std::lock_guard lock(mu_);
  return lastModify_.has_value();
}

void AVPaasClient::setIsLastModifyEnabled(bool enabled) {
  std::lock_guard lock(mu_);
  // Enabling starts with an empty map. Disabling discards every stored date, but the cached bodies
  // stay.
  if (enabled == lastModify_.has_value()) return;
  if (enabled) {
    lastModify_.emplace();
  } else {
    lastModify_.reset();
  }
}

void AVPaasClient::clearLastModifyCache() {
  std::map<std::string, std::string> keys;
  {
    std::lock_guard lock(mu_);
    if (!lastModify_) return;
    // The map is emptied under the lock and the cache is cleared after it, so tracking stays
    // enabled with no dates.
    keys.swap(*lastModify_);
  }
  auto cache = AVCacheManager::sharedInstance();
  // Cache entries are removed by the same hashed URL keys that send stores dates under.
  for (const auto& [key, value] : keys) cache->clearCacheForMD5Key(key);
}

std::optional<std::map<std::string, std::string>> AVPaasClient::lastModify() const {
  std::lock_guard lock(mu_);
  // A copy, or none while tracking is disabled.
  return lastModify_;
}

}  // namespace orvik
