// The app's handle on the Tencent open platform. Creating it registers the
// app with the QQ bridge (the share callback scheme and the registration
// record), fetches the bridge's policy and names the delegate that hears
// login results. It can also log a QQ user in, through the QQ app or a web
// login page; the session (token, open id, expiry) lives in this object only.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_OAUTH_H_
#define ORVIK_BRIDGES_QQ_TENCENT_OAUTH_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridges/qq/tc_login_view_kit.h"
#include "bridges/qq/tencent_session_delegate.h"
#include "platform/foundation/url.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class TencentOAuth : public TencentLoginDelegate, public std::enable_shared_from_this<TencentOAuth> {
 public:
  static constexpr const char* kSdkVersion = "2.3";
  static constexpr double kDefaultExpirySeconds = 2592000;

  // An id of neither form gives an unconfigured facade: no id, no delegate,
  // no registration (sharing then ends with "not registered").
  static std::shared_ptr<TencentOAuth> initWithAppId_andDelegate(
      const std::string& appId, std::weak_ptr<TencentSessionDelegate> delegate);
  ~TencentOAuth() override;

  void setSessionDelegate(std::weak_ptr<TencentSessionDelegate> delegate);
  std::shared_ptr<TencentSessionDelegate> sessionDelegate() const { return sessionDelegate_.lock(); }

  bool authorize_inSafari(const std::vector<std::string>& permissions, bool inSafari);
  bool authorize_localAppId_inSafari(const std::vector<std::string>& permissions,
                                     std::optional<std::string> localAppId, bool inSafari);
  bool authorizeWithPermissions_andExtraParams_delegate_inSafari(
      std::vector<std::string> permissions, const platform::Dictionary& extraParams,
      std::weak_ptr<TencentLoginDelegate> delegate, bool inSafari);
  void logout(TencentSessionDelegate* delegate);

  bool isSessionValid() const;
  bool isOpenIdValid() const { return openId_.has_value() && !openId_->empty(); }

  static bool HandleOpenURL(const std::optional<platform::URL>& url);
  static bool CanHandleOpenURL(const std::optional<platform::URL>& url);
  // The web login first, then the Tencent app messages.
  bool handleOpenURL(const std::optional<platform::URL>& url);

  static bool iphoneQQInstalled();
  static bool iphoneQQSupportSSOLogin();
  static bool iphoneQZoneInstalled();
  static bool iphoneQZoneSupportSSOLogin();
  static std::string sdkVerison() { return kSdkVersion; }

  // TencentLoginDelegate: the facade forwards to its session delegate.
  void tencentDidLogin() override;
  void tencentDidNotLogin(bool cancelled) override;
  void tencentDidNotNetWork() override;

  const std::string& appId() const { return appId_; }
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<std::string> token) { accessToken_ = std::move(token); }
  const std::optional<std::string>& openId() const { return openId_; }
  // A non-empty open id is also the share engine's.
  void setOpenId(std::optional<std::string> openId);
  const std::optional<double>& expirationDate() const { return expirationDate_; }
  void setExpirationDate(std::optional<double> date) { expirationDate_ = date; }
  const std::vector<std::string>& permissions() const { return permissions_; }
  const platform::Dictionary& passData() const { return passData_; }
  void setPassData(platform::Dictionary data) { passData_ = std::move(data); }
  const std::optional<std::string>& encryToken() const { return encryToken_; }
  void setEncryToken(std::optional<std::string> token) { encryToken_ = std::move(token); }
  const std::string& redirectURI() const { return redirectURI_; }
  std::shared_ptr<TCLoginViewKit> loginViewKit() const { return loginViewKit_; }

 private:
  TencentOAuth() = default;
  bool startWebLogin(const std::vector<std::string>& permissions, const platform::Dictionary& extra,
                     std::weak_ptr<TencentLoginDelegate> delegate);

  std::string appId_;
  std::weak_ptr<TencentSessionDelegate> sessionDelegate_;
  std::optional<std::string> accessToken_;
  std::optional<std::string> openId_;
  std::optional<double> expirationDate_;  // device seconds since 1970
  std::vector<std::string> permissions_;
  platform::Dictionary passData_;
  std::optional<std::string> encryToken_;
  std::string redirectURI_;
  std::optional<std::string> localAppId_;
  std::string userNick_;
  std::shared_ptr<TCLoginViewKit> loginViewKit_;
  bool userGetUserInfo_ = true;
  bool registered_ = false;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_OAUTH_H_
