/*
 * Builds and runs one HTTP call. The factories fill a WBHttpRequest and call connect, which turns
 * url_, httpMethod_ and params_ into a platform request and starts the shared loader. Loader
 * callbacks are posted to the main run loop. They reach the did… handlers only while their
 * generation matches generation_ and handle_ is set. The request holds itself in selfWhileRunning_
 * from connect until didComplete or disconnect, and it looks up the weakly held delegate at each
 * callback.
 */
#include "bridges/weibo/wb_http_request.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/url.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"

namespace orvik::weibo {

namespace {

// Everything but the unreserved characters is escaped: what the platform's
// legal-URL escaping leaves, less "!*'();:@&=+$,/?%#[]".
constexpr std::string_view kValueCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";

// Every byte outside kValueCharacters is percent-escaped, so "a b&c" becomes "a%20b%26c" and a
// value cannot split or end a pair.
std::string Escaped(const std::string& text) {
  return platform::PercentEscapeAllowing(text, kValueCharacters);
}

}  // namespace

void WBHttpImageParameter::encodeWithCoder(platform::KeyedEncoder& coder) const {
  if (auto png = platform::PNGRepresentation(image_)) coder.encodeBytes("NS.data", *png);
}

bool WBHttpRequest::isFileValue(const platform::Value& value) {
  return value.isData() || value.asObjectOf<WBHttpImageParameter>() != nullptr;
}

std::string WBHttpRequest::parameterText(const platform::Value& value) {
  switch (value.type()) {
    case platform::Value::Type::kString:
      return value.asString();
    case platform::Value::Type::kInteger:
      return std::to_string(value.asInteger());
    case platform::Value::Type::kBoolean:
      return value.asBoolean() ? "1" : "0";
    case platform::Value::Type::kReal: {
      const double d = value.asReal();
      // Whole reals below 1e15 in magnitude are written as integers, so 3.0 gives "3", and the
      // bound keeps the cast within int64_t.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
        return std::to_string(static_cast<int64_t>(d));
      char buffer[32];
      // Other reals get up to 15 significant digits: 0.1 gives "0.1" and 1e15 gives "1e+15".
      std::snprintf(buffer, sizeof buffer, "%.15g", d);
      return buffer;
    }
    // Null is sent as an empty value, as in "key=".
    case platform::Value::Type::kNull:
      return "";
    default:
      return value.debugString();
  }
}

std::string WBHttpRequest::serializeURL_params_httpMethod(const std::string& url,
                                                         const platform::Dictionary& params,
                                                         const std::string& httpMethod) {
  auto parsed = platform::URL::Parse(url);
  const bool hasQuery = parsed ? parsed->query().has_value() : url.find('?') != std::string::npos;
  std::string pairs;
  for (const auto& [key, value] : params) {
    if (isFileValue(value)) {
      // File values are skipped for every method; only GET also logs.
      if (httpMethod == "GET") platform::Log("can not use GET to upload a file");
      continue;
    }
    if (!pairs.empty()) pairs += "&";
    pairs += key + "=" + Escaped(parameterText(value));
  }
  return url + (hasQuery ? "&" : "?") + pairs;
}

void WBHttpRequest::appendUTF8Body_dataString(platform::Data& body, const std::string& text) {
  body.insert(body.end(), text.begin(), text.end());
}

platform::Data WBHttpRequest::postBodyHasRawData(bool* hasRawData) const {
  platform::Data body;
  const std::string boundaryLine = std::string("--") + kBoundary + "\r\n";
  appendUTF8Body_dataString(body, boundaryLine);
  // Files are gathered here and written after the loop, so all text fields come first whatever
  // their order in params_.
  std::vector<std::pair<std::string, const platform::Value*>> files;
  for (const auto& [key, value] : params_) {
    if (isFileValue(value)) {
      files.emplace_back(key, &value);
      continue;
    }
    appendUTF8Body_dataString(body, "Content-Disposition: form-data; name=\"" + key +
                                        "\"\r\n\r\n" + parameterText(value) + "\r\n");
    appendUTF8Body_dataString(body, boundaryLine);
  }
  // Without files, the body ends on the boundary line after the last text field, and no closing
  // delimiter is written.
  if (hasRawData) *hasRawData = !files.empty();
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [key, value] = files[i];
    appendUTF8Body_dataString(
        body, "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"file\"\r\n");
    if (auto image = value->asObjectOf<WBHttpImageParameter>()) {
      appendUTF8Body_dataString(
          body, "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n");
      if (auto png = platform::PNGRepresentation(image->image()))
        body.insert(body.end(), png->begin(), png->end());
    } else {
      appendUTF8Body_dataString(
          body, "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n");
      const platform::Data& bytes = value->asData();
      body.insert(body.end(), bytes.begin(), bytes.end());
    }
    // Between files the separator is "\r\n" plus a boundary line; after the last file comes
    // "\r\n--", the boundary, then "--\r\n".
    if (i + 1 < files.size()) {
      appendUTF8Body_dataString(body, "\r\n");
      appendUTF8Body_dataString(body, boundaryLine);
    } else {
      appendUTF8Body_dataString(body, std::string("\r\n--") + kBoundary + "--\r\n");
    }
  }
  return body;
}

platform::URLRequest WBHttpRequest::platformRequest() const {
  platform::URLRequest request;
  // The text parameters go into the address for every method, so a POST sends them both there and
  // as body fields.
  request.url = serializeURL_params_httpMethod(url_, params_, httpMethod_);
  request.method = httpMethod_;
  request.timeoutInterval = kTimeoutSeconds;
  request.cachePolicy = platform::URLRequestCachePolicy::kReloadIgnoringCacheData;
  if (httpMethod_ == "POST") {
    bool hasRawData = false;
    request.body = postBodyHasRawData(&hasRawData);
    // The multipart Content-Type is set only when the body holds file parts.
    if (hasRawData)
      request.setHeader("Content-Type",
                        std::string("multipart/form-data; boundary=") + kBoundary);
  }
  return request;
}

std::shared_ptr<WBHttpRequest> WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
    const std::string& url, const std::string& httpMethod, const platform::Dictionary& params,
    std::weak_ptr<WBHttpRequestDelegate> delegate, const std::string& tag) {
  // This uses new because the constructor is private, out of std::make_shared's reach. connect
  // needs this shared_ptr to exist, as it calls shared_from_this.
  std::shared_ptr<WBHttpRequest> request(new WBHttpRequest());
  request->url_ = url;
  // Only exact "post" and "get" are changed, so "Post" stays "Post" and gets no POST body.
  request->httpMethod_ = httpMethod == "post" ? "POST" : httpMethod == "get" ? "GET" : httpMethod;
  request->params_ = params;
  request->delegate_ = std::move(delegate);
  request->tag_ = tag;
  request->connect();
  return request;
}

std::shared_ptr<WBHttpRequest>
WBHttpRequest::requestWithAccessToken_url_httpMethod_params_delegate_withTag(
    const std::optional<std::string>& accessToken, const std::string& url,
    const std::string& httpMethod, const platform::Dictionary& params,
    std::weak_ptr<WBHttpRequestDelegate> delegate, const std::string& tag) {
  platform::Dictionary withToken = params;
  withToken.set("access_token", accessToken.value_or(""));
  return requestWithURL_httpMethod_params_delegate_withTag(url, httpMethod, withToken,
                                                           std::move(delegate), tag);
}

void WBHttpRequest::connect() {
  // Cancels any earlier connection, so two loads never feed one buffer.
  disconnect();
  // Callbacks carry this number, and those left over from an earlier connection are dropped.
  const uint64_t generation = ++generation_;
  selfWhileRunning_ = shared_from_this();
  std::weak_ptr<WBHttpRequest> weak = selfWhileRunning_;
  platform::URLLoadCallbacks callbacks;
  callbacks.onResponse = [weak, generation](const platform::HTTPURLResponse& response) {
    // Whatever thread the loader calls from, state changes and delegate calls happen on the main
    // run loop.
    platform::RunLoop::main().post([weak, generation, response] {
      if (auto self = weak.lock()) self->didReceiveResponse(generation, response);
    });
  };
  callbacks.onData = [weak, generation](std::span<const uint8_t> chunk) {
    platform::RunLoop::main().post(
        [weak, generation, bytes = platform::Data(chunk.begin(), chunk.end())]() mutable {
          if (auto self = weak.lock()) self->didReceiveData(generation, std::move(bytes));
        });
  };
  callbacks.onComplete = [weak, generation](const std::optional<platform::Error>& error) {
    platform::RunLoop::main().post([weak, generation, error] {
      if (auto self = weak.lock()) self->didComplete(generation, error);
    });
  };
  // When connect runs on the main thread, no posted callback runs before this assignment, so
  // handle_ is set when the guards test it.
  handle_ = platform::URLLoader::shared()->start(platformRequest(), std::move(callbacks));
}

void WBHttpRequest::disconnect() {
  // From here, queued callbacks fail the generation test, and the cleared handle_ fails the other.
  responseData_.reset();
  ++generation_;
  if (auto handle = std::move(handle_)) handle->cancel();
  handle_.reset();
  // Released last: this may be the request's last owner.
  auto keep = std::move(selfWhileRunning_);
}

void WBHttpRequest::didReceiveResponse(uint64_t generation,
                                       const platform::HTTPURLResponse& response) {
  // A late response from a cancelled or replaced connection is ignored.
  if (generation != generation_ || !handle_) return;
  responseData_ = platform::Data();
  if (auto d = delegate()) d->request_didReceiveResponse(*this, response);
}

void WBHttpRequest::didReceiveData(uint64_t generation, platform::Data chunk) {
  if (generation != generation_ || !handle_) return;
  if (!responseData_) responseData_ = platform::Data();
  responseData_->insert(responseData_->end(), chunk.begin(), chunk.end());
}

void WBHttpRequest::didComplete(uint64_t generation, const std::optional<platform::Error>& error) {
  if (generation != generation_ || !handle_) return;
  // Kept for the calls below, whoever else lets go of the request.
  auto self = std::move(selfWhileRunning_);
  // Cleared before the delegate calls, so isRunning is false inside them and later callbacks of
  // this generation are dropped.
  handle_.reset();
  platform::Data data = responseData_ ? std::move(*responseData_) : platform::Data();
  responseData_.reset();
  auto d = delegate();
  if (error) {
    if (d) d->request_didFailWithError(*this, *error);
    return;
  }
  if (d) {
    // The data result comes first, then a string holding the same bytes without decoding.
    d->request_didFinishLoadingWithDataResult(*this, data);
    // The delegate may have disconnected or dropped the request meanwhile;
    // it asked for both callbacks all the same.
    d->request_didFinishLoadingWithResult(*this, std::string(data.begin(), data.end()));
  }
}

}  // namespace orvik::weibo
