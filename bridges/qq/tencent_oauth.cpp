/*
 * Implements the QQ login facade. Creation converts the app id, registers it with QQApi, OpenApi
 * and ConfigManager, and starts usage reporting. Authorizing tries OpenApi's app login first and
 * falls back to a web login through TCLoginViewKit. The outcome fills accessToken_, openId_ and
 * expirationDate_, and if the page gave no open id, it is fetched from the m_me endpoint. Results
 * reach the login delegate and, through the forwarding methods at the end, the session delegate.
 * Instances must be owned by a shared_ptr, because registration and the login callbacks rely on
 * weak_from_this.
 */
#include "bridges/qq/tencent_oauth.h"

#include "bridges/qq/api_base.h"
#include "bridges/qq/config_manager.h"
#include "bridges/qq/open_api.h"
#include "bridges/qq/qq_api.h"
#include "bridges/qq/reporting/mta4qc.h"
#include "bridges/qq/tencent_hosts.h"
#include "bridges/qq/tencent_request.h"
#include "bridges/qq/tx_appid_convert.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/bundle.h"
#include "platform/device/device.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/trace.h"
#include "platform/ui/alert_view.h"

namespace orvik::qq {

namespace {

// The serial numbers of web logins in this app.
struct LoginSerials {
  // fetch_add returns the previous value, so the first web login in an app context gets serial 1.
  std::atomic<int32_t> next{0};
};

// The comparison ignores case, so "TencentX" in the bundle matches a requested "tencentx".
bool AppListsScheme(const std::string& scheme) {
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return false;
  for (const auto& s : bundle->urlSchemes())
    if (platform::ToLower(s) == platform::ToLower(scheme)) return true;
  return false;
}

void ShowAlert(const std::string& title, const std::string& message) {
  // The alert has no delegate, one button, and no other buttons.
  auto alert = std::make_shared<platform::AlertView>(title, message, std::weak_ptr<platform::AlertViewDelegate>(),
                                                     std::optional<std::string>("我知道啦"),
                                                     std::vector<std::string>{});
  alert->show();
}

}  // namespace

std::shared_ptr<TencentOAuth> TencentOAuth::initWithAppId_andDelegate(
    const std::string& appId, std::weak_ptr<TencentSessionDelegate> delegate) {
  auto facade = std::shared_ptr<TencentOAuth>(new TencentOAuth());
  auto ids = TXAppidConvert::InitWithAppId(appId);
  // On failure, a facade is still returned, but it is unregistered: appId_ is empty, no delegate
  // is kept, and the destructor does nothing.
  if (!ids) {
    platform::Log("TencentOAuth: \"" + appId + "\" is not a QQ application id; QQ is not registered");
    return facade;
  }
  // appId_ has to be set before setSessionDelegate runs, because that method returns early without
  // registering while appId_ is empty.
  facade->appId_ = ids->GetConnectionAppId();
  facade->registered_ = true;
  facade->setSessionDelegate(std::move(delegate));
  facade->redirectURI_ = kTencentMainWebHost;
  QQApi::registerQQConnectAppId(ids->GetConnectionAppId());
  QQApi::registerPluginWithId(ids->GetMQQAppId());
  auto config = ConfigManager::sharedInstance();
  config->setAppId(facade->appId_);
  // The fetched policy switches the usage reporting on or off; until it is
  // in, the stored one (or the default) says whether it starts.
  const std::string connectionId = facade->appId_;
  // The callback captures the id by value, not the facade, so a policy that arrives late neither
  // needs nor extends the facade's lifetime.
  config->fetchPolicy([connectionId](bool reportingEnabled) {
    MTA4QC::setReportingEnabled(reportingEnabled, connectionId);
  });
  // A missing "DataReportEnable" value counts as true.
  if (config->valueForKey("DataReportEnable").toBool(true)) MTA4QC::start4QQConnect(connectionId);
  return facade;
}

TencentOAuth::~TencentOAuth() {
  // Only facades that passed registration unregister, which matches the early return in the
  // factory.
  if (registered_) OpenApi::unregisterApp(this);
}

void TencentOAuth::setSessionDelegate(std::weak_ptr<TencentSessionDelegate> delegate) {
  sessionDelegate_ = std::move(delegate);
  if (appId_.empty()) return;
  // Each call with a non-empty appId_ registers again under "tencent" + appId_, with the new
  // delegate.
  OpenApi::registerApp("tencent" + appId_, sessionDelegate_, weak_from_this());
}

void TencentOAuth::setOpenId(std::optional<std::string> openId) {
  openId_ = std::move(openId);
  // An absent or empty open id is stored but not passed to QQApi.
  if (openId_ && !openId_->empty()) QQApi::registerQQConnectOpenId(*openId_);
}

bool TencentOAuth::isSessionValid() const {
  // Both the token and the expiry must be present, and the expiry must be strictly later than now.
  return accessToken_ && expirationDate_ && *expirationDate_ > platform::DeviceClock().now();
}

bool TencentOAuth::authorize_inSafari(const std::vector<std::string>& permissions, bool inSafari) {
  // Passing nullopt clears any earlier localAppId_.
  return authorize_localAppId_inSafari(permissions, std::nullopt, inSafari);
}

bool TencentOAuth::authorize_localAppId_inSafari(const std::vector<std::string>& permissions,
                                                 std::optional<std::string> localAppId, bool inSafari) {
  localAppId_ = std::move(localAppId);
  // The permissions stored here are the ones given by the caller, before any replacement by the
  // login delegate.
  permissions_ = permissions;
  userNick_.clear();
  // The facade passes itself as the login delegate, so the outcome reaches the session delegate
  // through the forwarding methods.
  return authorizeWithPermissions_andExtraParams_delegate_inSafari(permissions, {}, weak_from_this(),
                                                                   inSafari);
}

bool TencentOAuth::authorizeWithPermissions_andExtraParams_delegate_inSafari(
    std::vector<std::string> permissions, const platform::Dictionary& extraParams,
    std::weak_ptr<TencentLoginDelegate> delegate, bool) {
  if (auto d = delegate.lock()) {
    if (auto replaced = d->getAuthorizedPermissions_withExtraParams(permissions, extraParams))
      permissions = *replaced;
  }
  if (auto schema = ConfigManager::sharedInstance()->valueForKey("CommonSSOQZoneSchema").toString()) {
    auto app = platform::Application::shared();
    if (app) (void)app->canOpenURL(*schema + "://sdk");
  }
  // The web login runs only when OpenApi reports that it did not take the request.
  if (OpenApi::authorizeWithPermission_delegate_firstCall(permissions, delegate, true)) return true;
  return startWebLogin(permissions, extraParams, delegate);
}

bool TencentOAuth::startWebLogin(const std::vector<std::string>& permissions,
                                 const platform::Dictionary& extra,
                                 std::weak_ptr<TencentLoginDelegate> delegate) {
  if (!AppListsScheme("tencent" + appId_)) {
    ShowAlert("配置错误", "应用工程配置错误，scheme没有配置，请参考SDK使用文档");
    return false;
  }
  auto device = platform::Device::current();
  // A missing device counts as offline.
  if (!device || device->networkState() == platform::NetworkState::kOff) {
    platform::TraceCallback("tencentDidNotNetWork");
    if (auto s = sessionDelegate_.lock()) s->tencentDidNotNetWork();
    // The login delegate is skipped when it is this object. Its tencentDidNotNetWork would forward
    // to the session delegate and notify it a second time.
    if (auto d = delegate.lock(); d && d.get() != this) d->tencentDidNotNetWork();
    return false;
  }
  const int32_t serial = platform::AppContext::Current()->get<LoginSerials>()->next.fetch_add(1) + 1;
  if (!loginViewKit_) loginViewKit_ = std::make_shared<TCLoginViewKit>();
  std::weak_ptr<TencentOAuth> weak = weak_from_this();
  loginViewKit_->open(
      TCLoginViewKit::Login{appId_, redirectURI_, permissions, std::to_string(serial), extra},
      [weak, delegate](const std::string&, const TCLoginViewKit::Outcome& outcome) {
        auto self = weak.lock();
        auto d = delegate.lock();
        if (!self || !d) return;
        if (outcome.kind == TCLoginViewKit::Outcome::kSuccess) {
          self->accessToken_ = outcome.accessToken;
          if (outcome.openId) self->setOpenId(outcome.openId);
          // The expiry is now plus the page's expiresIn, or plus kDefaultExpirySeconds when the
          // page sent none.
          self->expirationDate_ = platform::DeviceClock().now() + outcome.expiresIn.value_or(kDefaultExpirySeconds);
          self->encryToken_ = outcome.encryToken;
          self->passData_ = outcome.passData;
          if (self->isOpenIdValid()) {
            platform::TraceCallback("tencentDidLogin");
            d->tencentDidLogin();
          } else {
            // The page gave no open id: ask the service for it.
            TencentRequestDelegate ask;
            ask.request_didLoadRawResponse = [weak, d](TencentRequest&, const platform::Data& body) {
              auto self2 = weak.lock();
              if (!self2) return;
              std::string text = platform::StringFromData(body);
              // This strips a "callback( … );" wrapper: 10 characters in front and 3 behind. For
              // example, "callback( {\"a\":1} );" has size 20, and substr(10, 7) leaves
              // "{\"a\":1}".
              if (text.starts_with("callback") && text.size() > 13) text = text.substr(10, text.size() - 13);
              auto json = platform::ParseJSON(text);
              // Text that is not JSON, or has no "openid" value, ends in
              // tencentDidNotLogin(false), the same as a failed request.
              auto openId = json.ok() ? (*json)["openid"].toString() : std::nullopt;
              if (openId && !openId->empty()) {
                self2->setOpenId(openId);
                platform::TraceCallback("tencentDidLogin");
                d->tencentDidLogin();
              } else {
                platform::TraceCallback("tencentDidNotLogin:");
                d->tencentDidNotLogin(false);
              }
            };
            ask.request_didFailWithError = [d](TencentRequest&, const platform::Error&) {
              d->tencentDidNotLogin(false);
            };
            platform::Dictionary params{{"format", platform::Value("json")},
                                        {"oauth_consumer_key", platform::Value(self->appId_)},
                                        {"access_token", platform::Value(self->accessToken_.value_or(""))},
                                        {"openid", platform::Value("")}};
            TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL(
                std::move(params), "GET", std::move(ask),
                std::string(kTencentOpenMobileEndpoint) + "/oauth2.0/m_me")
                ->connect();
          }
        } else if (outcome.kind == TCLoginViewKit::Outcome::kCancel) {
          platform::TraceCallback("tencentDidNotLogin:");
          d->tencentDidNotLogin(true);
        } else {
          platform::TraceCallback("tencentDidNotLogin:");
          d->tencentDidNotLogin(false);
        }
      });
  return true;
}

void TencentOAuth::logout(TencentSessionDelegate* delegate) {
  // The token, open id, expiry and permissions are cleared. The open id is reset directly rather
  // than through setOpenId, so QQApi is not called here.
  accessToken_.reset();
  openId_.reset();
  expirationDate_.reset();
  permissions_.clear();
  // Only one delegate hears the logout. The passed one is used only when the session delegate is
  // gone.
  if (auto s = sessionDelegate_.lock()) {
    s->tencentDidLogout();
  } else if (delegate) {
    delegate->tencentDidLogout();
  }
}

bool TencentOAuth::HandleOpenURL(const std::optional<platform::URL>& url) { return OpenApi::handleOpenURL(url); }

bool TencentOAuth::CanHandleOpenURL(const std::optional<platform::URL>& url) {
  // TencentApiInterface is asked first, with no delegate. OpenApi is asked only if it declines.
  if (TencentApiInterface::canOpenURL_delegate(url, nullptr)) return true;
  return OpenApi::canHandleOpenURL(url);
}

bool TencentOAuth::handleOpenURL(const std::optional<platform::URL>& url) {
  if (!url) return false;
  // The login page gets the first chance at the URL. Otherwise, it goes to TencentApiInterface
  // with the session delegate, which is null if that delegate is gone.
  if (loginViewKit_ && loginViewKit_->handleOpenURL(url->absoluteString())) return true;
  return TencentApiInterface::handleOpenURL_delegate(url, sessionDelegate_.lock().get());
}

// An app counts as installed when OpenApi reports a version above 0. The QZone check below works
// the same way.
bool TencentOAuth::iphoneQQInstalled() { return OpenApi::qqVersion() > 0; }
bool TencentOAuth::iphoneQQSupportSSOLogin() { return OpenApi::iphoneQQSupportSSOLogin(); }
bool TencentOAuth::iphoneQZoneInstalled() { return OpenApi::qzoneVersion() > 0; }
bool TencentOAuth::iphoneQZoneSupportSSOLogin() { return OpenApi::iphoneQZoneSupportSSOLogin(); }

void TencentOAuth::tencentDidLogin() {
  // The account the user logged in with is named to the usage reporting.
  if (isOpenIdValid()) MTA4QC::reportQQ(*openId_);
  if (auto s = sessionDelegate_.lock()) s->tencentDidLogin();
}
void TencentOAuth::tencentDidNotLogin(bool cancelled) {
  // The forwarding is dropped when the session delegate is gone. The same holds for
  // tencentDidNotNetWork below.
  if (auto s = sessionDelegate_.lock()) s->tencentDidNotLogin(cancelled);
}
void TencentOAuth::tencentDidNotNetWork() {
  if (auto s = sessionDelegate_.lock()) s->tencentDidNotNetWork();
}

}  // namespace orvik::qq
