// Uploads batches of the Tencent usage reporting (`MTA4QCDispatcher`): one
// POST of the packed and enciphered batch (mta4qc_upload_coding.h) to the
// statistics endpoint, "Connection: keep-alive", "Content-Type: json", a
// time-out of 10 seconds, sent synchronously, one upload at a time as on a
// serial queue of the dispatcher's own (like a synchronous dispatch to one,
// on the caller's thread, which waits for the answer anyway). A status of 200
// is success; an enciphered JSON object in the answer is the service's
// online configuration.
#ifndef ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_DISPATCHER_H_
#define ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_DISPATCHER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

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

  // Sends the batch and calls `callback` with the outcome, in the dispatcher's
  // serial order; returns after the callback. Not from within a callback.
  void send_callback(const std::vector<std::string>& eventTexts, const Callback& callback);
  Outcome send(const std::vector<std::string>& eventTexts);

 private:
  Outcome sendNow(const std::vector<std::string>& eventTexts) const;

  // Constant after construction.
  const std::string url_;
  const platform::Data key_;
  // The dispatcher's serial order: held for the whole of each upload.
  std::mutex serial_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_DISPATCHER_H_
