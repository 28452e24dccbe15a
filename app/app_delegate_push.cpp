// The app delegate's side of the cloud: starting the client at launch, push
// permission, the device token and the badge.
#include "app/util/app_build_configuration.h"
#include "app/app_delegate.h"
#include "cloud/av_installation.h"
#include "cloud/av_os_cloud.h"
#include "cloud/services/analytics/av_analytics.h"
#include "platform/runtime/trace.h"

namespace orvik::app {

namespace {

// The three types together; both registration paths below ask for the same set.
constexpr int64_t kAllNotificationTypes = platform::kUserNotificationTypeBadge |
                                          platform::kUserNotificationTypeSound |
                                          platform::kUserNotificationTypeAlert;

}  // namespace

void AppDelegate::startCloud(const AppBuildConfiguration& config) {
  // Setting the client up also starts analytics; the channel follows at
  // once, before anything is uploaded, so every upload carries it.
  AVOSCloud::setApplicationId_clientKey(config.cloudApplicationId, config.cloudClientKey);
  AVAnalytics::setChannel(config.analyticsChannel);
}

void AppDelegate::resignPushNotificaiton(platform::Application& application) {
  // A system version of exactly "8.0" or later takes this path: the alert, sound and badge
  // settings are registered with no action categories, then remote notifications are registered
  // separately. Older systems take the types in a single call.
  if (platform::CompareVersions(application.device().systemVersion(), "8.0") >= 0) {
    application.registerUserNotificationSettings(
        platform::UserNotificationSettings::settingsForTypes_categories(kAllNotificationTypes,
                                                                        platform::Array{}));
    application.registerForRemoteNotifications();
  } else {
    application.registerForRemoteNotificationTypes(kAllNotificationTypes);
  }
}

// The token goes into the current installation, which is saved in the background, so the cloud
// side can reach this device. The launch asks for push only after startCloud, so the client is
// already set up when this arrives.
void AppDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(
    platform::Application&, const platform::Data& deviceToken) {
  auto installation = AVInstallation::currentInstallation();
  installation->setDeviceTokenFromData(deviceToken);
  installation->saveInBackground();
}

// The error is only logged. Push registration is not tried again here.
void AppDelegate::application_didFailToRegisterForRemoteNotificationsWithError(
    platform::Application&, const platform::Error& error) {
  platform::Log("didFailToRegisterForRemoteNotificationsWithError:" +
                error.localizedDescription());
}

void AppDelegate::applicationDidBecomeActive(platform::Application& application) {
  auto installation = AVInstallation::currentInstallation();
  // The installation is saved only when its stored badge is not already 0, so an ordinary
  // activation makes no request. The icon badge below is cleared on every activation either way.
  if (installation->badge() != 0) {
    installation->setBadge(0);
    installation->saveEventually();
  }
  application.setApplicationIconBadgeNumber(0);
}

void AppDelegate::application_didReceiveRemoteNotification(platform::Application&,
                                                           const platform::Dictionary&) {}

}  // namespace orvik::app
