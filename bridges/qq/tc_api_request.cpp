/*
 * Builds open-platform calls and sends them through a login session. A request is made either
 * directly from an address, a method and parameters, or from a declared class name whose middle
 * spells the path and whose end spells the method; its "param_" properties map onto the parameters
 * dictionary. Sending checks the session and the address, moves the state from idle to loading,
 * creates an APIBase for the call and registers the request with the session under the call's
 * sequence number. The completion maps the service's "ret" to an error code, then moves the state
 * to answered and calls back. cancel and the completion go through the same compare-and-swap on
 * the state, so only one of them takes effect.
 */
#include "bridges/qq/tc_api_request.h"

#include "bridges/qq/tencent_error_codes.h"
#include "platform/foundation/text.h"

namespace orvik::qq {

using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* kParamPrefix = "param_";

}  // namespace

std::shared_ptr<TCAPIRequest> TCAPIRequest::requestWithURL_method_params(std::optional<platform::URL> apiURL,
                                                                         std::string method,
                                                                         Dictionary params) {
  auto request = std::make_shared<TCAPIRequest>();
  request->apiURL_ = std::move(apiURL);
  request->method_ = std::move(method);
  request->params_ = std::move(params);
  return request;
}

platform::Result<std::shared_ptr<TCAPIRequest>> TCAPIRequest::requestWithClassName_parentClassName_baseURL(
    const std::string& className, const std::string& parentClassName, const std::string& baseURL) {
  const size_t underscore = parentClassName.find('_');
  // Without a "_" in the parent's name there is no prefix to check, so the base address is used as
  // it is, with GET.
  if (underscore == std::string::npos)
    return requestWithURL_method_params(platform::URL::Parse(baseURL), "GET");
  const std::string prefix = parentClassName.substr(0, underscore + 1);
  std::string method;
  if (platform::EndsWith(className, "_POST")) method = "POST";
  if (platform::EndsWith(className, "_GET")) method = "GET";
  // suffix covers the method and its leading "_": 5 for "_POST", 4 for "_GET".
  const size_t suffix = method.size() + 1;
  // The name must also be longer than prefix plus suffix, so that the path between them is not
  // empty.
  if (!platform::StartsWith(className, prefix) || method.empty() ||
      className.size() <= prefix.size() + suffix) {
    return platform::Error::WithMessage("NSInternalInconsistencyException", 0,
                                        "Class name[" + className +
                                            "] isn't compatible with format: " + prefix +
                                            "(cgi path)_(POST|GET)");
  }
  // Example: parent "Foo_Base" and class "Foo_user/get_info_GET" give prefix "Foo_", suffix 4 and
  // the 13-byte path "user/get_info", which is appended to baseURL.
  const std::string path = className.substr(prefix.size(), className.size() - prefix.size() - suffix);
  return requestWithURL_method_params(platform::URL::Parse(baseURL + path), method);
}

Value TCAPIRequest::valueForKey(const std::string& propertyName) const {
  if (!platform::StartsWith(propertyName, kParamPrefix)) return Value();
  // The prefix is stripped, so "param_format" reads the parameter "format".
  return params_.get(propertyName.substr(std::string_view(kParamPrefix).size()));
}

bool TCAPIRequest::setValue_forKey(Value value, const std::string& propertyName) {
  const std::string_view prefix = kParamPrefix;
  // A bare "param_" names no parameter and is refused like any name without the prefix.
  if (!platform::StartsWith(propertyName, prefix) || propertyName.size() == prefix.size()) return false;
  const std::string name = propertyName.substr(prefix.size());
  if (value.isNull()) {
    params_.erase(name);
  } else {
    params_.set(name, std::move(value));
  }
  return true;
}

void TCAPIRequest::setParamUserData(Value data) {
  if (data.isNull()) {
    params_.erase("userData");
  } else {
    params_.set("userData", std::move(data));
  }
}

bool TCAPIRequest::sendWithSession_callback(TCAPIRequestSession& session, Callback callback,
                                           std::shared_ptr<platform::URLLoader> loader) {
  if (!session.isSessionValid() || !session.isOpenIdValid()) return false;
  const std::string method = platform::ToUpper(method_);
  if (!apiURL_ || apiURL_->absoluteString().empty() || (method != "GET" && method != "POST"))
    return false;
  // The compare-and-swap makes sending one-shot: a second send, or a send after cancel, fails here
  // before anything is created.
  if (!moveState(kIdle, kLoading)) return false;

  // The completion holds only a weak reference and does not keep the request alive by itself; once
  // the request is gone, its answer is dropped.
  std::weak_ptr<TCAPIRequest> weak = weak_from_this();
  TCAPIRequestSession* owner = &session;
  api_ = APIBase::initWithTarget_andSelector_andHttpMethod_andUserData(
      session.requestCounter(),
      [weak, owner, callback](const std::shared_ptr<APIResponse>& response) {
        auto self = weak.lock();
        if (!self) return;
        // Only a transfer that succeeded with a JSON body is inspected, and a numeric "ret" in it
        // becomes the detailed code and its message.
        if (response->retCode() == URLREQUEST_SUCCEED && response->jsonResponse()) {
          if (auto ret = response->jsonResponse()->get("ret").toInteger()) {
            const int32_t code = TencentErrorCodeForRet(*ret);
            response->setDetailRetCode(code);
            response->setErrorMsg(TencentErrorMessage(code));
          }
        }
        // A request cancelled while loading loses this swap, so its callback never runs and its
        // response is not stored.
        if (!self->moveState(kLoading, kAnswered)) return;
        self->response_ = response;
        self->api_.reset();
        if (callback) callback(*self, response);
        // The session forgets the request only after the callback has run.
        if (self->requestKey_) owner->forgetRequest(*self->requestKey_);
      },
      method);
  // The APIBase is given the request itself. The call's sequence number becomes the key under
  // which the session keeps the request until the completion forgets it.
  api_->setCgiRequest(shared_from_this());
  api_->setLoader(std::move(loader));
  requestKey_ = std::to_string(api_->seq());
  session.rememberRequest(*requestKey_, shared_from_this());
  api_->openUrl_token_openid_appid_params(apiURL_->absoluteString(), session.accessToken(),
                                          session.openId(), session.appId(), params_);
  return true;
}

void TCAPIRequest::cancel() {
  // Both idle and loading requests can be cancelled; an answered or already cancelled request is
  // left as it is.
  if (!moveState(kIdle, kCancelled) && !moveState(kLoading, kCancelled)) return;
  if (api_) api_->cancel();
  api_.reset();
}

}  // namespace orvik::qq
