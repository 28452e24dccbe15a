// Turns server JSON and transport errors into errors of the cloud domain.
#ifndef ORVIK_CLOUD_AV_ERROR_UTILS_H_
#define ORVIK_CLOUD_AV_ERROR_UTILS_H_

#include <optional>
#include <string>

#include "cloud/av_constants.h"
#include "platform/foundation/error.h"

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
  // "code"; otherwise the transport error unchanged.
  static platform::Error errorFromAVError(const platform::Error& error);
  static std::optional<std::string> errorTextFromError(const platform::Error& error);
  static platform::Error _errorFromDictionary(const platform::Dictionary& dictionary);
};

#endif  // ORVIK_CLOUD_AV_ERROR_UTILS_H_
