/*
 * Implements the WeiboSDK facade over one SDKState per app context, reached through State().
 * Registration stores the app key and writes the app's archived record to a shared registry
 * pasteboard. Each send goes through openAppWithTransferObject, which refuses to run before
 * registration and writes the object to its transfer pasteboard. It then opens a Weibo URL scheme
 * or, when Weibo cannot take the object, shows a built-in screen or an install alert. For incoming
 * URLs with the callback prefix, the id and sdkversion are read, and the object on the pasteboard
 * is validated and handed to the delegate.
 */
#include "bridges/weibo/weibo_sdk.h"

#include <atomic>
#include <mutex>

#include "bridges/weibo/install_weibo_app_alert.h"
#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_authorize_response.h"
#include "bridges/weibo/wb_base_request.h"
#include "bridges/weibo/wb_base_response.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/wb_send_message_to_weibo_response.h"
#include "bridges/weibo/wb_authorize_web_view.h"
#include "bridges/weibo/wb_composer_view_controller.h"
#include "bridges/weibo/wb_http_request.h"
#include "bridges/weibo/weibo_sdk_3rd_app.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/device.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/trace.h"

namespace orvik::weibo {

namespace {

// The bridge's state in one app process.
struct SDKState {
  // Set from the launch's background registration and read on the main thread.
  std::atomic<bool> debugMode{false};
  // appKey and hosts each have their own mutex; the remaining fields are used without locks.
  std::mutex keyMutex;
  std::optional<std::string> appKey;  // guarded by keyMutex
  // Main thread only.
  platform::Dictionary requestUserInfoCache;
  // Created on first need and held here, so the alert outlives the send that showed it.
  std::shared_ptr<InstallWeiboAppAlert> installAlert;
  // Null until setFallbackScreens or the first fallbackScreens() call, which installs
  // BuiltInScreens.
  std::shared_ptr<WeiboSDKFallbackScreens> fallbackScreens;
  std::mutex hostsMutex;
  WeiboServiceHosts hosts;  // guarded by hostsMutex
};

// The bridge's own screens: the web authorisation page and the composer.
class BuiltInScreens : public WeiboSDKFallbackScreens {
 public:
  bool showAuthorizeWebView(const std::shared_ptr<WBAuthorizeRequest>& request) override {
    auto page = WBAuthorizeWebView::initWithAuthorizeRequest(request);
    return page->show();
  }
  bool showComposer(const std::shared_ptr<WBSendMessageToWeiboRequest>& request) override {
    auto composer = WBComposerViewController::initWithWBSendMessageToWeiboRequest(request);
    return composer->show();
  }
};
// Each call looks the state up in the current AppContext; callers keep the returned pointer while
// they hold its locks.
std::shared_ptr<SDKState> State() { return platform::AppContext::Current()->get<SDKState>(); }

std::string OrNull(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

bool CanOpen(const std::string& url) {
  auto app = platform::Application::shared();
  return app && app->canOpenURL(url);
}

bool Open(const std::string& url) {
  auto app = platform::Application::shared();
  return app && app->openURL(url);
}

// Puts the items on the object's transfer pasteboard, persistent.
bool WriteTransferPasteboard(WBDataTransferObject& object) {
  // Fails at the first missing piece: no pasteboard name, no items, no pasteboard, or a failed
  // persist or write. Without private pasteboards this writes the general pasteboard, replacing
  // what it held.
  auto name = object.pasteboardName();
  if (!name) return false;
  auto items = object.transferObjectsForPasteboard();
  if (items.empty()) return false;
  auto pasteboard = WeiboSDK::pasteboardWithName_create(*name, true);
  if (!pasteboard) return false;
  if (!pasteboard->setPersistent(true).ok()) return false;
  return pasteboard->setItems(std::move(items)).ok();
}

}  // namespace

bool WeiboSDK::registerApp(const std::optional<std::string>& appKey) {
  return registerAppWithAppKey(appKey);
}

void WeiboSDK::enableDebugMode(bool enabled) { State()->debugMode = enabled; }

bool WeiboSDK::isDebugMode() { return State()->debugMode; }

void WeiboSDK::debugLog(const std::string& line) {
  if (isDebugMode()) platform::Log(line);
}

std::optional<std::string> WeiboSDK::registeredAppKey() {
  auto state = State();
  std::lock_guard lock(state->keyMutex);
  return state->appKey;
}

void WeiboSDK::setFallbackScreens(std::shared_ptr<WeiboSDKFallbackScreens> screens) {
  State()->fallbackScreens = std::move(screens);
}

// Installs BuiltInScreens whenever none is set, so the result is never null.
std::shared_ptr<WeiboSDKFallbackScreens> WeiboSDK::fallbackScreens() {
  auto state = State();
  if (!state->fallbackScreens) state->fallbackScreens = std::make_shared<BuiltInScreens>();
  return state->fallbackScreens;
}

// Returns a copy, so later setServiceHosts calls do not change hosts a caller already holds.
WeiboServiceHosts WeiboSDK::serviceHosts() {
  auto state = State();
  std::lock_guard lock(state->hostsMutex);
  return state->hosts;
}

void WeiboSDK::setServiceHosts(WeiboServiceHosts hosts) {
  auto state = State();
  std::lock_guard lock(state->hostsMutex);
  state->hosts = std::move(hosts);
}

bool WeiboSDK::isWeiboAppInstalled() { return CanOpen("sinaweibo://"); }

bool WeiboSDK::isCanSSOAndShareInWeiboApp() { return CanOpen("weibosdk://"); }

bool WeiboSDK::openWeiboApp() {
  return Open(isCanSSOAndShareInWeiboApp() ? "weibosdk://" : "sinaweibo://");
}

std::string WeiboSDK::getWeiboAppInstallUrl() {
  return "https://itunes.apple.com/cn/app/id350962117?mt=8";
}

std::optional<std::string> WeiboSDK::getWeiboAppSupportMaxSDKVersion() {
  if (CanOpen("weibosdk2.5://")) return "2.5";
  if (CanOpen("weibosdk://")) return "2.1";
  if (isWeiboAppInstalled()) return "1.0";
  return std::nullopt;
}

std::string WeiboSDK::getSDKVersion() { return kWeiboSDKVersion; }

std::shared_ptr<platform::Dictionary> WeiboSDK::requestUserInfoCache() {
  auto state = State();
  // Aliasing pointer: it shares ownership of the whole state but points at the cache, so the
  // dictionary lives as long as any holder. It takes no lock and is for main-thread use.
  return std::shared_ptr<platform::Dictionary>(state, &state->requestUserInfoCache);
}

bool WeiboSDK::canAccessPrivatePasteboard() {
  auto device = platform::Device::current();
  // Named private pasteboards are used only when the version integer is below 7; version 7 or
  // later, or a missing device, gives false and the general pasteboard.
  return device && platform::VersionIntegerValue(device->systemVersion()) < 7;
}

// On newer systems name and create are ignored, and every caller shares the general pasteboard.
std::shared_ptr<platform::Pasteboard> WeiboSDK::pasteboardWithName_create(const std::string& name,
                                                                          bool create) {
  if (canAccessPrivatePasteboard())
    return platform::Pasteboard::pasteboardWithName_create(name, create);
  return platform::Pasteboard::generalPasteboard();
}

// On newer systems no single pasteboard can be removed, so this empties the general one, whatever
// else was on it.
void WeiboSDK::removePasteboardWithName(const std::string& name) {
  if (canAccessPrivatePasteboard()) {
    platform::Pasteboard::removePasteboardWithName(name);
  } else if (auto general = platform::Pasteboard::generalPasteboard()) {
    general->setItems({});
  }
}

std::string WeiboSDK::callbackSchemePrefix() { return WeiboSDK3rdApp::callbackSchemePrefix(); }

// The key is stored before the app record is written, so it stays registered even when
// registerAppWithApp then fails; a missing key is logged and changes nothing.
bool WeiboSDK::registerAppWithAppKey(const std::optional<std::string>& appKey) {
  if (!appKey) {
    debugLog("WeiboSDK registerApp error : appKey不能为空");
    return false;
  }
  {
    auto state = State();
    std::lock_guard lock(state->keyMutex);
    state->appKey = appKey;
  }
  return registerAppWithApp(WeiboSDK3rdApp::currentApp());
}

// Keeps one item per app in the registry, each a single-entry map from app key to archived record.
// With items [A, B], registering C gives [C, A, B], and registering A again gives [A', B].
bool WeiboSDK::registerAppWithApp(const std::shared_ptr<WeiboSDK3rdApp>& app) {
  if (!app || !app->appKey()) return false;
  const std::string& key = *app->appKey();
  // Always a named pasteboard: Weibo finds every registered app there.
  auto registry =
      platform::Pasteboard::pasteboardWithName_create(kRegistedAppsPasteboardName, true);
  if (!registry) return false;
  auto archived = platform::ArchivedDataWithRootObject(WeiboSDK3rdApp::dictionaryWithApp(*app));
  if (!archived.ok()) return false;
  platform::PasteboardItem entry{{key, std::move(archived).value()}};

  auto items = registry->items();
  bool replaced = false;
  // Searches from the end and replaces only the last item whose first key matches.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!it->empty() && it->begin()->first == key) {
      *it = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) items.insert(items.begin(), std::move(entry));
  // Marked persistent before the items are written; a failure at either step returns false with
  // the key already stored.
  if (!registry->setPersistent(true).ok()) return false;
  return registry->setItems(std::move(items)).ok();
}

// Null requests return false. The cache entry is made only without private pasteboards, and only
// when both requestID and userInfo are set.
bool WeiboSDK::sendRequest(const std::shared_ptr<WBBaseRequest>& request) {
  if (!request) return false;
  if (!canAccessPrivatePasteboard() && request->requestID()) {
    // The response will replace the request on the general pasteboard; keep
    // the request's user info aside for it.
    if (const auto& info = request->userInfo()) {
      requestUserInfoCache()->set(*request->requestID(), *info);
    }
  }
  return openAppWithTransferObject(request);
}

bool WeiboSDK::sendResponse(const std::shared_ptr<WBBaseResponse>& response) {
  return openAppWithTransferObject(response);
}

// Checks run in order: registered key, validateBeforeSend, a current app, a scheme URL, then the
// pasteboard write, and any failure returns false. The choice between opening Weibo, a fallback
// screen and the install alert comes only after the write, so fallback paths leave the object on
// the pasteboard.
bool WeiboSDK::openAppWithTransferObject(const std::shared_ptr<WBDataTransferObject>& object) {
  debugLog("WeiboSDK openAppWithTransferObject");
  if (!object) return false;
  // Set before the checks; currentApp() may still leave it null, which the check below rejects.
  object->setApp(WeiboSDK3rdApp::currentApp());
  const std::string className = object->className();
  if (!registeredAppKey()) {
    debugLog("WeiboSDK send " + className +
             " error : 尚未注册第三方应用，请先调用 [WeiboSDK registerApp:] 方法注册");
    return false;
  }
  if (auto message = object->validateBeforeSend()) {
    debugLog("WeiboSDK send " + className + " error : " + *message);
    return false;
  }
  if (!object->app()) {
    debugLog("WeiboSDK send " + className + " error : object.app 不能为空");
    return false;
  }
  auto url = object->openWeiboAppScheme();
  if (!url || !WriteTransferPasteboard(*object)) return false;
  debugLog("WeiboAppSupportSDKVersion " + OrNull(getWeiboAppSupportMaxSDKVersion()));

  auto openWeibo = [&] {
    debugLog("WeiboSDK sending " + className + " bundleID=(" + OrNull(object->app()->bundleID()) +
             ")");
    return Open(*url);
  };
  if (isCanSSOAndShareInWeiboApp()) return openWeibo();

  bool wantsFallback = false;
  // Only authorise and post requests have fallbacks. Returning the screen's show() result means
  // true when a screen showed, not when anything reached Weibo.
  if (auto auth = std::dynamic_pointer_cast<WBAuthorizeRequest>(object)) {
    debugLog("WeiboSDK  CanNotAuthInWeiboApp " + className);
    if (auth->shouldShowWebViewForAuthIfCannotSSO()) {
      auto screens = fallbackScreens();
      return screens && screens->showAuthorizeWebView(auth);
    }
    debugLog("WeiboSDK Don't use Weibo Auth Webview");
    wantsFallback = true;
  } else if (auto share = std::dynamic_pointer_cast<WBSendMessageToWeiboRequest>(object)) {
    debugLog("WeiboSDK  CanNotShareInWeiboApp " + className);
    if (share->shouldShowComposerIfCannotShareInWBApp()) {
      auto screens = fallbackScreens();
      return screens && screens->showComposer(share);
    }
    debugLog("WeiboSDK Don't use Weibo SDK Composer");
    wantsFallback = true;
  }
  // Other objects, responses among them, still try the URL even though Weibo cannot take SSO and
  // sharing.
  if (!wantsFallback) return openWeibo();

  if (!object->shouldOpenWeiboAppInstallPageIfNotInstalled()) return false;
  debugLog("WeiboSDK 将询问是否打开微博客户端程序的安装页面");
  auto state = State();
  auto& alert = state->installAlert;
  if (!alert) alert = std::make_shared<InstallWeiboAppAlert>();
  alert->alertWithTransferObject(object);
  // True means the alert was shown; nothing has been sent yet.
  return true;
}

// Delivers a response to this app without Weibo. The URL is built with the registered key or an
// empty string, the response goes to its pasteboard, and any failure returns silently.
void WeiboSDK::directlySendResponseToCurrentApp(const std::shared_ptr<WBBaseResponse>& response) {
  if (!response) return;
  response->setApp(WeiboSDK3rdApp::currentApp());
  auto key = registeredAppKey();
  auto url = response->open3rdAppSchemeWithAppKey(key.value_or(""));
  if (!url || !WriteTransferPasteboard(*response)) return;
  // As if Weibo had answered: the URL reaches the app's open-URL handler
  // from the main queue, with Weibo as the source application.
  platform::DispatchQueue::main()->async([url = *url] {
    if (auto device = platform::Device::current()) {
      device->openURL(url, kWeiboBundleIdentifier);
    }
  });
}

// request must be non-null. The reply copies its app and requestID, carries kUnsupportedRequest,
// and goes out through openAppWithTransferObject half a second later on the main queue.
void WeiboSDK::didReceiveUnSupportedRequest(const std::shared_ptr<WBBaseRequest>& request) {
  auto response = WBBaseResponse::response();
  response->setApp(request->app());
  response->setStatusCode(WBStatusCode::kUnsupportedRequest);
  response->setRequestID(request->requestID());
  platform::DispatchQueue::main()->asyncAfter(0.5,
                                              [response] { openAppWithTransferObject(response); });
}

void WeiboSDK::didReceiveSendMessageToWeiboResponse(
    const std::shared_ptr<WBSendMessageToWeiboResponse>& response) {
  directlySendResponseToCurrentApp(response);
}

// A null webView is allowed; a given one is hidden before the response is delivered.
void WeiboSDK::didReceiveAuthorizeResponse_fromAuthorizeWebView(
    const std::shared_ptr<WBAuthorizeResponse>& response, WeiboSDKFallbackPage* webView) {
  if (webView != nullptr) webView->hide();
  directlySendResponseToCurrentApp(response);
}

std::optional<std::string> WeiboSDK::queryValueWithName_urlString(const std::string& name,
                                                                  const std::string& urlString) {
  std::string key = name;
  if (!platform::EndsWith(key, "=")) key += "=";
  const std::string lowered = platform::ToLower(urlString);
  const size_t at = lowered.find(platform::ToLower(key));
  if (at == std::string::npos) return std::nullopt;
  if (at > 0) {
    const char before = urlString[at - 1];
    if (before != '?' && before != '&' && before != '#') return std::nullopt;
  }
  const size_t start = at + key.size();
  const size_t end = urlString.find_first_of("&#", start);
  return platform::PercentDecode(std::string_view(urlString).substr(
      start, end == std::string::npos ? std::string::npos : end - start));
}

std::optional<std::string> WeiboSDK::serializeURLString_withParams(
    const std::optional<std::string>& urlString, const platform::Dictionary& params) {
  if (!urlString) return std::nullopt;
  const size_t hash = urlString->find('#');
  const std::string base = urlString->substr(0, hash);
  const std::optional<std::string> fragment =
      hash == std::string::npos ? std::nullopt : std::optional(urlString->substr(hash + 1));
  auto parsed = platform::URL::Parse(base);
  // If parsing fails, any '?' in the base counts as a query.
  const bool hasQuery = parsed ? parsed->query().has_value() : base.find('?') != std::string::npos;
  std::string pairs;
  for (const auto& [key, value] : params) {
    if (!pairs.empty()) pairs += "&";
    pairs += key + "=" +
             platform::PercentEscapeAllowing(WBHttpRequest::parameterText(value),
                                             platform::kUnreservedCharacters);
  }
  std::string out = base + (hasQuery ? "&" : "?") + pairs;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Only "utf-8" or "utf8", in any case, is accepted; any other encoding gives an empty dictionary.
// Pieces are split on & or ;, must hold exactly one '=', and both halves must decode:
// "a=1;b=2&c&d=1=2" gives {a: 1, b: 2}.
platform::Dictionary WeiboSDK::queryDictionaryOfURLQuery_usingEncoding(
    const std::string& query, const std::string& encoding) {
  platform::Dictionary out;
  const std::string lowered = platform::ToLower(encoding);
  if (lowered != "utf-8" && lowered != "utf8") return out;
  size_t start = 0;
  // The <= lets a trailing separator yield a final empty piece, which the '=' check drops.
  while (start <= query.size()) {
    const size_t end = query.find_first_of("&;", start);
    const std::string_view piece = std::string_view(query).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
      auto key = platform::PercentDecode(piece.substr(0, eq));
      auto value = platform::PercentDecode(piece.substr(eq + 1));
      if (key && value) out.set(*key, *value);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// A missing token is sent as an empty access_token; the hosts are a snapshot from serviceHosts().
std::shared_ptr<WBHttpRequest> WeiboSDK::logOutWithToken_delegate_withTag(
    const std::optional<std::string>& token, std::weak_ptr<WBHttpRequestDelegate> delegate,
    const std::string& tag) {
  platform::Dictionary params{{"access_token", platform::Value(token.value_or(""))}};
  return WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      serviceHosts().revokeURL(), "GET", params, std::move(delegate), tag);
}

std::shared_ptr<WBHttpRequest> WeiboSDK::inviteFriend_withUid_withToken_delegate_withTag(
    const std::string& data, const std::string& uid, const std::optional<std::string>& token,
    std::weak_ptr<WBHttpRequestDelegate> delegate, const std::string& tag) {
  platform::Dictionary params{{"uid", platform::Value(uid)},
                              {"data", platform::Value(data)},
                              {"access_token", platform::Value(token.value_or(""))}};
  return WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      serviceHosts().inviteURL(), "POST", params, std::move(delegate), tag);
}

// Returns false only when the URL lacks the prefix; every other outcome, a missing id or
// unreadable object included, returns true. The prefix is the callback prefix plus the registered
// key and "://", or the bare callback prefix when no key is registered.
bool WeiboSDK::handleOpenURL_delegate(const std::string& url, WeiboSDKDelegate* delegate) {
  debugLog("WeiboSDK handleOpenURL " + url);
  const auto key = registeredAppKey();
  const std::string prefix = callbackSchemePrefix() + (key ? *key + "://" : "");
  if (!platform::StartsWith(url, prefix)) return false;

  auto id = queryValueWithName_urlString("id", url);
  auto version = queryValueWithName_urlString("sdkversion", url);
  if (!version) version = "2.1";
  if (!id) return true;

  auto parsed = platform::URL::Parse(url);
  const std::string host = parsed && parsed->host() ? *parsed->host() : "";
  if (host == "request") {
    auto request = WBBaseRequest::objectFromPasteboardWithID_sdkVersion(*id, version);
    if (!request) return true;
    if (auto message = request->validateAfterReceive()) {
      debugLog("WeiboSDK didReceiveUnSupportedRequest error : " + *message + " (" +
               request->className() + ")");
      // Invalid requests get an automatic unsupported reply instead of reaching the delegate.
      didReceiveUnSupportedRequest(request);
    } else {
      debugLog("WeiboSDK didReceiveWeiboRequest " + request->className());
      if (delegate != nullptr) {
        platform::TraceCallback("didReceiveWeiboRequest:");
        delegate->didReceiveWeiboRequest(request);
      }
    }
  } else if (host == "response") {
    auto response = WBBaseResponse::objectFromPasteboardWithID_sdkVersion(*id, version);
    if (!response) return true;
    if (auto message = response->validateAfterReceive()) {
      debugLog("WeiboSDK didReceiveUnSupportedResponse error : " + *message + " (" +
               response->className() + ")");
      didReceiveUnSupportedResponse(response);
    } else {
      debugLog("WeiboSDK didReceiveWeiboResponse " + response->className());
      if (delegate != nullptr) {
        platform::TraceCallback("didReceiveWeiboResponse:");
        delegate->didReceiveWeiboResponse(response);
      }
    }
    // After any readable response, valid or not, both it and the request with the same ID are
    // removed from the pasteboard.
    response->removeFromPasteboard();
    if (const auto& requestID = response->requestID()) {
      WBBaseRequest().removeFromPasteboardWithID(*requestID);
    }
  }
  return true;
}

}  // namespace orvik::weibo
