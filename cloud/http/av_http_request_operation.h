// An HTTP request operation that judges the answer: a status outside the
// acceptable codes (-1011) or a content type outside the acceptable types
// (-1016) is an error of the networking domain carrying the body text, so
// callers can still read a server's explanation.
#ifndef ORVIK_CLOUD_HTTP_AV_HTTP_REQUEST_OPERATION_H_
#define ORVIK_CLOUD_HTTP_AV_HTTP_REQUEST_OPERATION_H_

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "cloud/http/av_url_connection_operation.h"
#include "platform/runtime/dispatch_queue.h"

namespace orvik {

class AVHTTPRequestOperation;

using AVHTTPSuccessBlock =
    std::function<void(const std::shared_ptr<AVHTTPRequestOperation>&, const platform::Value&)>;
using AVHTTPFailureBlock =
    std::function<void(const std::shared_ptr<AVHTTPRequestOperation>&, const platform::Error&)>;

class AVHTTPRequestOperation : public AVURLConnectionOperation {
 public:
  explicit AVHTTPRequestOperation(platform::URLRequest request);

  // The plain operation takes any request.
  static bool canProcessRequest(const platform::URLRequest& request);

  // 200 to 299.
  virtual bool isAcceptableStatusCode(int status) const;
  // Absent: any content type is acceptable.
  virtual std::optional<std::set<std::string>> acceptableContentTypes() const;
  bool hasAcceptableStatusCode() const;
  bool hasAcceptableContentType() const;

  // The transport error, else the status or content-type error, else none.
  virtual std::optional<platform::Error> error() const;

  // Null means the main queue.
  void setSuccessCallbackQueue(std::shared_ptr<platform::DispatchQueue> queue);
  void setFailureCallbackQueue(std::shared_ptr<platform::DispatchQueue> queue);
  std::shared_ptr<platform::DispatchQueue> successCallbackQueue() const;
  std::shared_ptr<platform::DispatchQueue> failureCallbackQueue() const;

  // Success receives the body as data; failure the error. Exactly one of
  // them runs once the operation finished (a cancelled operation fails with
  // the cancel error; callers that must stay silent check isCancelled()).
  virtual void setCompletionBlockWithSuccess_failure(AVHTTPSuccessBlock success,
                                                     AVHTTPFailureBlock failure);

  // Counts the operation as outstanding work of the main run loop until its
  // success or failure block has returned, so a manual-clock run waits for
  // the answer instead of moving device time past it.
  void holdMainLoopWork();

 protected:
  // Gives up the held work once the caller's block has run.
  std::shared_ptr<platform::WorkScope> takeMainLoopWork();

  // The networking-domain error with the user-info every error of this layer
  // carries.
  platform::Error makeError(int64_t code, const std::string& description) const;

 private:
  mutable std::mutex queueMu_;
  std::shared_ptr<platform::DispatchQueue> successQueue_;  // guarded by queueMu_
  std::shared_ptr<platform::DispatchQueue> failureQueue_;  // guarded by queueMu_
  std::shared_ptr<platform::WorkScope> work_;              // guarded by queueMu_
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_HTTP_AV_HTTP_REQUEST_OPERATION_H_
