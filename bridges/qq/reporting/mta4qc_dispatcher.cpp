/*
 * Sends a batch of event texts to one endpoint and turns the HTTP answer into an Outcome. Both
 * send and send_callback run sendNow synchronously on the dispatcher's serial queue, so uploads
 * never overlap and the caller blocks until the answer comes or the time-out ends. sendNow encodes
 * the batch with the key, POSTs it through the shared URL loader and waits on a semaphore for the
 * completion handler. Only a 200 answer is decoded into a configuration.
 */
#include "bridges/qq/reporting/mta4qc_dispatcher.h"

#include "bridges/qq/reporting/mta4qc_upload_coding.h"
#include "platform/net/url_loader.h"
#include "platform/runtime/dispatch_queue.h"

namespace orvik::qq {

MTA4QCDispatcher::MTA4QCDispatcher(std::string url, platform::Data key)
    : url_(std::move(url)), key_(std::move(key)), queue_(platform::DispatchQueue::CreateSerial("MTA4QCDispatcher")) {}

MTA4QCDispatcher::~MTA4QCDispatcher() = default;

void MTA4QCDispatcher::send_callback(const std::vector<std::string>& eventTexts, const Callback& callback) {
  queue_->sync([&] {
    const Outcome outcome = sendNow(eventTexts);
    if (callback) callback(outcome);
  });
}

MTA4QCDispatcher::Outcome MTA4QCDispatcher::send(const std::vector<std::string>& eventTexts) {
  Outcome result;
  // The callback runs before send_callback returns, so it can write into the local result by
  // reference.
  send_callback(eventTexts, [&result](const Outcome& outcome) { result = outcome; });
  return result;
}

MTA4QCDispatcher::Outcome MTA4QCDispatcher::sendNow(const std::vector<std::string>& eventTexts) const {
  Outcome outcome;
  const MTA4QCUploadBody packed =
      MTA4QCUploadCoding::encode(MTA4QCUploadCoding::batchText(eventTexts), key_);
  // The sent encoding and size are recorded before the request, so they are reported even when the
  // send fails.
  outcome.contentEncoding = packed.contentEncoding;
  outcome.bodyBytes = packed.body.size();

  platform::URLRequest request{.url = url_, .method = "POST"};
  request.headers.set("Connection", "keep-alive");
  request.headers.set("Content-Type", "json");
  request.headers.set("Content-Encoding", packed.contentEncoding);
  // The answer's coding is the reporting's own business: the loader must
  // hand it over as it came instead of trying to decode "rc4".
  request.headers.set("Accept-Encoding", "rc4");
  request.body = packed.body;
  request.timeoutInterval = kTimeoutSeconds;
  request.cachePolicy = platform::URLRequestCachePolicy::kReloadIgnoringCacheData;
  request.shouldHandleCookies = false;

  // Synchronous, as the service expects it: this queue waits for the answer. The
  // load's own time-out ends it; the wall bound only guards against a loader
  // that never completes.
  struct Wait {
    platform::DispatchSemaphore done;
    std::optional<platform::Result<platform::URLLoadResult>> result;
  };
  // The wait state is shared with the completion handler, which keeps it alive for as long as it
  // holds it.
  auto wait = std::make_shared<Wait>();
  auto handle = platform::URLLoader::shared()->load(std::move(request),
                                                    [wait](platform::Result<platform::URLLoadResult> result) {
                                                      wait->result.emplace(std::move(result));
                                                      wait->done.signal();
                                                    });
  // The bound is 10 + 20 = 30 seconds. After it the load is cancelled and the wait repeats without
  // a limit, so result is read only after the handler has written it.
  if (!wait->done.wait(kTimeoutSeconds + 20)) {
    if (handle) handle->cancel();
    wait->done.wait();
  }
  // With no result or a failed load, success stays false and statusCode stays 0; the loader's
  // error is passed on when there is one.
  if (!wait->result || !wait->result->ok()) {
    if (wait->result) outcome.error = wait->result->error();
    return outcome;
  }
  const platform::URLLoadResult& answer = **wait->result;
  outcome.statusCode = answer.response.statusCode;
  outcome.success = answer.response.statusCode == 200;
  if (outcome.success) {
    // An answer without a Content-Encoding header reaches decodeAnswer as an empty string.
    const std::string coding = answer.response.headers.get("Content-Encoding").value_or("");
    outcome.configuration = MTA4QCUploadCoding::decodeAnswer(answer.body, coding, key_);
  }
  return outcome;
}

}  // namespace orvik::qq
