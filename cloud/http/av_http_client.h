// The HTTP client under the cloud REST client: a base URL, default headers,
// request building in three parameter encodings, an operation queue whose
// width is the number of requests in flight, cancelling by method and path,
// and reachability of the base URL's host from the device's network state.
#ifndef ORVIK_CLOUD_HTTP_AV_HTTP_CLIENT_H_
#define ORVIK_CLOUD_HTTP_AV_HTTP_CLIENT_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/http/av_http_request_operation.h"
#include "cloud/http/av_networking.h"
#include "platform/device/reachability.h"
#include "platform/foundation/error.h"
#include "platform/net/url_request.h"
#include "platform/runtime/operation_queue.h"

namespace orvik {

// An operation class the client may pick for a request.
struct AVHTTPOperationClass {
  std::string name;
  std::function<bool(const platform::URLRequest&)> canProcessRequest;
  std::function<std::shared_ptr<AVHTTPRequestOperation>(platform::URLRequest)> create;
};

// The JSON operation as an operation class.
AVHTTPOperationClass AVJSONRequestOperationClass();

class AVHTTPClient : public std::enable_shared_from_this<AVHTTPClient> {
 public:
  using ReachabilityBlock = std::function<void(AVNetworkReachabilityStatus)>;

  // A "/" is appended when the URL's path does not end with one. Returns
  // null for text that is not an absolute http(s) URL. Reachability
  // monitoring of the host starts at once when a device exists.
  static std::shared_ptr<AVHTTPClient> clientWithBaseURL(const std::string& url);
  ~AVHTTPClient();
  AVHTTPClient(const AVHTTPClient&) = delete;
  AVHTTPClient& operator=(const AVHTTPClient&) = delete;

  const std::string& baseURL() const { return baseURL_; }
  const std::string& stringEncoding() const { return stringEncoding_; }
  AVHTTPClientParameterEncoding parameterEncoding() const;
  void setParameterEncoding(AVHTTPClientParameterEncoding encoding);

  // Newest first when picking an operation for a request.
  void registerHTTPOperationClass(AVHTTPOperationClass operationClass);
  std::vector<std::string> registeredHTTPOperationClassNames() const;

  // An absent value removes the header.
  void setDefaultHeader_value(const std::string& header, std::optional<std::string> value);
  // Several at once, under one lock.
  void setDefaultHeaders(std::vector<std::pair<std::string, std::string>> headers);
  std::optional<std::string> defaultValueForHeader(const std::string& header) const;
  platform::HTTPHeaders defaultHeaders() const;
  void setAuthorizationHeaderWithUsername_password(const std::string& username,
                                                   const std::string& password);
  void setAuthorizationHeaderWithToken(const std::string& token);
  void clearAuthorizationHeader();

  // `parameters`: a dictionary, or null for none. Fails for a path that does
  // not make a URL with the base, and for parameters the chosen encoding
  // cannot serialise.
  platform::Result<platform::URLRequest> requestWithMethod_path_parameters(
      const std::string& method, const std::string& path, const platform::Value& parameters);
  // The absolute URL a path resolves to ("" when it makes none).
  std::string absoluteURLForPath(const std::string& path) const;

  std::shared_ptr<AVHTTPRequestOperation> HTTPRequestOperationWithRequest_success_failure(
      platform::URLRequest request, AVHTTPSuccessBlock success, AVHTTPFailureBlock failure);
  void enqueueHTTPRequestOperation(const std::shared_ptr<AVHTTPRequestOperation>& operation);

  // Cancels every queued or running operation whose method matches (any when
  // empty) and whose URL path is the one `path` resolves to.
  void cancelAllHTTPOperationsWithMethod_path(const std::string& method, const std::string& path);
  // Same, comparing whole absolute URLs, query included.
  void cancelAllHTTPOperationsWithMethod_absolutePath(const std::string& method,
                                                      const std::string& absolutePath);

  platform::OperationQueue& operationQueue() { return queue_; }
  AVNetworkReachabilityStatus networkReachabilityStatus() const;
  // Called on the main run loop with each new status.
  void setReachabilityStatusChangeBlock(ReachabilityBlock block);

  // The URL loader operations use; null (the default) means the shared one.
  void setURLLoader(std::shared_ptr<platform::URLLoader> loader);

 private:
  explicit AVHTTPClient(std::string baseURL);
  void startMonitoringNetworkReachability();
  void reachabilityChanged(AVNetworkReachabilityStatus status);

  const std::string baseURL_;
  const std::string stringEncoding_ = "utf-8";
  platform::OperationQueue queue_;

  mutable std::mutex mu_;
  // Guarded by mu_.
  AVHTTPClientParameterEncoding parameterEncoding_ = AVFormURLParameterEncoding;
  std::vector<AVHTTPOperationClass> operationClasses_;
  platform::HTTPHeaders defaultHeaders_;
  AVNetworkReachabilityStatus reachabilityStatus_ = AVNetworkReachabilityStatusUnknown;
  std::shared_ptr<ReachabilityBlock> reachabilityBlock_;
  std::shared_ptr<platform::URLLoader> loader_;
  std::shared_ptr<platform::Device> device_;  // kept alive for reachability_
  std::unique_ptr<platform::Reachability> reachability_;
  // Lets reachability callbacks that outlive the client do nothing.
  std::shared_ptr<std::weak_ptr<AVHTTPClient>> self_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_HTTP_AV_HTTP_CLIENT_H_
