/*
 * Registers the app delegate and the root view controller with the platform as factories, then
 * enters the platform's application loop, naming the delegate by the string it was registered
 * under.
 */
#include "app/app_main.h"

#include <memory>

#include "app/app_delegate.h"
#include "app/view_controller.h"
#include "platform/ui/application_main.h"

namespace orvik::app {

void RegisterAppClasses() {
  platform::RegisterApplicationDelegateClass("AppDelegate",
                                             [] { return std::make_shared<AppDelegate>(); });
  platform::SetMainInterface([] { return std::make_shared<ViewController>(); });
}

int AppMain(int argc, char** argv) {
  RegisterAppClasses();
  // "AppDelegate" must match the name registered above, or the platform has no factory to build
  // the delegate from. No principal application class is named.
  return platform::UIApplicationMain(argc, argv, std::nullopt, "AppDelegate");
}

}  // namespace orvik::app
