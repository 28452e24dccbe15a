// Turns server JSON and transport errors into errors of the cloud domain.
#ifndef ORVIK_CLOUD_AV_ERROR_UTILS_H_
#define ORVIK_CLOUD_AV_ERROR_UTILS_H_

#include <optional>
#include <string>

#include "cloud/av_constants.h"
#include "platform/foundation/error.h"

namespace orvik {

class AVErrorUtils {
 public:
  // User-info "code", "error" and the localized description.
  static platform::Error errorWithCode_errorText(int64_t code, const std::string& text);
  // Code 1 without user-info: an answer without JSON.
  static platform::Error internalServerError();
  // Code 120 without user-info.
  static platform::Error cacheMissError();

  // Null → code 1; an error dictionary → that error; another dictionary →
  // its first value that is an error dictionary; an array → its first
  // element that yields an error; anything else → none.
  static std::optional<platform::Error> errorFromJSON(const platform::Value& json);
  // The server's JSON error in the failing answer's body when it has a
  // "code" (keeping the answer's URL and status under the HTTP layer's
  // failing-response key); otherwise the transport error unchanged.
  static platform::Error errorFromAVError(const platform::Error& error);
  // The HTTP status of the answer an error came from, when it came from one
  // that was not a success.
  static std::optional<int> HTTPStatusFromError(const platform::Error& error);
  // True when the server refused the request itself, so that sending it
  // again cannot succeed: a cloud error in a 4xx answer (but 408 and 429,
  // which ask to come back later), or in a successful answer's JSON, other
  // than code 1 and the 5xx codes. Everything else (no connection, time-outs,
  // refused redirects, 5xx answers, answers that are not the cloud's JSON)
  // is trouble on the way that may pass.
  static bool isRefusal(const platform::Error& error);
  static std::optional<std::string> errorTextFromError(const platform::Error& error);
  static platform::Error _errorFromDictionary(const platform::Dictionary& dictionary);
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_ERROR_UTILS_H_
