#include "cloud/av_error_utils.h"

#include "cloud/av_logger.h"
#include "cloud/http/av_networking.h"
#include "platform/foundation/json.h"

namespace {

bool IsErrorDictionary(const platform::Dictionary& d) {
  return d.contains("code") || d.contains("error");
}

std::optional<platform::Value> BodyJSON(const platform::Error& error) {
  auto text = error.userInfo().get(AVLocalizedRecoverySuggestionErrorKey).toString();
  if (!text || text->empty()) return std::nullopt;
  auto parsed = platform::ParseJSON(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

std::optional<platform::Error> FromJSON(const platform::Value& json) {
  if (json.isNull()) return AVErrorUtils::internalServerError();
  if (const auto* d = json.dictionaryIf()) {
    if (IsErrorDictionary(*d)) return AVErrorUtils::_errorFromDictionary(*d);
    for (const auto& [key, value] : *d) {
      if (const auto* inner = value.dictionaryIf(); inner && IsErrorDictionary(*inner)) {
        return AVErrorUtils::_errorFromDictionary(*inner);
      }
    }
    return std::nullopt;
  }
  if (const auto* a = json.arrayIf()) {
    for (const auto& element : *a) {
      // A null element says nothing about failure.
      if (element.isNull()) continue;
      if (auto e = FromJSON(element)) return e;
    }
  }
  return std::nullopt;
}

}  // namespace

platform::Error AVErrorUtils::errorWithCode_errorText(int64_t code, const std::string& text) {
  return platform::Error(kAVErrorDomain, code,
                         platform::Dictionary{{"code", code},
                                              {"error", text},
                                              {platform::kLocalizedDescriptionKey, text}});
}

platform::Error AVErrorUtils::internalServerError() {
  return platform::Error(kAVErrorDomain, kAVErrorInternalServer);
}

platform::Error AVErrorUtils::cacheMissError() {
  return platform::Error(kAVErrorDomain, kAVErrorCacheMiss);
}

std::optional<platform::Error> AVErrorUtils::errorFromJSON(const platform::Value& json) {
  auto error = FromJSON(json);
  if (error) AVLogError("error: " + error->localizedDescription());
  return error;
}

platform::Error AVErrorUtils::_errorFromDictionary(const platform::Dictionary& d) {
  // A batch answer wraps the error: {"error": {"code": n, "error": "text"}}.
  if (const auto* inner = d.get("error").dictionaryIf(); inner && IsErrorDictionary(*inner)) {
    return _errorFromDictionary(*inner);
  }
  int64_t code = d.get("code").toInteger().value_or(0);
  std::string text = d.get("error").toString().value_or("Error Infomation Unknown");
  return errorWithCode_errorText(code, text);
}

platform::Error AVErrorUtils::errorFromAVError(const platform::Error& error) {
  auto json = BodyJSON(error);
  if (json && json->isDictionary() && json->asDictionary().contains("code")) {
    if (auto e = errorFromJSON(*json)) return *e;
  }
  return error;
}

std::optional<std::string> AVErrorUtils::errorTextFromError(const platform::Error& error) {
  auto json = BodyJSON(error);
  if (!json) return std::nullopt;
  return (*json)["error"].toString();
}
