// Uploads batches of the Tencent usage reporting (`MTA4QCDispatcher`): one
// POST of the packed and enciphered batch (mta4qc_upload_coding.h) to the
// statistics endpoint, "Connection: keep-alive", "Content-Type: json", a
// time-out of 10 seconds, sent synchronously on the dispatcher's own serial
// queue. A status of 200 is success; an enciphered JSON object in the answer
// is the service's online configuration.
#ifndef ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_DISPATCHER_H_
#define ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_DISPATCHER_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {
class DispatchQueue;
}

namespace orvik::qq {

class MTA4QCDispatcher {
 public:
  static constexpr double kTimeoutSeconds = 10;

  struct Outcome {
    bool success = false;
    int statusCode = 0;  // 0 when no answer came
    std::optional<platform::Error> error;
    // The answer's configuration, when it carried one.
    std::optional<platform::Dictionary> configuration;
    std::string contentEncoding;  // of the body sent
    size_t bodyBytes = 0;         // of the body sent
  };
  using Callback = std::function<void(const Outcome&)>;

  // `url` is the endpoint's address, `key` the RC4 key.
  MTA4QCDispatcher(std::string url, platform::Data key);
  ~MTA4QCDispatcher();
  MTA4QCDispatcher(const MTA4QCDispatcher&) = delete;
  MTA4QCDispatcher& operator=(const MTA4QCDispatcher&) = delete;

  // Sends the batch and calls `callback` on the dispatcher's queue with the
  // outcome; returns after the callback. Any thread but the dispatcher's own.
  void send_callback(const std::vector<std::string>& eventTexts, const Callback& callback);
  Outcome send(const std::vector<std::string>& eventTexts);

 private:
  Outcome sendNow(const std::vector<std::string>& eventTexts) const;

  // Constant after construction.
  const std::string url_;
  const platform::Data key_;
  std::shared_ptr<platform::DispatchQueue> queue_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_DISPATCHER_H_
