/*
 * Drives single sign-on through the QQ app and routes the URLs that open this app. registerApp
 * stores the scheme, session delegate and handler in an OpenApiState held by the current
 * AppContext. authorizeWithPermission_delegate_firstCall archives a request record onto a
 * pasteboard, remembers where it went and opens QQ. When QQ answers by opening the app,
 * handleOpenURL passes URLs of the app scheme with host "qzapp" to processMessage. processMessage
 * reads the answer record back from the pasteboard and reports it to the login delegate or the
 * session delegate. The version probes only ask whether the system can open QQ's and QZone's
 * schemes.
 */
#include "bridges/qq/open_api.h"

#include "bridges/qq/api_base.h"
#include "bridges/qq/qq_api_archive_support.h"
#include "bridges/qq/tencent_hosts.h"
#include "bridges/qq/tencent_oauth.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/bundle.h"
#include "platform/device/device.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/text.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/trace.h"

namespace orvik::qq {

namespace {

// The login registration of the running app.
struct OpenApiState {
  // Most methods hold this lock while they read or write the fields below, copy what they need,
  // and call delegates and the facade only after releasing it.
  std::mutex mu;
  std::string appScheme;
  // These are held weakly, so a registration never keeps a delegate or the facade alive; each use
  // locks the pointer and copes with one that has expired.
  std::weak_ptr<TencentSessionDelegate> sessionDelegate;
  std::weak_ptr<TencentOAuth> handler;
  // Where the single sign-on record went: the type on the general
  // pasteboard, or the unique pasteboard's name.
  std::optional<std::string> ssoName;
  bool ssoGeneral = false;
  // This is set only after QQ was opened, so a failed launch leaves the previous login delegate in
  // place.
  std::weak_ptr<TencentLoginDelegate> loginDelegate;
};

// The state lives in the current AppContext, so every static method of OpenApi sees the same
// registration.
std::shared_ptr<OpenApiState> State() { return platform::AppContext::Current()->get<OpenApiState>(); }

// Gives false when there is no shared application.
bool CanOpen(const std::string& url) {
  auto app = platform::Application::shared();
  return app && app->canOpenURL(url);
}

// True when the device's system version compares at or above `version`; with no device it is
// false, so the callers' pre-7.0 thresholds apply.
bool SystemAtLeast(const char* version) {
  auto device = platform::Device::current();
  return device && platform::CompareVersions(device->systemVersion(), version) >= 0;
}

// Compares `scheme` without regard to case against the URL schemes that the main bundle declares;
// with no bundle the result is false.
bool AppListsScheme(const std::string& scheme) {
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return false;
  for (const auto& s : bundle->urlSchemes())
    if (platform::ToLower(s) == platform::ToLower(scheme)) return true;
  return false;
}

// Joins with commas and no trailing comma: {"get_user_info","add_share"} gives
// "get_user_info,add_share", and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

// Path components as the platform gives them: the root "/" and each name.
std::vector<std::string> PathComponents(const std::string& path) {
  // "/a/b" gives {"/","a","b"}; empty segments from doubled or trailing slashes are dropped, so
  // "/a//b/" gives the same three entries.
  std::vector<std::string> out;
  if (path.starts_with("/")) out.push_back("/");
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

std::optional<platform::Dictionary> ReadRecord(const std::optional<platform::Data>& bytes) {
  // No bytes, a failed unarchive or a root that is not a dictionary all give nullopt.
  if (!bytes) return std::nullopt;
  archive::RegisterClasses();
  auto value = platform::UnarchiveObjectWithData(*bytes);
  if (!value.ok() || !value->isDictionary()) return std::nullopt;
  return value->asDictionary();
}

}  // namespace

int OpenApi::qqVersion() {
  // Probes from the newest scheme down and returns the level of the first one that opens, so a QQ
  // that opens several schemes reports its highest.
  if (CanOpen("mqqopensdkapiV2://qqapp")) return 3;
  if (CanOpen("mqqOpensdkSSoLogin://qqapp")) return 2;
  if (CanOpen("mqq://qqapp")) return 1;
  return 0;
}

int OpenApi::qzoneVersion() {
  // QZone levels run from 5 for the newest scheme down to 0 when no scheme opens.
  if (CanOpen("mqzoneopensdkapiV2://qzapp")) return 5;
  if (CanOpen("mqzoneopensdkapi19://qzapp")) return 4;
  if (CanOpen("mqzoneopensdkapi://qzapp")) return 3;
  if (CanOpen("mqzoneopensdk://qzapp")) return 2;
  if (CanOpen("mqzone://qzapp")) return 1;
  return 0;
}

// On system 7.0 or later, QQ needs level 3 and QZone needs level 5; below 7.0, QQ needs level 2 or
// more and QZone needs level 3 or more.
bool OpenApi::iphoneQQSupportSSOLogin() { return qqVersion() > (SystemAtLeast("7.0") ? 2 : 1); }
bool OpenApi::iphoneQZoneSupportSSOLogin() { return qzoneVersion() > (SystemAtLeast("7.0") ? 4 : 2); }

void OpenApi::registerApp(const std::string& appScheme, std::weak_ptr<TencentSessionDelegate> delegate,
                          std::weak_ptr<TencentOAuth> handler) {
  auto state = State();
  std::lock_guard lock(state->mu);
  state->appScheme = appScheme;
  state->sessionDelegate = std::move(delegate);
  state->handler = std::move(handler);
}

void OpenApi::unregisterApp(const TencentOAuth* handler) {
  // Clears the registration only when it belongs to `handler` or its handler has already gone, so
  // one facade cannot unregister another facade that registered after it. The scheme, the login
  // delegate and the sign-on name are left as they are.
  auto state = platform::AppContext::Current()->find<OpenApiState>();
  if (!state) return;
  std::lock_guard lock(state->mu);
  auto current = state->handler.lock();
  if (current && current.get() != handler) return;
  state->sessionDelegate.reset();
  state->handler.reset();
}

platform::Dictionary OpenApi::parseParams(std::string_view text) {
  // "a=1&b&c=2=3&=4&d=%41" gives {a:"1", d:"A"}: "b" has no '=', "c=2=3" has two, and "=4" has an
  // empty key. A piece whose key or value fails percent-decoding is also skipped, and a later
  // duplicate key overwrites an earlier one.
  platform::Dictionary out;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos || eq == 0 || piece.find('=', eq + 1) != std::string_view::npos)
      continue;
    auto key = platform::PercentDecode(piece.substr(0, eq));
    auto value = platform::PercentDecode(piece.substr(eq + 1));
    if (key && value) out.set(*key, *value);
  }
  return out;
}

bool OpenApi::authorizeWithPermission_delegate_firstCall(const std::vector<std::string>& permissions,
                                                         std::weak_ptr<TencentLoginDelegate> delegate,
                                                         bool) {
  // QQ must open at least the single sign-on scheme, which is level 2.
  if (qqVersion() < 2) return false;
  const bool general = CanOpen("mqqopensdkapiV2://");
  // From system 7.0 the record can only go through the general pasteboard, so QQ must also open
  // mqqopensdkapiV2.
  if (SystemAtLeast("7.0") && !general) return false;
  auto state = State();
  auto facade = state->handler.lock();
  auto bundle = platform::Bundle::mainBundle();
  const std::string appId = facade ? facade->appId() : "";
  const std::string displayName =
      bundle ? bundle->objectForInfoDictionaryKey(platform::kCFBundleDisplayNameKey).toString().value_or("") : "";
  // Without a live facade the app id is empty and the attempt ends here, as it does for a bundle
  // with no display name.
  if (appId.empty() || displayName.empty()) return false;
  platform::Dictionary record{
      {"scope", platform::Value(Joined(permissions))},
      {"app_id", platform::Value(appId)},
      {"client_id", platform::Value(appId)},
      {"app_name", platform::Value(displayName)},
      {"response_type", platform::Value("token")},
  };
  // The SDK info is set after the fixed fields, so any key it shares with them replaces their
  // value.
  for (const auto& [k, v] : TencentSDKInfo()) record.set(k, v);
  const std::string appScheme = "tencent" + appId;
  // QQ answers by opening "tencent" plus the app id, so the bundle must declare that scheme.
  if (!AppListsScheme(appScheme)) return false;
  auto bytes = platform::ArchivedDataWithRootObject(platform::Value(record));
  if (!bytes.ok()) return false;
  std::string name;
  // The general path uses the type "com.tencent.tencent<appId>" as the name; the other path writes
  // a fixed type to a new uniquely named pasteboard and uses that pasteboard's name. Either way
  // `name` is what the URL carries and what is stored for processMessage.
  if (general) {
    auto pb = platform::Pasteboard::generalPasteboard();
    name = "com.tencent." + appScheme;
    if (!pb || !pb->setData_forPasteboardType(*bytes, name).ok()) return false;
  } else {
    auto pb = platform::Pasteboard::pasteboardWithUniqueName();
    if (!pb || !pb->setData_forPasteboardType(*bytes, kNamedPasteboardType).ok()) return false;
    name = pb->name();
  }
  {
    // The name is stored before QQ is opened, because processMessage reads it from the state when
    // QQ answers.
    std::lock_guard lock(state->mu);
    state->ssoName = name;
    state->ssoGeneral = general;
  }
  const std::string url = platform::PercentEscape(
      "mqqOpensdkSSoLogin://SSoLogin/" + appScheme + "/" + name +
          (general ? "?generalpastboard=1" : "?generalpastboard=0"),
      platform::kURLIllegalCharacters);
  auto app = platform::Application::shared();
  if (!app || !app->openURL(url)) return false;
  std::lock_guard lock(state->mu);
  state->loginDelegate = std::move(delegate);
  return true;
}

bool OpenApi::processMessage(const platform::URL& url) {
  auto state = State();
  const auto components = PathComponents(url.path());
  // Only a path of three components is QQ's answer, as in "/x/0" giving {"/","x","0"}, where the
  // last component is the command; any other shape goes to the facade.
  if (components.size() != 3) {
    auto facade = state->handler.lock();
    return facade && facade->handleOpenURL(url);
  }
  const std::string command = components[2];
  platform::Dictionary params = parseParams(url.query().value_or(""));
  std::optional<std::string> name;
  std::shared_ptr<TencentLoginDelegate> delegate;
  std::shared_ptr<TencentOAuth> facade;
  std::shared_ptr<TencentSessionDelegate> session;
  {
    std::lock_guard lock(state->mu);
    name = state->ssoName;
    delegate = state->loginDelegate.lock();
    facade = state->handler.lock();
    session = state->sessionDelegate.lock();
  }
  std::optional<platform::Dictionary> record;
  // The query decides which pasteboard holds the answer, not the stored state.
  if (params.get("generalpastboard").toString() == "1") {
    auto pb = platform::Pasteboard::generalPasteboard();
    if (pb && name) {
      record = ReadRecord(pb->dataForPasteboardType(*name));
      if (record) {
        // Only the record's type is removed from each item, and items left empty are dropped, so
        // the rest of the general pasteboard is written back.
        auto items = pb->items();
        for (auto& item : items) item.erase(*name);
        std::erase_if(items, [](const platform::PasteboardItem& i) { return i.empty(); });
        (void)pb->setItems(std::move(items));
      }
    }
    // Announced on the general pasteboard but not there: nothing to report.
    if (!record) {
      platform::Log("Tencent login: the answer announced on the general pasteboard is missing");
      return true;
    }
  } else {
    std::shared_ptr<platform::Pasteboard> pb;
    if (name) pb = platform::Pasteboard::pasteboardWithName_create(*name, false);
    if (pb) record = ReadRecord(pb->dataForPasteboardType(kNamedPasteboardType));
    // A missing unique pasteboard or a missing record is read as the user cancelling, so the login
    // delegate still hears back.
    if (!record) record = platform::Dictionary{{"user_cancelled", platform::Value("YES")}};
  }
  // Command "0" is a login answer; with no login delegate left, the answer is dropped.
  if (command == "0") {
    if (!delegate) return true;
    if (record->get("user_cancelled").toString() == "YES") {
      platform::TraceCallback("tencentDidNotLogin:");
      delegate->tencentDidNotLogin(true);
      return true;
    }
    if (facade) {
      // `rest` keeps every field of the record except the four copied onto the facade, and it is
      // handed over as pass data.
      platform::Dictionary rest = *record;
      facade->setOpenId(record->get("openid").toString());
      facade->setAccessToken(record->get("access_token").toString());
      // expires_in may be a number or numeric text. "7200" gives now plus 7200 seconds, while 0 or
      // text that does not parse gives the far-future date. A missing field gives the facade's
      // default expiry.
      const platform::Value& expires = record->get("expires_in");
      const double now = platform::DeviceClock().now();
      if (expires.isNull()) {
        facade->setExpirationDate(now + TencentOAuth::kDefaultExpirySeconds);
      } else {
        double seconds = expires.toReal().value_or(std::atof(expires.toString().value_or("0").c_str()));
        facade->setExpirationDate(seconds == 0 ? 4102444800.0 /* far future */ : now + seconds);
      }
      facade->setEncryToken(record->get("encrytoken").toString());
      for (const char* key : {"openid", "access_token", "expires_in", "encrytoken"}) rest.erase(key);
      facade->setPassData(std::move(rest));
      // Login counts only when all three values are present after the copy. Otherwise, and also
      // when there is no facade, the delegate gets tencentDidNotLogin(false) rather than the true
      // that a cancel gives.
      if (facade->isOpenIdValid() && facade->accessToken() && facade->expirationDate()) {
        platform::TraceCallback("tencentDidLogin");
        delegate->tencentDidLogin();
        return true;
      }
    }
    platform::TraceCallback("tencentDidNotLogin:");
    delegate->tencentDidNotLogin(false);
    return true;
  }
  // Answers of open-platform calls made through QQ.
  const platform::Data* bytes = record->get("response_data").dataIf();
  if (!bytes) return true;
  archive::RegisterClasses();
  auto response = platform::UnarchiveObjectWithData(*bytes);
  auto apiResponse = response.ok() ? response->asObjectOf<APIResponse>() : nullptr;
  if (!apiResponse || !session) return true;
  // Command "1" is reported as "SendStory". Other all-digit commands are not reported, and a
  // command with any other character is passed on as the message name.
  if (command == "1") {
    session->responseDidReceived_forMessage(apiResponse, "SendStory");
  } else if (command.find_first_not_of("0123456789") != std::string::npos) {
    session->responseDidReceived_forMessage(apiResponse, command);
  }
  return true;
}

bool OpenApi::handleOpenURL(const std::optional<platform::URL>& url) {
  // Tries three routes in order: the API interface first, then QQ's answer on the app scheme with
  // host "qzapp", then the facade. The scheme is compared without regard to case, and an empty
  // registered scheme never matches.
  if (!url) return false;
  auto state = State();
  std::shared_ptr<TencentSessionDelegate> session;
  std::shared_ptr<TencentOAuth> facade;
  std::string appScheme;
  {
    std::lock_guard lock(state->mu);
    session = state->sessionDelegate.lock();
    facade = state->handler.lock();
    appScheme = state->appScheme;
  }
  if (TencentApiInterface::canOpenURL_delegate(url, session.get()))
    return TencentApiInterface::handleOpenURL_delegate(url, session.get());
  if (!appScheme.empty() && url->scheme() && platform::ToLower(*url->scheme()) == platform::ToLower(appScheme) &&
      url->host() == "qzapp")
    return processMessage(*url);
  return facade && facade->handleOpenURL(url);
}

bool OpenApi::canHandleOpenURL(const std::optional<platform::URL>& url) {
  // Mirrors handleOpenURL's routes without handling anything, and asks the API interface without a
  // delegate. The last route accepts only when the facade has a login view kit and the URL starts
  // with "<scheme>://" followed by the web authorization host.
  if (!url) return false;
  auto state = State();
  std::string appScheme;
  std::shared_ptr<TencentOAuth> facade;
  {
    std::lock_guard lock(state->mu);
    appScheme = state->appScheme;
    facade = state->handler.lock();
  }
  if (TencentApiInterface::canOpenURL_delegate(url, nullptr)) return true;
  if (!appScheme.empty() && url->scheme() && platform::ToLower(*url->scheme()) == platform::ToLower(appScheme) &&
      url->host() == "qzapp")
    return true;
  if (facade && facade->loginViewKit()) {
    const std::string text = url->absoluteString();
    return text.starts_with(appScheme + "://" + kTencentWebAuthorizationHost);
  }
  return false;
}

}  // namespace orvik::qq
