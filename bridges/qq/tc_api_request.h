// A generic open-platform call described by its address, method and
// parameters, sent through a login session. Kinds of call can be declared as
// classes whose name spells the path and method ("..._<path>_GET"), and
// their "param_" properties read and write the call's parameters.
//
// A request is sent once: idle -> loading -> answered, or cancelled from
// idle or loading; the state only moves by compare-and-swap.
#ifndef ORVIK_BRIDGES_QQ_TC_API_REQUEST_H_
#define ORVIK_BRIDGES_QQ_TC_API_REQUEST_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridges/qq/api_base.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

namespace orvik::qq {

class TCAPIRequest;

// What a request needs of the login session that sends it (the login
// facade). The session keeps each request in flight under its key.
class TCAPIRequestSession {
 public:
  virtual ~TCAPIRequestSession() = default;
  virtual bool isSessionValid() const = 0;
  virtual bool isOpenIdValid() const = 0;
  virtual std::optional<std::string> accessToken() const = 0;
  virtual std::optional<std::string> openId() const = 0;
  virtual std::string appId() const = 0;
  virtual APIRequestCounter& requestCounter() = 0;
  virtual void rememberRequest(const std::string& /*key*/, std::shared_ptr<TCAPIRequest> /*request*/) {}
  virtual void forgetRequest(const std::string& /*key*/) {}
};

class TCAPIRequest : public std::enable_shared_from_this<TCAPIRequest> {
 public:
  enum State : int32_t { kIdle = 0, kLoading = 1, kCancelled = 2, kAnswered = 3 };
  // cgiRequest:didResponse:
  using Callback = std::function<void(TCAPIRequest&, const std::shared_ptr<APIResponse>&)>;

  static std::shared_ptr<TCAPIRequest> requestWithURL_method_params(std::optional<platform::URL> apiURL,
                                                                   std::string method,
                                                                   platform::Dictionary params = {});

  // A declared kind of call. When `parentClassName` holds "_", `className`
  // must be the parent's name up to its first "_", a path and "_POST" or
  // "_GET"; the path goes after `baseURL` and the last part is the method.
  // A name that breaks the rule is a programming error, given back as the
  // failed assertion's text.
  static platform::Result<std::shared_ptr<TCAPIRequest>> requestWithClassName_parentClassName_baseURL(
      const std::string& className, const std::string& parentClassName, const std::string& baseURL);

  // "param_x" reads and writes the parameter "x"; writing null removes it.
  // Other names are not properties of a request: reads give null, writes
  // return false.
  platform::Value valueForKey(const std::string& propertyName) const;
  bool setValue_forKey(platform::Value value, const std::string& propertyName);

  const platform::Dictionary& params() const { return params_; }
  platform::Dictionary& params() { return params_; }
  const std::optional<platform::URL>& apiURL() const { return apiURL_; }
  void setApiURL(std::optional<platform::URL> url) { apiURL_ = std::move(url); }
  const std::string& method() const { return method_; }
  void setMethod(std::string method) { method_ = std::move(method); }
  // Kept in the parameters under "userData" while set.
  platform::Value paramUserData() const { return params_.get("userData"); }
  void setParamUserData(platform::Value data);
  const std::optional<std::string>& requestKey() const { return requestKey_; }
  const std::shared_ptr<APIResponse>& response() const { return response_; }
  State state() const { return static_cast<State>(state_.load()); }

  // Sends the request through the session: false without a valid session
  // and open id, when the request was sent or cancelled before, without an
  // address, or with a method other than GET or POST (in any case). The
  // session must outlive the requests it sends (the login facade lives for
  // the app's whole run).
  bool sendWithSession_callback(TCAPIRequestSession& session, Callback callback,
                                std::shared_ptr<platform::URLLoader> loader = nullptr);
  // Stops an idle or loading request.
  void cancel();

 private:
  bool moveState(State from, State to) {
    int32_t expected = from;
    return state_.compare_exchange_strong(expected, to);
  }

  platform::Dictionary params_;
  std::optional<platform::URL> apiURL_;
  std::string method_ = "GET";
  std::optional<std::string> requestKey_;
  std::shared_ptr<APIResponse> response_;
  std::atomic<int32_t> state_{kIdle};
  std::shared_ptr<APIBase> api_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TC_API_REQUEST_H_
