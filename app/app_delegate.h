// The application delegate: the launch and the life-cycle callbacks. The
// launch work (registration with the share apps, cloud start, push) and the
// routing of other apps' answers join it with the share bridges and the
// cloud client.
#ifndef ORVIK_APP_APP_DELEGATE_H_
#define ORVIK_APP_APP_DELEGATE_H_

#include "platform/device/application.h"
#include "platform/ui/application_main.h"

namespace orvik::app {

class AppDelegate : public platform::ApplicationDelegate {
 public:
  // The launch options are not read.
  bool application_didFinishLaunchingWithOptions(platform::Application& application,
                                                 const platform::Dictionary& options) override;
  void applicationWillResignActive(platform::Application&) override {}
  void applicationDidEnterBackground(platform::Application&) override {}
  void applicationWillEnterForeground(platform::Application&) override {}
  void applicationWillTerminate(platform::Application&) override {}
};

}  // namespace orvik::app

#endif  // ORVIK_APP_APP_DELEGATE_H_
