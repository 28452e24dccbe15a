/*
 * Turns a method, a path relative to a base URL and a parameter dictionary into a URL request,
 * wraps it in the newest registered operation class that accepts it, and runs it on a queue.
 * Default headers, the parameter encoding, the operation classes, the URL loader and the
 * reachability state sit behind one mutex, so they can be changed from any thread. Reachability
 * changes come from the device notifier and are posted to the main run loop. They reach the client
 * through a shared weak pointer, so callbacks that arrive after destruction do nothing. Only real
 * changes call the user's block and post a notification.
 */
#include "cloud/http/av_http_client.h"

#include <cstdio>

#include "cloud/http/av_json_request_operation.h"
#include "cloud/http/av_query_string.h"
#include "platform/device/application.h"
#include "platform/device/device.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/run_loop.h"

namespace orvik {

namespace {

// Builds "<executable>/<version> (<model>; iOS <system>; Scale/<scale>)". The name falls back to
// the bundle identifier, then to "app" when there is no bundle, and a fixed name is used when
// there is no application object. A scale of 2 prints as "2.00".
std::string DefaultUserAgent() {
  auto app = platform::Application::shared();
  if (!app) return "AVOSCloud";
  auto bundle = app->bundle();
  std::string name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleExecutable")
                                  .toString()
                                  .value_or(bundle->bundleIdentifier())
                            : "app";
  std::string version =
      bundle ? bundle->objectForInfoDictionaryKey("CFBundleVersion").toString().value_or("") : "";
  auto& device = app->device();
  char scale[32];
  std::snprintf(scale, sizeof scale, "%0.2f", device.screen().scale);
  return name + "/" + version + " (" + device.model() + "; iOS " + device.systemVersion() +
         "; Scale/" + scale + ")";
}

AVNetworkReachabilityStatus StatusFrom(platform::ReachabilityStatus status) {
  switch (status) {
    case platform::ReachabilityStatus::kNotReachable:
      return AVNetworkReachabilityStatusNotReachable;
    case platform::ReachabilityStatus::kReachableViaWWAN:
      return AVNetworkReachabilityStatusReachableViaWWAN;
    case platform::ReachabilityStatus::kReachableViaWiFi:
      return AVNetworkReachabilityStatusReachableViaWiFi;
  }
  // Any value outside the three known ones maps to unknown.
  return AVNetworkReachabilityStatusUnknown;
}

// The URL without its query and fragment.
std::string PathOf(const std::string& url) {
  auto parsed = platform::URL::Parse(url);
  return parsed ? parsed->path() : "";
}

}  // namespace

AVHTTPOperationClass AVJSONRequestOperationClass() {
  return {"AVJSONRequestOperation", &AVJSONRequestOperation::canProcessRequest,
          [](platform::URLRequest request) -> std::shared_ptr<AVHTTPRequestOperation> {
            return std::make_shared<AVJSONRequestOperation>(std::move(request));
          }};
}

std::shared_ptr<AVHTTPClient> AVHTTPClient::clientWithBaseURL(const std::string& url) {
  auto parsed = platform::URL::Parse(url);
  // Only absolute http or https URLs with a host are accepted; anything else, including a relative
  // path, gives null.
  if (!parsed || !parsed->host() || !parsed->scheme() ||
      (*parsed->scheme() != "http" && *parsed->scheme() != "https")) {
    return nullptr;
  }
  std::string base = url;
  // Without a trailing "/", relative paths resolved against the base would replace its last
  // segment. Example: path "/1.1" with query "?a=b" becomes "/1.1/?a=b", so "users" resolves to
  // "/1.1/users".
  if (!platform::EndsWith(parsed->path(), "/")) {
    // The "/" belongs to the path, before any query.
    size_t cut = base.find_first_of("?#");
    base.insert(cut == std::string::npos ? base.size() : cut, "/");
  }
  std::shared_ptr<AVHTTPClient> client(new AVHTTPClient(std::move(base)));
  // self_ must be set before monitoring starts, because the notifier and the posted tasks
  // dereference the copy of it that they capture.
  client->self_ = std::make_shared<std::weak_ptr<AVHTTPClient>>(client);
  client->startMonitoringNetworkReachability();
  return client;
}

AVHTTPClient::AVHTTPClient(std::string baseURL)
    : baseURL_(std::move(baseURL)), queue_(1, "avos.networking.operations") {
  defaultHeaders_.set("Accept-Language", "en;q=1");
  defaultHeaders_.set("User-Agent", DefaultUserAgent());
}

AVHTTPClient::~AVHTTPClient() {
  // The notifier is taken out under the lock but stopped after the lock is released, so mu_ is not
  // held during stopNotifier.
  std::unique_ptr<platform::Reachability> reachability;
  {
    std::lock_guard lock(mu_);
    reachability = std::move(reachability_);
  }
  if (reachability) reachability->stopNotifier();
  queue_.cancelAllOperations();
}

AVHTTPClientParameterEncoding AVHTTPClient::parameterEncoding() const {
  std::lock_guard lock(mu_);
  return parameterEncoding_;
}

void AVHTTPClient::setParameterEncoding(AVHTTPClientParameterEncoding encoding) {
  std::lock_guard lock(mu_);
  parameterEncoding_ = encoding;
}

void AVHTTPClient::registerHTTPOperationClass(AVHTTPOperationClass operationClass) {
  std::lock_guard lock(mu_);
  // Registering a name again drops the earlier entry and puts the new one at the front, so names
  // stay unique.
  std::erase_if(operationClasses_, [&](const auto& c) { return c.name == operationClass.name; });
  operationClasses_.insert(operationClasses_.begin(), std::move(operationClass));
}

std::vector<std::string> AVHTTPClient::registeredHTTPOperationClassNames() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& c : operationClasses_) names.push_back(c.name);
  return names;
}

void AVHTTPClient::setDefaultHeader_value(const std::string& header,
                                          std::optional<std::string> value) {
  std::lock_guard lock(mu_);
  if (value) {
    defaultHeaders_.set(header, std::move(*value));
  } else {
    defaultHeaders_.remove(header);
  }
}

void AVHTTPClient::setDefaultHeaders(std::vector<std::pair<std::string, std::string>> headers) {
  std::lock_guard lock(mu_);
  // Headers not listed keep their current values.
  for (auto& [name, value] : headers) defaultHeaders_.set(std::move(name), std::move(value));
}

std::optional<std::string> AVHTTPClient::defaultValueForHeader(const std::string& header) const {
  std::lock_guard lock(mu_);
  return defaultHeaders_.get(header);
}

platform::HTTPHeaders AVHTTPClient::defaultHeaders() const {
  std::lock_guard lock(mu_);
  return defaultHeaders_;
}

void AVHTTPClient::setAuthorizationHeaderWithUsername_password(const std::string& username,
                                                               const std::string& password) {
  // Example: user "a" with password "b" encodes "a:b" and sends "Basic YTpi".
  setDefaultHeader_value("Authorization",
                         "Basic " + platform::Base64Encode(
                                        platform::DataFromString(username + ":" + password)));
}

void AVHTTPClient::setAuthorizationHeaderWithToken(const std::string& token) {
  setDefaultHeader_value("Authorization", "Token token=\"" + token + "\"");
}

void AVHTTPClient::clearAuthorizationHeader() { setDefaultHeader_value("Authorization", {}); }

std::string AVHTTPClient::absoluteURLForPath(const std::string& path) const {
  auto base = platform::URL::Parse(baseURL_);
  // Returns an empty string for an unparsable base or a path that does not resolve; callers test
  // for empty.
  if (!base) return "";
  auto resolved = platform::URL::Resolve(*base, path);
  return resolved ? resolved->absoluteString() : "";
}

platform::Result<platform::URLRequest> AVHTTPClient::requestWithMethod_path_parameters(
    const std::string& method, const std::string& path, const platform::Value& parameters) {
  platform::URLRequest request;
  request.url = absoluteURLForPath(path);
  if (request.url.empty()) {
    // The error names the base and path joined as written, since no URL could be made.
    return platform::MakeURLError(platform::kURLErrorBadURL, baseURL_ + path);
  }
  request.method = method;
  request.headers = defaultHeaders();
  // Null parameters leave the request without a body or Content-Type.
  if (parameters.isNull()) return request;
  if (!parameters.isDictionary()) {
    return platform::Error::WithMessage(AVNetworkingErrorDomain, platform::kURLErrorBadURL,
                                        "request parameters must be a dictionary");
  }
  // Methods compare case-insensitively. GET, HEAD and DELETE carry their parameters in the query
  // whatever the chosen encoding.
  std::string upper = platform::ToUpper(method);
  if (upper == "GET" || upper == "HEAD" || upper == "DELETE") {
    std::string query = AVQueryStringFromParametersWithEncoding(parameters, stringEncoding_);
    if (!query.empty()) {
      // Joined with "&" when the URL already has a query, else with "?".
      request.url += (request.url.find('?') == std::string::npos ? "?" : "&") + query;
    }
    return request;
  }
  switch (parameterEncoding()) {
    case AVFormURLParameterEncoding:
      request.setHeader("Content-Type",
                        "application/x-www-form-urlencoded; charset=" + stringEncoding_);
      request.body = platform::DataFromString(
          AVQueryStringFromParametersWithEncoding(parameters, stringEncoding_));
      break;
    case AVJSONParameterEncoding: {
      auto json = platform::WriteJSON(parameters);
      // A serialisation failure is returned as the error and no request is built.
      if (!json) return json.error();
      request.setHeader("Content-Type", "application/json; charset=" + stringEncoding_);
      request.body = platform::DataFromString(*json);
      break;
    }
    case AVPropertyListParameterEncoding: {
      auto plist = platform::WritePropertyList(parameters, platform::PropertyListFormat::kXML);
      if (!plist) return plist.error();
      request.setHeader("Content-Type", "application/x-plist; charset=" + stringEncoding_);
      request.body = std::move(*plist);
      break;
    }
  }
  return request;
}

std::shared_ptr<AVHTTPRequestOperation> AVHTTPClient::HTTPRequestOperationWithRequest_success_failure(
    platform::URLRequest request, AVHTTPSuccessBlock success, AVHTTPFailureBlock failure) {
  std::shared_ptr<AVHTTPRequestOperation> operation;
  std::shared_ptr<platform::URLLoader> loader;
  std::function<std::shared_ptr<AVHTTPRequestOperation>(platform::URLRequest)> create;
  {
    // Only the loader and the factory are copied under the lock. The factory and the operation
    // setup then run without it, so they may call back into the client.
    std::lock_guard lock(mu_);
    loader = loader_;
    // The first class that accepts the request wins, and registration keeps the newest first.
    for (const auto& c : operationClasses_) {
      if (c.canProcessRequest(request)) {
        create = c.create;
        break;
      }
    }
  }
  if (create) operation = create(std::move(request));
  // Falls back to the plain operation when no class matched or the factory returned null.
  if (!operation) operation = std::make_shared<AVHTTPRequestOperation>(std::move(request));
  if (loader) operation->setURLLoader(std::move(loader));
  operation->setCompletionBlockWithSuccess_failure(std::move(success), std::move(failure));
  return operation;
}

void AVHTTPClient::enqueueHTTPRequestOperation(
    const std::shared_ptr<AVHTTPRequestOperation>& operation) {
  // The work is held before queuing, so the main loop already counts the operation by the time it
  // can finish.
  operation->holdMainLoopWork();
  queue_.addOperation(operation);
}

void AVHTTPClient::cancelAllHTTPOperationsWithMethod_path(const std::string& method,
                                                          const std::string& path) {
  // Only paths are compared, so operations on the same path with different queries are all
  // cancelled.
  std::string wanted = PathOf(absoluteURLForPath(path));
  for (const auto& op : queue_.operations()) {
    auto http = std::dynamic_pointer_cast<AVURLConnectionOperation>(op);
    if (!http) continue;
    auto request = http->request();
    if ((method.empty() || platform::ToUpper(method) == platform::ToUpper(request.method)) &&
        PathOf(request.url) == wanted) {
      http->cancel();
    }
  }
}

void AVHTTPClient::cancelAllHTTPOperationsWithMethod_absolutePath(const std::string& method,
                                                                  const std::string& absolutePath) {
  for (const auto& op : queue_.operations()) {
    auto http = std::dynamic_pointer_cast<AVURLConnectionOperation>(op);
    if (!http) continue;
    auto request = http->request();
    // This is an exact text match: a URL that differs only in encoding or in a trailing slash is
    // not cancelled.
    if ((method.empty() || platform::ToUpper(method) == platform::ToUpper(request.method)) &&
        request.url == absolutePath) {
      http->cancel();
    }
  }
}

AVNetworkReachabilityStatus AVHTTPClient::networkReachabilityStatus() const {
  std::lock_guard lock(mu_);
  return reachabilityStatus_;
}

void AVHTTPClient::setReachabilityStatusChangeBlock(ReachabilityBlock block) {
  std::lock_guard lock(mu_);
  // Stored behind a shared_ptr so reachabilityChanged can copy it under the lock and call it after
  // unlocking.
  reachabilityBlock_ = block ? std::make_shared<ReachabilityBlock>(std::move(block)) : nullptr;
}

void AVHTTPClient::setURLLoader(std::shared_ptr<platform::URLLoader> loader) {
  std::lock_guard lock(mu_);
  loader_ = std::move(loader);
}

void AVHTTPClient::startMonitoringNetworkReachability() {
  auto device = platform::Device::current();
  // Without a device there is no monitoring, and the status stays unknown.
  if (!device) return;
  auto host = platform::URL::Parse(baseURL_)->host().value_or("");
  auto reachability = platform::Reachability::reachabilityWithHostName(*device, host);
  auto weak = self_;
  reachability->startNotifier([weak](platform::ReachabilityStatus status) {
    // Changes arrive on the thread that switched the network; the client's
    // block belongs on the main run loop.
    platform::RunLoop::main().post([weak, s = StatusFrom(status)] {
      // The client may be gone by the time the task runs; the weak pointer then fails to lock and
      // nothing happens.
      if (auto client = weak->lock()) client->reachabilityChanged(s);
    });
  });
  auto initial = StatusFrom(reachability->currentReachabilityStatus());
  {
    std::lock_guard lock(mu_);
    device_ = device;
    reachability_ = std::move(reachability);
  }
  // The first status counts as a change from "unknown", as the phone reports
  // it once monitoring starts.
  platform::RunLoop::main().post([weak, initial] {
    if (auto client = weak->lock()) client->reachabilityChanged(initial);
  });
}

void AVHTTPClient::reachabilityChanged(AVNetworkReachabilityStatus status) {
  std::shared_ptr<ReachabilityBlock> block;
  {
    std::lock_guard lock(mu_);
    // Repeats of the current status are dropped, so the block and the notification see only
    // changes.
    if (status == reachabilityStatus_) return;
    reachabilityStatus_ = status;
    block = reachabilityBlock_;
  }
  // Called outside mu_, so the block may call back into the client, even replacing itself, without
  // deadlocking.
  if (block) (*block)(status);
  // The status goes into the notification as an int64 under the status key, with this client as
  // the sender.
  platform::NotificationCenter::defaultCenter().post(
      AVNetworkingReachabilityDidChangeNotification, this,
      platform::Dictionary{{AVNetworkingReachabilityNotificationStatusItem, int64_t{status}}});
}

}  // namespace orvik
