#include "cloud/http/av_json_request_operation.h"

#include "cloud/http/av_networking.h"
#include "platform/foundation/json.h"
#include "platform/foundation/url.h"
#include "platform/foundation/text.h"
#include "platform/device/app_context.h"

namespace orvik {

namespace {

// One processing queue per app process.
struct ProcessingQueueHolder {
  std::shared_ptr<platform::DispatchQueue> queue =
      platform::DispatchQueue::CreateSerial("avos.networking.json-request.processing");
};

std::shared_ptr<platform::DispatchQueue> ProcessingQueue() {
  return platform::AppContext::Current()->get<ProcessingQueueHolder>()->queue;
}

const std::set<std::string>& JSONTypes() {
  static const std::set<std::string> types{"application/json", "text/json", "text/javascript"};
  return types;
}

}  // namespace

platform::Value AVJSONRemovingNulls(const platform::Value& value) {
  if (const auto* dict = value.dictionaryIf()) {
    platform::Dictionary out;
    for (const auto& [key, v] : *dict) {
      if (!v.isNull()) out.set(key, AVJSONRemovingNulls(v));
    }
    return out;
  }
  if (const auto* array = value.arrayIf()) {
    platform::Array out;
    for (const auto& v : *array) {
      if (!v.isNull()) out.push_back(AVJSONRemovingNulls(v));
    }
    return out;
  }
  return value;
}

AVJSONRequestOperation::AVJSONRequestOperation(platform::URLRequest request)
    : AVHTTPRequestOperation(std::move(request)) {}

bool AVJSONRequestOperation::canProcessRequest(const platform::URLRequest& request) {
  if (auto url = platform::URL::Parse(request.url); url && platform::EndsWith(url->path(), ".json")) {
    return true;
  }
  auto accept = request.header("Accept");
  if (!accept) return false;
  for (const auto& type : JSONTypes()) {
    if (platform::ToLower(*accept).find(type) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::set<std::string>> AVJSONRequestOperation::acceptableContentTypes() const {
  return JSONTypes();
}

void AVJSONRequestOperation::parseOnce() const {
  std::lock_guard lock(jsonMu_);
  if (parsed_) return;
  parsed_ = true;
  if (!isFinished()) {
    // Parsing before the end would fix a partial answer forever.
    parsed_ = false;
    return;
  }
  platform::Data data = responseData();
  if (data.empty()) return;
  std::string text = responseString();
  if (text == " ") return;
  auto parsed = platform::ParseJSON(text);
  if (!parsed) {
    jsonError_ = parsed.error();
    return;
  }
  if (!(readingOptions_ & AVJSONReadingAllowFragments) && !parsed->isDictionary() &&
      !parsed->isArray()) {
    jsonError_ = platform::Error::WithMessage(
        platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError,
        "JSON text did not start with array or object and option to allow fragments not set.");
    return;
  }
  json_ = parsed->isDictionary() ? AVJSONRemovingNulls(*parsed) : std::move(parsed).value();
}

platform::Value AVJSONRequestOperation::responseJSON() const {
  parseOnce();
  std::lock_guard lock(jsonMu_);
  return json_;
}

std::optional<platform::Error> AVJSONRequestOperation::JSONError() const {
  parseOnce();
  std::lock_guard lock(jsonMu_);
  return jsonError_;
}

std::optional<platform::Error> AVJSONRequestOperation::error() const {
  if (auto base = AVHTTPRequestOperation::error()) return base;
  return JSONError();
}

void AVJSONRequestOperation::setCompletionBlockWithSuccess_failure(AVHTTPSuccessBlock success,
                                                                   AVHTTPFailureBlock failure) {
  auto self = std::static_pointer_cast<AVJSONRequestOperation>(shared_from_this());
  setCompletionBlock([self, success = std::move(success), failure = std::move(failure)] {
    auto work = self->takeMainLoopWork();
    if (auto error = self->AVHTTPRequestOperation::error()) {
      if (failure) {
        self->failureCallbackQueue()->async([self, failure, e = *error, work] { failure(self, e); });
      }
      return;
    }
    ProcessingQueue()->async([self, success, failure, work] {
      platform::Value json = self->responseJSON();
      if (auto jsonError = self->JSONError()) {
        if (failure) {
          self->failureCallbackQueue()->async(
              [self, failure, e = *jsonError, work] { failure(self, e); });
        }
      } else if (success) {
        self->successCallbackQueue()->async(
            [self, success, json = std::move(json), work] { success(self, json); });
      }
    });
  });
}

}  // namespace orvik
