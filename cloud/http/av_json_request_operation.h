// An HTTP request operation whose answer is JSON: only the JSON content types
// are acceptable, the body is parsed once after the operation finished, and
// null values are removed from a dictionary answer so callers never meet
// them.
#ifndef ORVIK_CLOUD_HTTP_AV_JSON_REQUEST_OPERATION_H_
#define ORVIK_CLOUD_HTTP_AV_JSON_REQUEST_OPERATION_H_

#include <atomic>

#include "cloud/http/av_http_request_operation.h"

namespace orvik {

class AVJSONRequestOperation : public AVHTTPRequestOperation {
 public:
  // Answers up to this size are parsed on the thread where they arrive;
  // longer ones on a private processing queue.
  static constexpr size_t kParseWhereItArrivesBytes = 16 * 1024;

  explicit AVJSONRequestOperation(platform::URLRequest request);

  // Requests for a ".json" path or whose Accept names a JSON type.
  static bool canProcessRequest(const platform::URLRequest& request);

  std::optional<std::set<std::string>> acceptableContentTypes() const override;

  // The parsed answer; null for an empty body or a single space, and null
  // with JSONError() set when the body is not JSON.
  platform::Value responseJSON() const;
  std::optional<platform::Error> JSONError() const;
  int JSONReadingOptions() const { return readingOptions_; }
  void setJSONReadingOptions(int options) { readingOptions_ = options; }

  // The JSON error counts as the operation's error once parsed.
  std::optional<platform::Error> error() const override;

  // Success receives the parsed JSON (null when there is none).
  void setCompletionBlockWithSuccess_failure(AVHTTPSuccessBlock success,
                                             AVHTTPFailureBlock failure) override;

 private:
  void parseOnce() const;

  std::atomic<int> readingOptions_{0};
  mutable std::mutex jsonMu_;
  // Guarded by jsonMu_.
  mutable bool parsed_ = false;
  mutable platform::Value json_;
  mutable std::optional<platform::Error> jsonError_;
};

// A copy of `value` without null values: dictionaries lose null entries and
// arrays null elements, at every depth.
platform::Value AVJSONRemovingNulls(const platform::Value& value);
// The same, in place.
void AVJSONRemoveNulls(platform::Value& value);

}  // namespace orvik

#endif  // ORVIK_CLOUD_HTTP_AV_JSON_REQUEST_OPERATION_H_
