/*
 * Runs HTTP requests whose answers are JSON and turns the finished body into a platform::Value.
 * canProcessRequest picks requests by URL path or Accept header. After the operation has finished,
 * the first call to responseJSON, JSONError or error parses the body under jsonMu_ and caches
 * either the value or the error, so later calls only read the cache. The completion block checks
 * the HTTP layer's error first. It then parses either on the thread where the answer arrived or on
 * a serial processing queue, and posts the result to the success or failure callback queue.
 */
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
  // Serial, so large answers are parsed one at a time, in the order they were queued.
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

// Nulls are collected first and erased after the loop, because erasing while iterating the
// dictionary would invalidate the loop. Arrays drop their nulls before recursing, so [1, null,
// {"a": null}] becomes [1, {}].
void AVJSONRemoveNulls(platform::Value& value) {
  if (auto* dict = value.dictionaryIf()) {
    std::vector<std::string> nulls;
    for (auto& [key, v] : *dict) {
      if (v.isNull()) {
        nulls.push_back(key);
      } else {
        AVJSONRemoveNulls(v);
      }
    }
    for (const auto& key : nulls) dict->erase(key);
  } else if (auto* array = value.arrayIf()) {
    std::erase_if(*array, [](const platform::Value& v) { return v.isNull(); });
    for (auto& v : *array) AVJSONRemoveNulls(v);
  }
}

platform::Value AVJSONRemovingNulls(const platform::Value& value) {
  platform::Value copy = value;
  AVJSONRemoveNulls(copy);
  return copy;
}

AVJSONRequestOperation::AVJSONRequestOperation(platform::URLRequest request)
    : AVHTTPRequestOperation(std::move(request)) {}

bool AVJSONRequestOperation::canProcessRequest(const platform::URLRequest& request) {
  // A ".json" path is accepted without looking at headers; a URL that does not parse goes on to
  // the Accept check.
  if (auto url = platform::URL::Parse(request.url); url && platform::EndsWith(url->path(), ".json")) {
    return true;
  }
  auto accept = request.header("Accept");
  if (!accept) return false;
  // Substring match on the lowered header, so "Application/JSON; q=0.9", or a list that names
  // text/json among other types, counts.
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
  // Parsing before the end would fix a partial answer forever.
  if (!isFinished()) return;
  // Set before parsing, so whatever comes out, including nothing for an empty body, is final and
  // later calls return at the check above. A call made before the finish leaves this false and
  // lets a later call parse.
  parsed_ = true;
  std::optional<platform::Result<platform::Value>> parsed;
  const std::string charset = responseCharset();
  auto parse = [&](std::string_view text) {
    // An empty body or a lone space leaves `parsed` empty, so json_ stays null and no error is
    // set.
    if (text.empty() || text == " ") return;
    parsed = platform::ParseJSON(text);
  };
  // Only these two exact names take the in-place path; any other charset goes through
  // responseString, which decodes the body to text first.
  if (charset == "utf-8" || charset == "utf8") {
    // The body is the text: parsed where it lies.
    readResponseData([&](const platform::Data& body) {
      parse({reinterpret_cast<const char*>(body.data()), body.size()});
    });
  } else {
    parse(responseString());
  }
  if (!parsed) return;
  if (!parsed->ok()) {
    jsonError_ = parsed->error();
    return;
  }
  platform::Value& value = parsed->value();
  // Without AllowFragments, a bare string, number or boolean is rejected; with it, such a value is
  // kept as it is.
  if (!(readingOptions_ & AVJSONReadingAllowFragments) && !value.isDictionary() &&
      !value.isArray()) {
    jsonError_ = platform::Error::WithMessage(
        platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError,
        "JSON text did not start with array or object and option to allow fragments not set.");
    return;
  }
  // Only a dictionary answer loses its nulls; a top-level array keeps them.
  if (value.isDictionary()) AVJSONRemoveNulls(value);
  json_ = std::move(value);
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
  // The HTTP layer's error takes precedence. The JSON error is consulted only when that error is
  // absent, and consulting it parses the body on the calling thread.
  if (auto base = AVHTTPRequestOperation::error()) return base;
  return JSONError();
}

void AVJSONRequestOperation::setCompletionBlockWithSuccess_failure(AVHTTPSuccessBlock success,
                                                                   AVHTTPFailureBlock failure) {
  auto self = std::static_pointer_cast<AVJSONRequestOperation>(shared_from_this());
  setCompletionBlock([self, success = std::move(success), failure = std::move(failure)] {
    // `work` is carried into each delivery closure, so it is still held when the callback runs.
    auto work = self->takeMainLoopWork();
    // Calls the base error() rather than this class's own, so a failed request is reported without
    // parsing its body.
    if (auto error = self->AVHTTPRequestOperation::error()) {
      if (failure) {
        self->failureCallbackQueue()->async([self, failure, e = *error, work] { failure(self, e); });
      }
      return;
    }
    auto parseAndDeliver = [self, success, failure, work] {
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
    };
    // A short answer is parsed here, on the loader's thread where it
    // arrived: handing it to another thread would cost more than parsing it.
    // A long one goes to the processing queue, so that it holds up neither
    // the other loads nor the thread that receives it.
    if (self->responseDataSize() <= kParseWhereItArrivesBytes) {
      parseAndDeliver();
    } else {
      ProcessingQueue()->async(std::move(parseAndDeliver));
    }
  });
}

}  // namespace orvik
