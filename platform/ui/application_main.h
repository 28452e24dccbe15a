// The application loop a phone app hands control to: its delegate (made by
// class name, as the entry point names it), its window with the root screen
// the app's interface description gives, the launch and life-cycle calls.
// Headless, the "loop" is whatever the host runs: by default the main run
// loop until the app is terminated; the command line instead returns at once
// and drives the loop from its script. Main thread only.
#ifndef ORVIK_PLATFORM_UI_APPLICATION_MAIN_H_
#define ORVIK_PLATFORM_UI_APPLICATION_MAIN_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/ui/responder.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {

class Application;

// Posted (object: the application) as the app's life-cycle moves, after
// the delegate's matching callback.
inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";

enum class ApplicationState { kNotRunning, kActive, kInactive, kBackground };
const char* ApplicationStateName(ApplicationState state);

// The life-cycle callbacks a delegate may implement; each does nothing by
// default. Launch options are a dictionary (empty for a plain launch).
class ApplicationDelegate : public Responder {
 public:
  ~ApplicationDelegate() override = default;

  virtual bool application_didFinishLaunchingWithOptions(Application& /*application*/,
                                                         const Dictionary& /*options*/) {
    return true;
  }
  virtual void applicationDidBecomeActive(Application& /*application*/) {}
  virtual void applicationWillResignActive(Application& /*application*/) {}
  virtual void applicationDidEnterBackground(Application& /*application*/) {}
  virtual void applicationWillEnterForeground(Application& /*application*/) {}
  virtual void applicationWillTerminate(Application& /*application*/) {}

  // Push registration answers and remote notifications.
  virtual void application_didRegisterForRemoteNotificationsWithDeviceToken(
      Application& /*application*/, const Data& /*deviceToken*/) {}
  virtual void application_didFailToRegisterForRemoteNotificationsWithError(
      Application& /*application*/, const Error& /*error*/) {}
  virtual void application_didReceiveRemoteNotification(Application& /*application*/,
                                                        const Dictionary& /*userInfo*/) {}

  // Another app opened `url` in this one. The phone calls the long form; its
  // default hands over to the short one, as the phone does for a delegate
  // that only implements application:handleOpenURL:. Neither is called for
  // an app that is not running: the URL waits for its launch.
  virtual bool application_openURL_sourceApplication_annotation(
      Application& application, const URL& url, const std::string& /*sourceApplication*/,
      const Value& /*annotation*/) {
    return application_handleOpenURL(application, url);
  }
  virtual bool application_handleOpenURL(Application& /*application*/, const URL& /*url*/) {
    return false;
  }

  // Owned; the platform sets it at launch when the app has an interface
  // description.
  const std::shared_ptr<Window>& window() const { return window_; }
  void setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

 private:
  std::shared_ptr<Window> window_;
};

using ApplicationDelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;
using ViewControllerFactory = std::function<std::shared_ptr<ViewController>()>;

// Class names the entry point can name, registered by the app (its own
// classes are not known to the platform otherwise). A second registration
// of a name replaces the first.
void RegisterApplicationDelegateClass(const std::string& className,
                                      ApplicationDelegateFactory factory);
// The app's interface description: the root screen its window starts with.
// Null: the app builds its window itself.
void SetMainInterface(ViewControllerFactory rootScreen);

// What UIApplicationMain runs once the app is launched; its result is the
// exit status. Null restores the default (run the main loop until the app
// terminates).
void SetApplicationLoop(std::function<int()> loop);

// Launches the foreground app (Application::shared()): makes the delegate of
// the named class, builds the window and its root screen from the interface
// description and gives it to the delegate, calls
// application:didFinishLaunchingWithOptions:, shows the window, calls
// applicationDidBecomeActive:, takes the URLs other apps open in the app
// (those that waited for the launch first), then runs the application loop.
// The principal
// class name is accepted for the signature's sake; the application object
// is always the platform's. Returns 1, having launched nothing, without a
// foreground app, with an unknown delegate class, or when an app is already
// launched in this process.
int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName);

// The launched app's delegate; null before launch and after termination.
std::shared_ptr<ApplicationDelegate> LaunchedApplicationDelegate();
// Ends the launched app: applicationWillTerminate:, then forgets the
// delegate (URLs opened in the app wait again for a launch) (the default loop then returns 0). Nothing without one.
void TerminateApplication();

// The launched app's life-cycle state (kNotRunning without one).
ApplicationState LaunchedApplicationState();
// The moves a person makes, each calling the delegate and posting the
// notifications in the phone's order. Refused (with the reason) when the
// app is not running or not in a state the move starts from:
// - activate: an active app is interrupted and comes back (will resign
//   active, did become active); an inactive one becomes active;
// - background: will resign active (when active), did enter background;
// - foreground: will enter foreground, did become active.
Status ActivateApplication();
Status BackgroundApplication();
Status ForegroundApplication();

// The push service's answers to the app's request for remote notifications
// (see Application::registerForRemoteNotifications). Granting hands over
// the device's token (made once, kept in device.plist); denying gives the
// failure callback. Both are delivered from the main run loop and the
// answer is remembered, so that a later launch asking again gets it at once
// (as a phone asks the person only once). Refused without a running app
// or before it asked.
Status GrantRemoteNotifications();
Status DenyRemoteNotifications();
// The error the failure callback gets when push is denied.
Error RemoteNotificationsDeniedError();

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_APPLICATION_MAIN_H_
