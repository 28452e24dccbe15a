#include "app/app_delegate.h"

namespace orvik::app {

bool AppDelegate::application_didFinishLaunchingWithOptions(platform::Application& application,
                                                            const platform::Dictionary&) {
  // The order matters: the cloud client knows the app before the share apps
  // are registered, and both before push is asked for (its answer saves
  // the installation).
  startCloud(AppBuildConfiguration::Current());
  queueShareAppRegistration();
  resignPushNotificaiton(application);
  return true;
}

}  // namespace orvik::app
