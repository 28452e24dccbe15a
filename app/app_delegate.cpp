#include "app/app_delegate.h"

namespace orvik::app {

bool AppDelegate::application_didFinishLaunchingWithOptions(platform::Application&,
                                                            const platform::Dictionary&) {
  // The launch sequence's steps (cloud setup and channel, the share-app
  // registration task, push permission) are added here in that order.
  queueShareAppRegistration();
  return true;
}

}  // namespace orvik::app
