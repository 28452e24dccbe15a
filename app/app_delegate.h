// The application delegate: the launch and the life-cycle callbacks. The
// launch work (registration with the share apps, cloud start, push) and the
// routing of other apps' answers join it with the share bridges and the
// cloud client.
#ifndef ORVIK_APP_APP_DELEGATE_H_
#define ORVIK_APP_APP_DELEGATE_H_

#include <memory>
#include <mutex>

#include "app/util/app_build_configuration.h"
#include "bridges/wechat/wx_api_delegate.h"
#include "bridges/weibo/weibo_sdk_delegate.h"
#include "platform/device/application.h"
#include "platform/ui/application_main.h"

namespace orvik::qq {
class TencentOAuth;
}

namespace orvik::app {

// The app delegate's `tencentOAuth`, owned for the whole run. It lives in
// the app's context because the registration task that makes it runs on a
// background queue, apart from any one delegate object.
class AppShareState {
 public:
  // The running app's; null without one.
  static std::shared_ptr<AppShareState> Current();
  std::shared_ptr<orvik::qq::TencentOAuth> tencentOAuth() const;
  void setTencentOAuth(std::shared_ptr<orvik::qq::TencentOAuth> oauth);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<orvik::qq::TencentOAuth> tencentOAuth_;  // guarded by mu_
};

class AppDelegate : public platform::ApplicationDelegate,
                    public orvik::weibo::WeiboSDKDelegate,
                    public wechat::WXApiDelegate {
 public:
  // The launch options are not read.
  bool application_didFinishLaunchingWithOptions(platform::Application& application,
                                                 const platform::Dictionary& options) override;
  void applicationWillResignActive(platform::Application&) override {}
  void applicationDidEnterBackground(platform::Application&) override {}
  void applicationWillEnterForeground(platform::Application&) override {}
  void applicationWillTerminate(platform::Application&) override {}

  // Cloud and push (app_delegate_push.cpp).
  // Starts the cloud client with the build's identifiers. The analytics
  // channel joins here when analytics exists.
  static void startCloud(const AppBuildConfiguration& config);
  // Asks for push permission (badge, sound and alert), by the registration
  // form the system version offers.
  void resignPushNotificaiton(platform::Application& application);
  void application_didRegisterForRemoteNotificationsWithDeviceToken(
      platform::Application& application, const platform::Data& deviceToken) override;
  void application_didFailToRegisterForRemoteNotificationsWithError(
      platform::Application& application, const platform::Error& error) override;
  // Clears the icon badge and brings the installation's badge back to 0.
  void applicationDidBecomeActive(platform::Application& application) override;
  // Remote notifications have no effect in this app.
  void application_didReceiveRemoteNotification(platform::Application& application,
                                                const platform::Dictionary& userInfo) override;

  // Share apps (app_delegate_share.cpp). The registration task runs once per
  // launch on the low-priority background queue; the launch does not wait.
  static void queueShareAppRegistration();
  static void registerShareApps(const AppBuildConfiguration& config);
  // Both open-URL callbacks route to every bridge (QQ, Weibo, WeChat, in
  // that order, whatever the earlier ones answered); true if any took it.
  bool application_openURL_sourceApplication_annotation(platform::Application& application,
                                                        const platform::URL& url,
                                                        const std::string& sourceApplication,
                                                        const platform::Value& annotation) override;
  bool application_handleOpenURL(platform::Application& application,
                                 const platform::URL& url) override;
  bool routeOpenURL(const platform::URL& url);
  // The login object the registration task made; null before it ran.
  std::shared_ptr<orvik::qq::TencentOAuth> tencentOAuth() const;
  // WeiboSDKDelegate.
  void didReceiveWeiboRequest(const std::shared_ptr<orvik::weibo::WBBaseRequest>& request) override;
  void didReceiveWeiboResponse(
      const std::shared_ptr<orvik::weibo::WBBaseResponse>& response) override;
  // WXApiDelegate.
  void onReq(const std::shared_ptr<wechat::BaseReq>& req) override;
  void onResp(const std::shared_ptr<wechat::BaseResp>& resp) override;
};

}  // namespace orvik::app

#endif  // ORVIK_APP_APP_DELEGATE_H_
