/*
 * Builds one open-platform call and sends it. The two factories number the call from the app's
 * counter, and the two openUrl methods add the session parameters. send then adds the SDK and
 * format parameters, sends the request and keeps it in request_. One of its two result callbacks
 * turns the answer or the error into an APIResponse. deliver hands that to the selector, unless
 * the permission handler takes the answer over. cancel and deliver both clear request_, which
 * releases the call's hold on itself.
 */
#include "bridges/qq/api_base.h"

#include "platform/device/device.h"
#include "platform/foundation/url.h"

namespace orvik::qq {

using platform::Dictionary;
using platform::Value;

Dictionary TencentSDKInfo() {
  // With no current device the default system version is reported and the model stays empty, so
  // "status_machine" falls back to "i386".
  std::string version = platform::Device::kDefaultSystemVersion;
  std::string model;
  if (auto device = platform::Device::current()) {
    version = device->systemVersion();
    model = device->model();
  }
  return Dictionary{
      {"sdkv", Value("2.3")},
      {"sdkp", Value("i")},
      {"status_os", Value(version)},
      {"status_machine", Value(model.empty() ? std::string("i386") : model)},
      {"status_version", Value(std::to_string(platform::VersionIntegerValue(version)))},
  };
}

std::shared_ptr<APIBase> APIBase::initWithTarget_andSelector_andHttpMethod_andUserData(
    APIRequestCounter& counter, Selector selector, std::string httpMethod, Value userData) {
  // Same as the full factory with no progress delegate, so send installs no progress callback.
  return initWithTarget_andSelector_andHttpMethod_andUserData_andDelegate(
      counter, std::move(selector), std::move(httpMethod), std::move(userData), nullptr);
}

std::shared_ptr<APIBase> APIBase::initWithTarget_andSelector_andHttpMethod_andUserData_andDelegate(
    APIRequestCounter& counter, Selector selector, std::string httpMethod, Value userData,
    ProgressDelegate delegate) {
  auto api = std::make_shared<APIBase>();
  api->selector_ = std::move(selector);
  api->httpMethod_ = std::move(httpMethod);
  api->userData_ = std::move(userData);
  api->progress_ = std::move(delegate);
  // The number is taken when the call is created, not when it is sent, so sequence numbers follow
  // creation order.
  api->seq_ = counter.next();
  return api;
}

bool APIBase::openUrl_token_openid_appid_params(const std::string& url,
                                                const std::optional<std::string>& token,
                                                const std::optional<std::string>& openid,
                                                const std::string& appid, Dictionary params) {
  // The app id is written after the caller's params, so it replaces any "oauth_consumer_key" the
  // caller put there. A missing or empty token or open id is left out rather than sent empty.
  params.set("oauth_consumer_key", appid);
  if (token && !token->empty()) params.set("access_token", *token);
  if (openid && !openid->empty()) params.set("openid", *openid);
  return send(url, std::move(params));
}

bool APIBase::openUrlBySkey_skey_uin_appid_params(const std::string& url, const std::string& skey,
                                                  const std::string& uin, const std::string& appid,
                                                  Dictionary params) {
  params.set("oauth_consumer_key", appid);
  // Empty login key or uin values are omitted, not sent as empty strings.
  if (!skey.empty()) params.set("skey", skey);
  if (!uin.empty()) params.set("uin", uin);
  return send(url, std::move(params));
}

// Returns false only for an empty address; otherwise it returns true once the request is started,
// whatever the answer turns out to be.
bool APIBase::send(const std::string& url, Dictionary params) {
  if (url.empty()) return false;
  // A "userData" entry in the params replaces the data given at creation and is removed, so it is
  // never sent to the server.
  if (const Value* data = params.find("userData")) {
    userData_ = *data;
    params.erase("userData");
  }
  // The SDK fields and "format" are set last and take precedence over caller entries with the same
  // keys.
  for (const auto& [key, value] : TencentSDKInfo()) params.set(key, value);
  params.set("format", "json");

  // The call holds its APIBase until the answer is delivered (or the call
  // is cancelled), as a connection holds its delegate.
  std::shared_ptr<APIBase> strong = shared_from_this();
  TencentRequestDelegate delegate;
  delegate.request_didLoad_dat = [strong, url](TencentRequest&, const Value& answer,
                                               const platform::Data& raw) {
    APIBase* self = strong.get();
    auto response = std::make_shared<APIResponse>();
    response->setSeq(self->seq_);
    response->setUserData(self->userData_);
    response->setMessage(TencentRequest::textFromData(raw));
    const Dictionary* json = answer.dictionaryIf();
    // An answer that is not a dictionary, or an empty one, counts as a failure with a fixed error
    // message, though the raw text is still kept as the message.
    if (json != nullptr && !json->empty()) {
      response->setRetCode(URLREQUEST_SUCCEED);
      response->setJsonResponse(*json);
    } else {
      response->setRetCode(URLREQUEST_FAILED);
      response->setErrorMsg("服务器返回内容不正确");
    }
    self->deliver(url, response, answer);
  };
  delegate.request_didFailWithError = [strong, url](TencentRequest&, const platform::Error& error) {
    APIBase* self = strong.get();
    auto response = std::make_shared<APIResponse>();
    response->setSeq(self->seq_);
    response->setUserData(self->userData_);
    response->setRetCode(URLREQUEST_FAILED);
    response->setErrorMsg(error.localizedDescription());
    // Passing an empty Value means "ret" is never 100030 here, so a transport failure always
    // reaches the selector.
    self->deliver(url, response, Value());
  };
  // The progress callback is installed only if a delegate existed when the call was sent, and it
  // still checks progress_ on every report.
  if (progress_) {
    delegate.request_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite =
        [self = strong.get()](TencentRequest&, int64_t written, int64_t total, int64_t expected) {
          if (self->progress_) self->progress_(written, total, expected, self->userData_);
        };
  }
  request_ = TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL(
      std::move(params), httpMethod_, std::move(delegate), url);
  request_->connect(loader_);
  return true;
}

void APIBase::deliver(const std::string& url, const std::shared_ptr<APIResponse>& response,
                      const Value& answer) {
  // The request is dropped before the selector runs, so the selector may start a new call on this
  // object.
  request_.reset();
  const Value& ret = answer["ret"];
  if (incrAuth_ && ret.isInteger() && ret.asInteger() == 100030) {
    // Only the path's last component is offered. For example, ".../v3/user/get_info?x=1" becomes
    // "get_info". Without a '/', rfind gives npos, and npos + 1 is 0, so the whole path is used.
    std::string path = url.substr(0, url.find_first_of("?#"));
    auto parsed = platform::URL::Parse(path);
    const std::string permission = parsed ? parsed->lastPathComponent() : path.substr(path.rfind('/') + 1);
    // A false return swallows the response: the selector is not called.
    if (!incrAuth_(permission)) return;
  }
  if (selector_) selector_(response);
}

void APIBase::cancel() {
  if (request_) request_->cancel();
  request_.reset();
}

}  // namespace orvik::qq
