/*
 * Builds the HTTP request for one open-platform call, runs it through a URL loader, and turns the
 * answer into a value or an error for the delegate. urlRequest puts GET parameters in the address
 * and POST parameters in a form or multipart body. connect starts loading and moves every loader
 * callback onto the main run loop. A generation counter and the cancelled flag make callbacks from
 * an older or cancelled connect do nothing. finish releases the self reference that kept the
 * request alive and passes the collected bytes to handleResponseData, which decodes them with
 * textFromData and sorts them with parseResponseText.
 */
#include "bridges/qq/tencent_request.h"

#include <iconv.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "bridges/qq/tencent_error_codes.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/image.h"

namespace orvik::qq {

using platform::Data;
using platform::Dictionary;
using platform::Error;
using platform::Value;

namespace {

// Escaped in parameter values besides what a URL may never hold.
const std::string kValueEscapes = std::string("!*'();:@&=+$,/?%#[]") +
                                  std::string(platform::kURLIllegalCharacters);

// A parameter as text; absent for bytes and values that have no text form.
std::optional<std::string> ParamText(const Value& v) {
  if (const std::string* s = v.stringIf()) return *s;
  if (v.isInteger()) return std::to_string(v.asInteger());
  if (v.isBoolean()) return v.asBoolean() ? "1" : "0";
  // Reals print with 17 significant digits so the text reads back as the same double; for example
  // 0.1 prints as 0.10000000000000001.
  if (v.isReal()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v.asReal());
    return std::string(buf);
  }
  // Anything else, bytes included, has no text form, and Pairs and MultipartBody skip such
  // parameters.
  return std::nullopt;
}

std::string Pairs(const Dictionary& params) {
  std::string out;
  // Pairs follow the dictionary's iteration order, and only values are escaped while keys go in as
  // they are; for example, key q with value "a&b" becomes q=a%26b.
  for (const auto& [key, value] : params) {
    auto text = ParamText(value);
    if (!text) continue;
    // The "&" goes only between pairs, so the result never starts with one, and it is empty when
    // no value has a text form.
    if (!out.empty()) out += "&";
    out += key + "=" + platform::PercentEscape(*text, kValueEscapes);
  }
  return out;
}

bool HasBytes(const Dictionary& params) {
  for (const auto& [key, value] : params)
    if (value.isData()) return true;
  return false;
}

void Append(Data& body, std::string_view text) { body.insert(body.end(), text.begin(), text.end()); }

// Text fields come first and every byte parameter follows as a file part, so all file parts share
// one file name: the "filename" parameter, else "picture".
Data MultipartBody(const Dictionary& params) {
  const std::string boundary = TencentRequest::kMultipartBoundary;
  const std::string separator = "\r\n--" + boundary + "\r\n";
  std::string fileName = "picture";
  if (auto name = params.get("filename").toString(); name && !name->empty()) fileName = *name;

  Data body;
  Append(body, "--" + boundary + "\r\n");
  bool first = true;
  // The opening boundary is already written, so each part after the first is preceded by CRLF, the
  // boundary and CRLF, which also ends the previous part's content.
  auto nextPart = [&] {
    if (!first) Append(body, separator);
    first = false;
  };
  for (const auto& [key, value] : params) {
    // The file name names the file part; it is not a field of its own.
    if (value.isData() || key == "filename") continue;
    auto text = ParamText(value);
    if (!text) continue;
    nextPart();
    Append(body, "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n");
    Append(body, *text);
  }
  for (const auto& [key, value] : params) {
    if (!value.isData()) continue;
    nextPart();
    // Byte parts are labelled image/jpeg, the form imageParameter produces.
    Append(body, "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + fileName + "\"\r\n");
    Append(body, "Content-Type: image/jpeg\r\n\r\n");
    const Data& bytes = value.asData();
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  // The "--" after the boundary marks the end of the last part.
  Append(body, "\r\n--" + boundary + "--\r\n");
  return body;
}

std::optional<std::string> FromGB18030(const Data& data) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  // iconv_open reports an unavailable conversion as (iconv_t)-1, and the answer is then absent.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Four output bytes per input byte is enough: a GB18030 character of one, two or four bytes
  // becomes at most one, three or four UTF-8 bytes.
  std::string out(data.size() * 4 + 4, '\0');
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(data.data()));
  size_t inLeft = data.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // Every byte must convert: a partly readable answer is not the answer.
  if (done == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  // outLeft bytes at the end were never written and are cut off.
  out.resize(out.size() - outLeft);
  return out;
}

Error RequestError(int64_t code, Dictionary userInfo) {
  return Error(kTencentErrorDomain, code, std::move(userInfo));
}

}  // namespace

// Only fills the fields; nothing is sent until connect.
std::shared_ptr<TencentRequest> TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL(
    Dictionary params, std::string httpMethod, TencentRequestDelegate delegate, std::string requestURL) {
  auto request = std::make_shared<TencentRequest>();
  request->params_ = std::move(params);
  request->httpMethod_ = std::move(httpMethod);
  request->delegate_ = std::move(delegate);
  request->url_ = std::move(requestURL);
  return request;
}

std::string TencentRequest::serializeURL_params(const std::string& baseURL, const Dictionary& params) {
  return serializeURL_params_httpMethod(baseURL, params, "GET");
}

std::string TencentRequest::serializeURL_params_httpMethod(const std::string& baseURL,
                                                           const Dictionary& params,
                                                           const std::string& /*httpMethod*/) {
  // With no parameter that has a text form, the base comes back unchanged, with no trailing "?".
  const std::string pairs = Pairs(params);
  if (pairs.empty()) return baseURL;
  auto parsed = platform::URL::Parse(baseURL);
  const bool hasQuery = parsed ? parsed->query().has_value() : baseURL.find('?') != std::string::npos;
  return baseURL + (hasQuery ? "&" : "?") + pairs;
}

std::optional<Data> TencentRequest::imageParameter(const std::shared_ptr<platform::Image>& image) {
  return platform::JPEGRepresentation(image, 0.4);
}

std::optional<std::string> TencentRequest::textFromData(const Data& data) {
  std::string text = platform::StringFromData(data);
  if (platform::IsValidUTF8(text)) return text;
  return FromGB18030(data);
}

platform::Result<Value> TencentRequest::parseResponseText(const std::optional<std::string>& text) {
  // No text, because neither encoding worked, gives a null value and not an error, so the
  // delegate's didLoad still runs.
  if (!text) return Value();
  if (*text == "true") return Value(Dictionary{{"result", Value("true")}});
  // The bare answer false becomes error 10000 with a fixed message, and true becomes {result:
  // "true"}.
  if (*text == "false")
    return RequestError(10000, Dictionary{{"error_msg", Value("This operation can not be completed")}});
  auto parsed = platform::ParseJSON(*text);
  // Text that is not JSON also yields a null value rather than an error.
  if (!parsed.ok()) return Value();
  // Arrays pass through unchecked, and JSON scalars give null. Objects are checked for "error",
  // then "error_code", then "error_msg" or "error_reason".
  if (parsed->isArray()) return std::move(*parsed);
  const Dictionary* object = parsed->dictionaryIf();
  if (object == nullptr) return Value();
  if (object->contains("error")) return RequestError(10000, *object);
  if (const Value* code = object->find("error_code")) {
    // error_code may be a number or a string. "100030" parses to 100030 and "12x" to 12, while
    // "abc" parses no digit and falls back to 10000.
    std::optional<int64_t> n = code->toInteger();
    if (!n) {
      if (auto s = code->toString()) {
        char* end = nullptr;
        long long v = std::strtoll(s->c_str(), &end, 10);
        if (end != s->c_str()) n = v;
      }
    }
    return RequestError(n.value_or(10000), *object);
  }
  if (object->contains("error_msg") || object->contains("error_reason"))
    return RequestError(10000, *object);
  return std::move(*parsed);
}

platform::URLRequest TencentRequest::urlRequest() const {
  platform::URLRequest request;
  // The method is compared case-insensitively, so "post" counts as POST, while any other method,
  // for example "PUT", goes out as GET with the parameters in the address.
  const bool post = platform::ToUpper(httpMethod_) == "POST";
  request.url = post ? url_ : serializeURL_params_httpMethod(url_, params_, httpMethod_);
  request.method = post ? "POST" : "GET";
  request.cachePolicy = platform::URLRequestCachePolicy::kReloadIgnoringCacheData;
  request.timeoutInterval = kTimeoutInterval;
  request.setHeader("User-Agent", kUserAgent);
  // When both uin and skey are non-empty, they are also sent as a cookie: uin "123" and skey "abc"
  // give "_uin=123;_oskey=abc". They stay in the parameters too.
  auto uin = params_.get("uin").toString();
  auto skey = params_.get("skey").toString();
  if (uin && !uin->empty() && skey && !skey->empty())
    request.setHeader("Cookie", "_uin=" + *uin + ";_oskey=" + *skey);
  // Custom headers are set after the defaults, and header values that are not text are skipped.
  for (const auto& [name, value] : httpHeaders_)
    if (const std::string* text = value.stringIf()) request.setHeader(name, *text);
  if (post) {
    // One byte parameter switches the whole body to multipart; otherwise the body holds the same
    // escaped pairs a GET puts in the address.
    if (HasBytes(params_)) {
      request.setHeader("Content-Type",
                        std::string("multipart/form-data; boundary=") + kMultipartBoundary);
      request.body = MultipartBody(params_);
    } else {
      request.body = platform::DataFromString(Pairs(params_));
    }
  }
  return request;
}

bool TencentRequest::loading() const { return connection_ != nullptr; }

void TencentRequest::connect(std::shared_ptr<platform::URLLoader> loader) {
  // cancel sets cancelled_, which is cleared right after, so the new load's callbacks are not
  // dropped.
  if (connection_) cancel();
  cancelled_ = false;
  received_.clear();
  // Callbacks of earlier connects that are already posted to the main loop carry an older
  // generation and return early.
  const uint64_t generation = ++generation_;
  // requestLoading runs synchronously inside connect, before the request is built.
  if (delegate_.requestLoading) delegate_.requestLoading(*this);
  if (!loader) loader = platform::URLLoader::shared();
  platform::URLRequest request = urlRequest();
  const int64_t bodySize = static_cast<int64_t>(request.body.size());

  // The loader calls back on its own thread; everything the delegate hears
  // happens on the main loop, in order. A callback for an older connect or a
  // cancelled one does nothing.
  std::weak_ptr<TencentRequest> weak = weak_from_this();
  auto onMain = [weak, generation](auto task) {
    platform::RunLoop::main().post([weak, generation, task = std::move(task)] {
      auto self = weak.lock();
      if (!self || self->cancelled_ || self->generation_ != generation) return;
      task(*self);
    });
  };
  platform::URLLoadCallbacks callbacks;
  callbacks.onResponse = [onMain, bodySize](const platform::HTTPURLResponse& response) {
    onMain([response, bodySize](TencentRequest& self) {
      // Upload progress is reported only once, when the response arrives, with written, total and
      // expected all equal to the body size.
      if (bodySize > 0 && self.delegate_.request_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite)
        self.delegate_.request_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
            self, bodySize, bodySize, bodySize);
      if (self.delegate_.request_didReceiveResponse) self.delegate_.request_didReceiveResponse(self, response);
      self.expected_ = response.expectedContentLength();
    });
  };
  callbacks.onData = [onMain](std::span<const uint8_t> chunk) {
    // The chunk is copied because the posted task runs later, after the loader's callback has
    // returned.
    onMain([bytes = Data(chunk.begin(), chunk.end())](TencentRequest& self) {
      self.received_.insert(self.received_.end(), bytes.begin(), bytes.end());
      // With an announced length of 150, chunks of 100 and 50 bytes report (100, 100, 150) and
      // then (50, 150, 150).
      if (self.delegate_.request_didWriteData_totalBytesWritten_expectedTotalBytes)
        self.delegate_.request_didWriteData_totalBytesWritten_expectedTotalBytes(
            self, static_cast<int64_t>(bytes.size()), static_cast<int64_t>(self.received_.size()),
            self.expected_);
    });
  };
  callbacks.onComplete = [onMain](const std::optional<Error>& error) {
    onMain([error](TencentRequest& self) { self.finish(error); });
  };
  // From here until finish or cancel, the request holds itself, so callers may drop it after
  // connect.
  self_ = shared_from_this();
  connection_ = loader->start(std::move(request), std::move(callbacks));
}

void TencentRequest::finish(const std::optional<Error>& error) {
  // loading() is already false while the delegate runs, and keep holds the self reference until
  // this method returns.
  connection_.reset();
  auto keep = std::move(self_);
  if (error) {
    if (delegate_.request_didFailWithError) delegate_.request_didFailWithError(*this, *error);
    return;
  }
  // Without an error, all bytes collected in received_ go to the delegate, even an empty answer.
  handleResponseData(received_);
}

void TencentRequest::cancel() {
  // cancelled_ makes already-posted callbacks return early, and connection_ is emptied before the
  // loader's cancel is called.
  cancelled_ = true;
  auto connection = std::move(connection_);
  if (connection) connection->cancel();
  // Dropping self_ may destroy this request when no caller still holds it.
  self_.reset();
}

void TencentRequest::handleResponseData(const Data& data) {
  // A delegate may drop its last reference to this request while it hears
  // the answer.
  auto keep = weak_from_this().lock();
  if (delegate_.request_didLoadRawResponse) delegate_.request_didLoadRawResponse(*this, data);
  // The raw bytes go out first, and parsing is skipped when no delegate call would hear its
  // result.
  if (!delegate_.request_didLoad_dat && !delegate_.request_didFailWithError) return;
  auto parsed = parseResponseText(textFromData(data));
  if (!parsed.ok()) {
    if (delegate_.request_didFailWithError) delegate_.request_didFailWithError(*this, parsed.error());
    return;
  }
  if (delegate_.request_didLoad_dat) delegate_.request_didLoad_dat(*this, *parsed, data);
}

}  // namespace orvik::qq
