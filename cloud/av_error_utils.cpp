/*
 * Builds cloud-domain errors from server JSON and from failed HTTP answers. BodyJSON parses the
 * body text that the HTTP layer stores under the recovery-suggestion key. FromJSON then searches
 * the parsed value for the first dictionary that has "code" or "error", and _errorFromDictionary
 * turns that dictionary into an error. errorFromAVError combines the two steps and carries the
 * failing response along, so that HTTPStatusFromError and isRefusal can still read the status.
 */
#include "cloud/av_error_utils.h"

#include "cloud/av_logger.h"
#include "cloud/http/av_networking.h"
#include "platform/foundation/json.h"

namespace orvik {

namespace {

// A dictionary that has either key counts as an error dictionary, so {"error": "text"} alone
// qualifies and gets code 0.
bool IsErrorDictionary(const platform::Dictionary& d) {
  return d.contains("code") || d.contains("error");
}

// Returns none when the body text is missing, empty or not valid JSON.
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
    // Only one level of nesting is searched, and the first match in the dictionary's iteration
    // order wins.
    for (const auto& [key, value] : *d) {
      if (const auto* inner = value.dictionaryIf(); inner && IsErrorDictionary(*inner)) {
        return AVErrorUtils::_errorFromDictionary(*inner);
      }
    }
    return std::nullopt;
  }
  if (const auto* a = json.arrayIf()) {
    // Array elements are searched recursively. In [{"success": {"objectId": "a"}}, {"error":
    // {"code": 137, "error": "x"}}], the first element yields nothing and the second gives code
    // 137.
    for (const auto& element : *a) {
      // A null element says nothing about failure.
      if (element.isNull()) continue;
      if (auto e = FromJSON(element)) return e;
    }
  }
  return std::nullopt;
}

}  // namespace

// The code and text go both into user-info and into the localized description that errorFromJSON
// logs.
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
  // Every error found is logged before it is returned.
  if (error) AVLogError("error: " + error->localizedDescription());
  return error;
}

platform::Error AVErrorUtils::_errorFromDictionary(const platform::Dictionary& d) {
  // A batch answer wraps the error: {"error": {"code": n, "error": "text"}}.
  if (const auto* inner = d.get("error").dictionaryIf(); inner && IsErrorDictionary(*inner)) {
    return _errorFromDictionary(*inner);
  }
  // A missing code becomes 0, and missing text becomes a fixed placeholder.
  int64_t code = d.get("code").toInteger().value_or(0);
  std::string text = d.get("error").toString().value_or("Error Infomation Unknown");
  return errorWithCode_errorText(code, text);
}

platform::Error AVErrorUtils::errorFromAVError(const platform::Error& error) {
  auto json = BodyJSON(error);
  // A body without "code" leaves the transport error unchanged, even when the body holds an
  // "error" field.
  if (json && json->isDictionary() && json->asDictionary().contains("code")) {
    if (auto e = errorFromJSON(*json)) {
      // The status tells a refusal from trouble on the way (isRefusal).
      if (const auto* response =
              error.userInfo().find(AVNetworkingOperationFailingURLResponseErrorKey)) {
        e->userInfo().set(AVNetworkingOperationFailingURLResponseErrorKey, *response);
      }
      return *e;
    }
  }
  return error;
}

std::optional<int> AVErrorUtils::HTTPStatusFromError(const platform::Error& error) {
  const auto* response = error.userInfo().find(AVNetworkingOperationFailingURLResponseErrorKey);
  if (!response) return std::nullopt;
  auto status = (*response)["statusCode"].toInteger();
  if (!status) return std::nullopt;
  return static_cast<int>(*status);
}

bool AVErrorUtils::isRefusal(const platform::Error& error) {
  if (error.domain() != kAVErrorDomain) return false;
  // Code 1 and codes from 500 to 599 count as server trouble whatever the HTTP status is.
  if (error.code() == kAVErrorInternalServer || (error.code() >= 500 && error.code() < 600)) {
    return false;
  }
  auto status = HTTPStatusFromError(error);
  if (!status) return true;  // the server's error inside a successful answer
  // Examples: code 101 with status 404 is a refusal; status 429 or 408 is not; status 502 is not.
  return *status >= 400 && *status < 500 && *status != 408 && *status != 429;
}

std::optional<std::string> AVErrorUtils::errorTextFromError(const platform::Error& error) {
  auto json = BodyJSON(error);
  if (!json) return std::nullopt;
  return (*json)["error"].toString();
}

}  // namespace orvik
