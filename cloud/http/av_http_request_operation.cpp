/*
 * Finishes an HTTP request by judging its answer. error() picks the transport error first, then a
 * cancel error, then a status error, then a content-type error.
 * setCompletionBlockWithSuccess_failure hands the outcome to at most one caller block on that
 * block's callback queue. Subclasses override acceptableContentTypes or isAcceptableStatusCode to
 * change what counts as failure. A WorkScope on the main run loop, taken by holdMainLoopWork
 * before queuing, travels into the dispatched block and is held until that block is released.
 */
#include "cloud/http/av_http_request_operation.h"

#include "cloud/http/av_networking.h"
#include "platform/foundation/text.h"

namespace orvik {

AVHTTPRequestOperation::AVHTTPRequestOperation(platform::URLRequest request)
    : AVURLConnectionOperation(std::move(request)) {}

// Returning true makes the plain operation the fallback for any request.
bool AVHTTPRequestOperation::canProcessRequest(const platform::URLRequest&) { return true; }

bool AVHTTPRequestOperation::isAcceptableStatusCode(int status) const {
  return status >= 200 && status <= 299;
}

std::optional<std::set<std::string>> AVHTTPRequestOperation::acceptableContentTypes() const {
  return std::nullopt;
}

bool AVHTTPRequestOperation::hasAcceptableStatusCode() const {
  auto r = response();
  // Without an answer there is nothing to refuse (the transport error rules).
  return !r || isAcceptableStatusCode(r->statusCode);
}

bool AVHTTPRequestOperation::hasAcceptableContentType() const {
  auto r = response();
  auto types = acceptableContentTypes();
  if (!r || !types) return true;
  // An empty answer has no content to judge.
  if (responseDataSize() == 0) return true;
  auto type = r->mimeType();
  // A response without a MIME type fails any content-type restriction.
  return type && types->contains(*type);
}

platform::Error AVHTTPRequestOperation::makeError(int64_t code,
                                                  const std::string& description) const {
  platform::Dictionary info;
  auto req = request();
  info.set(AVNetworkingOperationFailingURLRequestErrorKey,
           platform::Dictionary{{"url", req.url}, {"method", req.method}});
  if (auto r = response()) {
    info.set(AVNetworkingOperationFailingURLResponseErrorKey,
             platform::Dictionary{{"url", r->url}, {"statusCode", r->statusCode}});
  }
  info.set(platform::kLocalizedDescriptionKey, description);
  info.set(AVLocalizedRecoverySuggestionErrorKey, responseString());
  info.set(platform::kURLErrorFailingURLStringErrorKey, req.url);
  return platform::Error(AVNetworkingErrorDomain, code, std::move(info));
}

std::optional<platform::Error> AVHTTPRequestOperation::error() const {
  if (auto transport = transportError()) return transport;
  auto r = response();
  // With no response and no transport error, a cancelled operation reports the cancel error;
  // otherwise no answer was produced and there is no error.
  if (!r) {
    if (isCancelled()) {
      return platform::MakeURLError(platform::kURLErrorCancelled, request().url);
    }
    return std::nullopt;
  }
  // Status is judged before content type: a 404 gives "Expected status code in (200-299), got 404"
  // whatever its body.
  if (!isAcceptableStatusCode(r->statusCode)) {
    return makeError(platform::kURLErrorBadServerResponse,
                     "Expected status code in (200-299), got " + std::to_string(r->statusCode));
  }
  // An empty answer has no content to judge.
  auto types = acceptableContentTypes();
  if (!types || responseDataSize() == 0) return std::nullopt;
  auto type = r->mimeType();
  if (type && types->contains(*type)) return std::nullopt;
  std::string expected;
  // The set is ordered, so types are listed sorted: {"text/json", "application/json"} prints as
  // "application/json, text/json".
  for (const auto& t : *types) {
    expected += expected.empty() ? "" : ", ";
    expected += t;
  }
  return makeError(-1016, "Expected content type {(" + expected + ")}, got " +
                              type.value_or("(none)"));
}

void AVHTTPRequestOperation::setSuccessCallbackQueue(
    std::shared_ptr<platform::DispatchQueue> queue) {
  std::lock_guard lock(queueMu_);
  successQueue_ = std::move(queue);
}

void AVHTTPRequestOperation::setFailureCallbackQueue(
    std::shared_ptr<platform::DispatchQueue> queue) {
  std::lock_guard lock(queueMu_);
  failureQueue_ = std::move(queue);
}

std::shared_ptr<platform::DispatchQueue> AVHTTPRequestOperation::successCallbackQueue() const {
  std::lock_guard lock(queueMu_);
  // An unset queue falls back to the main queue when it is read.
  return successQueue_ ? successQueue_ : platform::DispatchQueue::main();
}

std::shared_ptr<platform::DispatchQueue> AVHTTPRequestOperation::failureCallbackQueue() const {
  std::lock_guard lock(queueMu_);
  return failureQueue_ ? failureQueue_ : platform::DispatchQueue::main();
}

void AVHTTPRequestOperation::setCompletionBlockWithSuccess_failure(AVHTTPSuccessBlock success,
                                                                   AVHTTPFailureBlock failure) {
  // shared_from_this needs the operation to be owned by a shared_ptr already, as the client's
  // make_shared ensures before it calls this.
  auto self = std::static_pointer_cast<AVHTTPRequestOperation>(shared_from_this());
  setCompletionBlock([self, success = std::move(success), failure = std::move(failure)] {
    // Each captured copy of work keeps the main loop counting until the dispatched block is
    // destroyed. When no block exists for the outcome, the work ends with this completion block.
    auto work = self->takeMainLoopWork();
    if (auto error = self->error()) {
      if (failure) {
        self->failureCallbackQueue()->async(
            [self, failure, e = *error, work] { failure(self, e); });
      }
    } else if (success) {
      self->successCallbackQueue()->async(
          [self, success, work] { success(self, platform::Value(self->responseData())); });
    }
  });
}

void AVHTTPRequestOperation::holdMainLoopWork() {
  std::lock_guard lock(queueMu_);
  // Repeated calls keep the first scope, so holding twice counts once.
  if (!work_) work_ = std::make_shared<platform::WorkScope>(platform::RunLoop::main());
}

std::shared_ptr<platform::WorkScope> AVHTTPRequestOperation::takeMainLoopWork() {
  std::lock_guard lock(queueMu_);
  // Moving out leaves work_ null, so a second take yields null.
  return std::move(work_);
}

}  // namespace orvik
