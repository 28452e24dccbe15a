// The app's single entry point for Weibo: keeps the registered app key,
// registers the app in the shared registry pasteboard, sends requests and
// responses by leaving them on a transfer pasteboard and opening Weibo by URL
// (or falls back to a screen or the install prompt), and turns a URL opened
// in this app into a request or response for a delegate.
//
// Process-wide state; everything but registration runs on the main thread.
// The app registers from a background queue at launch, so the state is
// guarded by a lock.
#ifndef ORVIK_BRIDGES_WEIBO_WEIBO_SDK_H_
#define ORVIK_BRIDGES_WEIBO_WEIBO_SDK_H_

#include <memory>
#include <optional>
#include <string>

#include "bridges/weibo/weibo_sdk_delegate.h"
#include "bridges/weibo/weibo_sdk_fallback_screens.h"
#include "bridges/weibo/weibo_service_hosts.h"
#include "platform/foundation/value.h"

namespace platform {
class Pasteboard;
}

namespace orvik::weibo {

class WBAuthorizeResponse;
class WBBaseRequest;
class WBBaseResponse;
class WBDataTransferObject;
class WBHttpRequest;
class WBHttpRequestDelegate;
class WBSendMessageToWeiboResponse;
class WeiboSDK3rdApp;

class WeiboSDK {
 public:
  // The Weibo app's bundle identifier: the source of the URLs it opens here.
  static constexpr const char* kWeiboBundleIdentifier = "com.sina.weibo";
  static constexpr const char* kRegistedAppsPasteboardName = "weibosdk_registed_apps";

  static bool registerApp(const std::optional<std::string>& appKey);
  static bool unregisterApp() { return true; }
  static void enableDebugMode(bool enabled);
  static bool isWeiboAppInstalled();
  static bool isCanSSOAndShareInWeiboApp();
  static bool isCanSSOInWeiboApp() { return isCanSSOAndShareInWeiboApp(); }
  static bool isCanShareInWeiboAPP() { return isCanSSOAndShareInWeiboApp(); }
  static bool openWeiboApp();
  static std::string getWeiboAppInstallUrl();
  static std::optional<std::string> getWeiboAppSupportMaxSDKVersion();
  static std::string getSDKVersion();
  static bool sendRequest(const std::shared_ptr<WBBaseRequest>& request);
  static bool sendResponse(const std::shared_ptr<WBBaseResponse>& response);
  // `delegate` is used only during the call (may be null).
  static bool handleOpenURL_delegate(const std::string& url, WeiboSDKDelegate* delegate);
  // Revokes the token (GET "/oauth2/revokeoauth2" on the API host).
  static std::shared_ptr<WBHttpRequest> logOutWithToken_delegate_withTag(
      const std::optional<std::string>& token, std::weak_ptr<WBHttpRequestDelegate> delegate,
      const std::string& tag);
  // Invites a user (POST "/2/messages/invite.json" on the mobile API host).
  static std::shared_ptr<WBHttpRequest> inviteFriend_withUid_withToken_delegate_withTag(
      const std::string& data, const std::string& uid, const std::optional<std::string>& token,
      std::weak_ptr<WBHttpRequestDelegate> delegate, const std::string& tag);

  // Where the Weibo web services are: the real hosts unless configured
  // otherwise for this app's process.
  static WeiboServiceHosts serviceHosts();
  static void setServiceHosts(WeiboServiceHosts hosts);

  // Inner operations.
  // Kept alive by the pointer even if the app's process ends meanwhile.
  static std::shared_ptr<platform::Dictionary> requestUserInfoCache();
  static bool canAccessPrivatePasteboard();
  // The named pasteboard while private pasteboards exist, else the general
  // one whatever the name. Null without a device.
  static std::shared_ptr<platform::Pasteboard> pasteboardWithName_create(const std::string& name,
                                                                         bool create);
  static void removePasteboardWithName(const std::string& name);
  static std::string callbackSchemePrefix();
  static std::string registedAppsPasteboardName() { return kRegistedAppsPasteboardName; }
  static bool registerAppWithAppKey(const std::optional<std::string>& appKey);
  static bool registerAppWithApp(const std::shared_ptr<WeiboSDK3rdApp>& app);
  static bool openAppWithTransferObject(const std::shared_ptr<WBDataTransferObject>& object);
  static void directlySendResponseToCurrentApp(const std::shared_ptr<WBBaseResponse>& response);
  static void didReceiveUnSupportedRequest(const std::shared_ptr<WBBaseRequest>& request);
  static void didReceiveUnSupportedResponse(const std::shared_ptr<WBBaseResponse>&) {}
  // Entry points of the composer and the web authorisation page.
  static void didReceiveSendMessageToWeiboResponse(
      const std::shared_ptr<WBSendMessageToWeiboResponse>& response);
  static void didReceiveAuthorizeResponse_fromAuthorizeWebView(
      const std::shared_ptr<WBAuthorizeResponse>& response, WeiboSDKFallbackPage* webView);
  static std::optional<std::string> queryValueWithName_urlString(const std::string& name,
                                                                 const std::string& urlString);
  // The address with the parameters added to its query (before any
  // fragment), values percent-escaped; absent for an absent address.
  static std::optional<std::string> serializeURLString_withParams(
      const std::optional<std::string>& urlString, const platform::Dictionary& params);
  // "a=1&b=2;c=3" as a dictionary, keys and values percent-decoded; pieces
  // that are not one key and one value are skipped, a later key wins. Only
  // "UTF-8" is known as an encoding (any other gives an empty dictionary).
  static platform::Dictionary queryDictionaryOfURLQuery_usingEncoding(const std::string& query,
                                                                     const std::string& encoding);

  // The registered app key, absent before registerApp.
  static std::optional<std::string> registeredAppKey();
  static bool isDebugMode();
  // Writes `line` to the log when the debug flag is on.
  static void debugLog(const std::string& line);
  // The screens shown when Weibo cannot take a request: the built-in
  // authorisation page and composer unless others are installed (tests);
  // null goes back to the built-in ones.
  static void setFallbackScreens(std::shared_ptr<WeiboSDKFallbackScreens> screens);
  static std::shared_ptr<WeiboSDKFallbackScreens> fallbackScreens();
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WEIBO_SDK_H_
