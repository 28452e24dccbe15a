// One open-platform call: adds the parameters every call carries (the SDK
// information, "format" json, the app and session), numbers the call, sends
// it as a TencentRequest and turns the answer into an APIResponse for its
// target.
#ifndef ORVIK_BRIDGES_QQ_API_BASE_H_
#define ORVIK_BRIDGES_QQ_API_BASE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridges/qq/api_response.h"
#include "bridges/qq/tencent_request.h"

namespace orvik::qq {

class TCAPIRequest;

// Numbers the app's open-platform calls: the first call gets 1001. One per
// app, kept by whoever keeps the app's login state. Thread-safe.
class APIRequestCounter {
 public:
  static constexpr int32_t kStart = 1000;
  int32_t next() { return value_.fetch_add(1) + 1; }
  int32_t current() const { return value_.load(); }

 private:
  std::atomic<int32_t> value_{kStart};
};

// "sdkv" "2.3", "sdkp" "i", "status_os" (the system version),
// "status_machine" (the device model, "i386" when unknown) and
// "status_version" (the system version's whole number), from the current
// device.
platform::Dictionary TencentSDKInfo();

class APIBase : public std::enable_shared_from_this<APIBase> {
 public:
  // Where the response goes (the target and its selector).
  using Selector = std::function<void(const std::shared_ptr<APIResponse>&)>;
  // Upload progress of a call: bytes written, total written, total expected
  // and the caller's data.
  using ProgressDelegate =
      std::function<void(int64_t, int64_t, int64_t, const platform::Value& userData)>;
  // Set by the login facade on its own calls: offered the permission a call
  // lacks (server "ret" 100030). False means the session's delegate takes
  // the re-authorisation over: the response is then not delivered.
  using IncrAuthHandler = std::function<bool(const std::string& permission)>;

  static std::shared_ptr<APIBase> initWithTarget_andSelector_andHttpMethod_andUserData(
      APIRequestCounter& counter, Selector selector, std::string httpMethod,
      platform::Value userData = {});
  static std::shared_ptr<APIBase> initWithTarget_andSelector_andHttpMethod_andUserData_andDelegate(
      APIRequestCounter& counter, Selector selector, std::string httpMethod,
      platform::Value userData, ProgressDelegate delegate);

  // Sends the call with an OAuth session (token and open id, each when
  // given) or with a QQ login key. Returns false when the address is empty.
  bool openUrl_token_openid_appid_params(const std::string& url,
                                         const std::optional<std::string>& token,
                                         const std::optional<std::string>& openid,
                                         const std::string& appid, platform::Dictionary params);
  bool openUrlBySkey_skey_uin_appid_params(const std::string& url, const std::string& skey,
                                           const std::string& uin, const std::string& appid,
                                           platform::Dictionary params);
  void cancel();

  static int32_t getApiBaseSeq(const APIRequestCounter& counter) { return counter.current(); }

  int32_t seq() const { return seq_; }
  const std::string& httpMethod() const { return httpMethod_; }
  const platform::Value& userData() const { return userData_; }
  bool allowProgress() const { return allowProgress_; }
  void setAllowProgress(bool allow) { allowProgress_ = allow; }
  void setIncrAuthHandler(IncrAuthHandler handler) { incrAuth_ = std::move(handler); }
  std::shared_ptr<TCAPIRequest> cgiRequest() const { return cgiRequest_.lock(); }
  void setCgiRequest(const std::shared_ptr<TCAPIRequest>& request) { cgiRequest_ = request; }
  // The request in flight, for tests and the facade's cancel.
  const std::shared_ptr<TencentRequest>& request() const { return request_; }
  // Loader for the call (the shared one when null).
  void setLoader(std::shared_ptr<platform::URLLoader> loader) { loader_ = std::move(loader); }

 private:
  bool send(const std::string& url, platform::Dictionary params);
  void deliver(const std::string& url, const std::shared_ptr<APIResponse>& response,
               const platform::Value& answer);

  Selector selector_;
  ProgressDelegate progress_;
  IncrAuthHandler incrAuth_;
  std::string httpMethod_;
  platform::Value userData_;
  int32_t seq_ = 0;
  bool allowProgress_ = false;
  std::weak_ptr<TCAPIRequest> cgiRequest_;
  std::shared_ptr<TencentRequest> request_;
  std::shared_ptr<platform::URLLoader> loader_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_API_BASE_H_
