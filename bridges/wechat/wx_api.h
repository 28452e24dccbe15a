// The one entry point the app uses for WeChat: registration, the installed
// test, sending requests and responses through the pasteboard record and a
// URL, and turning a URL that WeChat opens in this app into a request or
// response for a delegate. Every operation is a class operation.
//
// Process-wide state: the registered app id and the conversation account (the
// "account" of the last record from WeChat, sent back once in the next record
// this app packs). Registration runs on a background queue at launch while
// the main thread may already send or handle URLs, so both are kept under a
// lock.
#ifndef ORVIK_BRIDGES_WECHAT_WX_API_H_
#define ORVIK_BRIDGES_WECHAT_WX_API_H_

#include <memory>
#include <string>
#include <string_view>

#include "bridges/wechat/base_req.h"
#include "bridges/wechat/base_resp.h"
#include "bridges/wechat/wx_api_delegate.h"
#include "bridges/wechat/wx_types.h"
#include "platform/foundation/url.h"
#include "platform/foundation/value.h"

namespace orvik::wechat {

class SendAuthReq;
class PayReq;

class WXApi {
 public:
  // True when the registration entry was written. A null id changes nothing.
  static bool registerApp(const Text& appid);
  static bool registerApp_withDescription(const Text& appid, const Text& appdesc);

  static bool isWXAppInstalled();
  static bool isWXAppSupportApi();
  static std::string getWXAppInstallUrl();
  static std::string getApiVersion();  // "1.4.3"
  static bool openWXApp();

  // True when the record was stored and WeChat opened.
  static bool sendReq(const std::shared_ptr<BaseReq>& req);
  static bool sendResp(const std::shared_ptr<BaseResp>& resp);
  // Authorisation and payment through their URLs; any other request fails.
  static bool safeSendReq(const std::shared_ptr<BaseReq>& req);

  // True when the URL was WeChat's and was handled. The delegate is not
  // retained: it is used only during the call. A null delegate reads and
  // consumes nothing.
  static bool handleOpenURL_delegate(const platform::URL& url, WXApiDelegate* delegate);

  // Inner operations, public for the app's tests and tools.
  // Store the record; the URL to open WeChat with, or absent.
  static Text packReq(const std::shared_ptr<BaseReq>& req);
  static Text packResp(const std::shared_ptr<BaseResp>& resp);
  static bool auth(const std::shared_ptr<SendAuthReq>& req);
  static bool pay(const std::shared_ptr<PayReq>& req);
  // "a=1&b=2" to a dictionary of raw (not decoded) texts. A piece without
  // "=" is skipped; a later duplicate key replaces an earlier one.
  static platform::Dictionary parseURLParams(std::string_view query);
  static bool handleAuthOpenUrl_delegate(const platform::URL& url, WXApiDelegate* delegate);
  static bool handlePayOpenUrl_delegate(const platform::URL& url, WXApiDelegate* delegate);

  // The registered app id; absent before registration.
  static Text registeredAppID();
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_API_H_
