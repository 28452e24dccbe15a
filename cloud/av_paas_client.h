// The single door through which the cloud client talks to the backend's REST
// interface: it builds every request (URL, headers, signature, session
// token), sends it, turns the outcome into (JSON, error), serves the cache
// policies, performs Last-Modified conditional reads and keeps the offline
// ("eventually") request store. Results reach callers on the main thread.
#ifndef ORVIK_CLOUD_AV_PAAS_CLIENT_H_
#define ORVIK_CLOUD_AV_PAAS_CLIENT_H_

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/av_constants.h"
#include "cloud/av_session_user.h"
#include "cloud/http/av_http_client.h"
#include "platform/foundation/error.h"
#include "platform/runtime/dispatch_queue.h"

namespace platform {
class AppContext;
}

namespace orvik {
class AVObject;
class AVACL;

// (JSON value or null, error or none).
using AVIdResultBlock =
    std::function<void(const platform::Value&, const std::optional<platform::Error>&)>;
using AVBooleanResultBlock = std::function<void(bool, const std::optional<platform::Error>&)>;

// A registered object class: its name and how to make an instance.
struct AVObjectClass {
  std::string name;
  std::function<std::shared_ptr<AVObject>()> create;
};

// Where one object lives on the server, enough to address it.
struct AVObjectLocation {
  std::string className;
  std::string objectId;
};

class AVPaasClient : public std::enable_shared_from_this<AVPaasClient> {
 public:
  static constexpr const char* kUserAgent = "AVOS Cloud iOS-v2.6.8.1 SDK";
  static constexpr const char* kSignHeader = "x-avoscloud-request-sign";
  static constexpr double kLastModifyCacheAge = 2592000;  // 30 days

  // The running app's client (see platform::AppContext).
  static std::shared_ptr<AVPaasClient> sharedInstance();
  static std::shared_ptr<AVPaasClient> CreateInContext(platform::AppContext& context);

  // --- settings ------------------------------------------------------------
  std::string applicationId() const;
  void setApplicationId(std::string id);
  // Kept only to sign requests; never sent, logged or traced.
  void setClientKey(std::string key);
  // Read back for the app's own use; never put into a request or a log.
  std::string clientKey() const;
  bool hasClientKey() const;
  std::optional<std::string> baseURL() const;
  void setBaseURL(std::optional<std::string> url);
  std::string apiVersion() const;
  std::string applicationIdField() const;
  std::string apiKeyField() const;
  std::string sessionTokenField() const;
  bool productionMode() const;
  void setProductionMode(bool production);
  double timeoutInterval() const;
  void setTimeoutInterval(double seconds);
  std::shared_ptr<AVSessionUser> currentUser() const;
  void setCurrentUser(std::shared_ptr<AVSessionUser> user);
  // The process's installation record (kept here so there is one).
  std::shared_ptr<AVObject> currentInstallation() const;
  void setCurrentInstallation(std::shared_ptr<AVObject> installation);
  // Applied to new objects that carry no access list of their own.
  std::shared_ptr<AVACL> defaultACL() const;
  void setDefaultACL(std::shared_ptr<AVACL> acl);
  bool currentUserAccessForDefaultACL() const;
  void setCurrentUserAccessForDefaultACL(bool access);
  // Points every later request at `origin` (a new HTTP client is built).
  void useServer(const std::string& origin);
  // Drops the HTTP client so the next request builds one for the current
  // settings (region switches).
  void clearClientImpl();

  // The HTTP client; headers (and so the signature) are refreshed on every
  // access. Null when no usable base URL is known.
  std::shared_ptr<AVHTTPClient> clientImpl();
  // "S,T": S = MD5 of T followed by the client key, T = device time in ms.
  std::string requestSign() const;
  // Test hook: the URL loader the HTTP client uses (null: the shared one).
  void setURLLoader(std::shared_ptr<platform::URLLoader> loader);

  // --- requests --------------------------------------------------------------
  platform::Result<platform::URLRequest> createRequest_path_parameters(
      const std::string& method, const std::string& path, const platform::Value& parameters);
  void goRequest_block(platform::URLRequest request, AVIdResultBlock block);
  void goRequest_saveResult_block(platform::URLRequest request, bool saveResult,
                                  AVIdResultBlock block);

  void getObject_withParameters_block(const std::string& path, const platform::Value& parameters,
                                      AVIdResultBlock block);
  void getObject_withParameters_policy_maxCacheAge_block(const std::string& path,
                                                         const platform::Value& parameters,
                                                         int policy, double maxCacheAge,
                                                         AVIdResultBlock block);
  void getObjectFromNetworkWithPath_withParameters_policy_block(const std::string& path,
                                                                const platform::Value& parameters,
                                                                int policy, AVIdResultBlock block);
  void postObject_withParameters_block(const std::string& path, const platform::Value& parameters,
                                       AVIdResultBlock block);
  void postObject_withParameters_eventually_block(const std::string& path,
                                                  const platform::Value& parameters,
                                                  bool eventually, AVIdResultBlock block);
  void putObject_withParameters_sessionToken_block(const std::string& path,
                                                   const platform::Value& parameters,
                                                   const std::string& sessionToken,
                                                   AVIdResultBlock block);
  void deleteObject_withParameters_block(const std::string& path, const platform::Value& parameters,
                                         AVIdResultBlock block);
  void deleteObject_withParameters_eventually_block(const std::string& path,
                                                    const platform::Value& parameters,
                                                    bool eventually, AVIdResultBlock block);
  void deleteObjects_eventually_block(const std::vector<AVObjectLocation>& objects,
                                      bool eventually, AVIdResultBlock block);
  void postBatchObject_block(const platform::Array& requests, AVIdResultBlock block);
  void postBatchObject_headerMap_eventually_block(const platform::Array& requests,
                                                  const platform::Dictionary& headerMap,
                                                  bool eventually, AVIdResultBlock block);
  void postBatchSaveObject_headerMap_eventually_block(const platform::Array& requests,
                                                      const platform::Dictionary& headerMap,
                                                      bool eventually, AVIdResultBlock block);
  static platform::Dictionary batchMethod_path_body_parameters(const std::string& method,
                                                               const std::string& path,
                                                               const platform::Value& body,
                                                               const platform::Value& parameters);
  static void updateBatchMethod_path_dict(const std::string& method, const std::string& path,
                                          platform::Dictionary& dict);

  void cancelQueryWithPath_parameters(const std::string& path, const platform::Value& parameters);
  std::string absoluteStringFromPath_parameters(const std::string& path,
                                                const platform::Value& parameters);
  void addHeaderMap(const platform::Dictionary& headerMap);

  // --- offline store ----------------------------------------------------------
  // Archives the request; returns the file's path (absent when it could not
  // be written). An existing file is never overwritten.
  std::optional<std::filesystem::path> archiveRequest_block(const platform::URLRequest& request,
                                                            AVIdResultBlock block = {});
  void handleArchivedRequest(const std::filesystem::path& path);
  void handleArchivedRequest_block(const std::filesystem::path& path, AVIdResultBlock block);
  // Sends every stored request, oldest first.
  void handleAllArchivedRequest();

  // --- subclasses, conditional GET -----------------------------------------
  bool addSubclassMapEntry_classObject(const std::optional<std::string>& name,
                                       AVObjectClass objectClass);
  std::optional<AVObjectClass> classFor(const std::string& name) const;
  bool isLastModifyEnabled() const;
  void setIsLastModifyEnabled(bool enabled);
  void clearLastModifyCache();
  std::optional<std::map<std::string, std::string>> lastModify() const;

  std::shared_ptr<platform::DispatchQueue> completionQueue();

  AVPaasClient();

 private:
  void updateHeaders(AVHTTPClient& client);
  // Once per process, when the client starts: removes what killed writes
  // left in the offline store.
  void sweepOfflineStore();
  struct SendOptions {
    // `block` only passes the outcome on to the main thread: it runs there
    // at once (saving a hand-off through the completion queue). Otherwise
    // it runs on the completion queue.
    bool blockOnMain = false;
    // The request repeats one answered 304 whose cached answer was gone.
    bool afterNotModified = false;
  };
  void send(platform::URLRequest request, bool saveResult, AVIdResultBlock block,
            SendOptions options);
  // The HTTP client, made on first use; its headers as they are.
  std::shared_ptr<AVHTTPClient> httpClient();
  void sendRequest(const std::string& method, const std::string& path,
                   const platform::Value& parameters, bool eventually, AVIdResultBlock block);
  void postBatch(const std::string& path, const platform::Array& requests,
                 const platform::Dictionary& headerMap, bool eventually, AVIdResultBlock block);
  void fetchFromNetwork(const std::string& key, const std::string& path,
                        const platform::Value& parameters, bool save, AVIdResultBlock block);

  mutable std::mutex mu_;
  // Guarded by mu_.
  std::string applicationId_;
  std::string clientKey_;
  std::optional<std::string> baseURL_;
  std::string apiVersion_ = "1.1";
  std::string applicationIdField_ = "X-avoscloud-Application-Id";
  std::string apiKeyField_ = "X-avoscloud-Application-Key";
  std::string sessionTokenField_ = "X-avoscloud-Session-Token";
  bool productionMode_ = true;
  double timeoutInterval_ = 10.0;
  std::shared_ptr<AVSessionUser> currentUser_;
  std::shared_ptr<AVObject> currentInstallation_;
  std::shared_ptr<AVACL> defaultACL_;
  bool currentUserAccessForDefaultACL_ = false;
  std::optional<std::map<std::string, AVObjectClass>> subclassTable_;
  std::optional<std::map<std::string, std::string>> lastModify_;
  std::shared_ptr<AVHTTPClient> clientImpl_;
  std::shared_ptr<platform::DispatchQueue> completionQueue_;
  std::shared_ptr<platform::URLLoader> loader_;

  // The running set has a lock of its own: check-add-send and removal hold it.
  std::mutex runningMu_;
  std::set<std::string> runningArchivedRequests_;  // guarded by runningMu_
  // Serialises choosing a free file name and writing it.
  std::mutex archiveMu_;
  // The time in the newest name this client stored (guarded by archiveMu_).
  std::optional<long long> lastArchiveMicros_;
  // The offline store is cleared of interrupted writes once per process.
  std::once_flag storeSwept_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_PAAS_CLIENT_H_
