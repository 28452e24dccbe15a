/*
 * Takes one app process through launch, the active, inactive and background states and
 * termination, and answers its push-notification requests. Registrations (delegate factories, the
 * main interface and an optional loop) sit in a file-level global. The launched delegate and the
 * app state sit in a LaunchState obtained from the app's context. UIApplicationMain must come
 * first: it creates the delegate, installs the URL and push handlers, traces the launch and runs
 * the loop. Until a delegate exists, the state-changing entry points return a not-running error or
 * do nothing. Each transition traces the delegate callback, calls it, then posts the matching
 * notification.
 */
#include "platform/ui/application_main.h"

#include <limits>
#include <map>

#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"

namespace platform {

namespace {

// What the app's code and its host register before the launch: classes and
// the interface description are code, not state, so they outlive any one
// process of the app. Main thread only.
struct Registrations {
  std::map<std::string, ApplicationDelegateFactory> delegateClasses;
  ViewControllerFactory mainInterface;
  std::function<int()> loop;
};
// Shared by every launch; registering a class name again replaces its factory.
Registrations gRegistrations;

// The launched delegate and life-cycle state of one app process; released
// with the process (see Application::endProcess). Main thread only.
struct LaunchState {
  std::shared_ptr<ApplicationDelegate> delegate;
  ApplicationState appState = ApplicationState::kNotRunning;
};

// Looked up from the current app context on every call and not cached, because the state belongs
// to the running process.
std::shared_ptr<LaunchState> State() { return AppContext::Current()->get<LaunchState>(); }

int DefaultLoop() {
  // Runs the main loop with no time limit until State() shows no delegate, and then returns exit
  // code 0.
  RunLoop::main().runUntil([] { return State()->delegate == nullptr; },
                           std::numeric_limits<double>::infinity());
  return 0;
}

Status NotRunning() {
  return Status(Error::WithMessage(kCocoaErrorDomain, 0, "the app is not running"));
}

void Post(const char* name, const Application& application) {
  NotificationCenter::defaultCenter().post(name, &application);
}

// Each delegate call is traced under its keyword name, then its notification
// (if any) is posted, as the phone does.
void BecomeActive(ApplicationDelegate& delegate, Application& application) {
  State()->appState = ApplicationState::kActive;
  TraceCallback("applicationDidBecomeActive:");
  delegate.applicationDidBecomeActive(application);
  Post(kApplicationDidBecomeActiveNotification, application);
}

void ResignActive(ApplicationDelegate& delegate, Application& application) {
  State()->appState = ApplicationState::kInactive;
  TraceCallback("applicationWillResignActive:");
  delegate.applicationWillResignActive(application);
  Post(kApplicationWillResignActiveNotification, application);
}

// Hands the push answer to the delegate running when it is delivered; an
// app that ended meanwhile gets nothing.
void DeliverPushAnswer(bool granted, Data token) {
  // Delivery waits for the main run loop, so the delegate hears the answer after AnswerPush
  // returns, never during it. The delegate and the application are looked up again when the task
  // runs.
  RunLoop::main().post([granted, token = std::move(token)] {
    auto delegate = State()->delegate;
    auto application = Application::shared();
    if (!delegate || !application) return;
    if (granted) {
      TraceCallback("application:didRegisterForRemoteNotificationsWithDeviceToken:");
      delegate->application_didRegisterForRemoteNotificationsWithDeviceToken(*application, token);
    } else {
      TraceCallback("application:didFailToRegisterForRemoteNotificationsWithError:");
      delegate->application_didFailToRegisterForRemoteNotificationsWithError(
          *application, RemoteNotificationsDeniedError());
    }
  });
}

Status AnswerPush(bool granted) {
  auto application = Application::shared();
  // Both the launched delegate and the shared application must exist.
  if (!State()->delegate || !application) return NotRunning();
  auto request = application->remoteNotificationRequest();
  // A request that is missing or settings-only cannot be answered.
  if (!request || request->settingsOnly)
    return Status(Error::WithMessage(kCocoaErrorDomain, 0,
                                     "the app has not asked for push notifications"));
  Data token;
  if (granted) {
    // A token is made only for a grant; a denial delivers the denied error instead of a token.
    auto made = application->device().pushTokenCreatingIfNeeded();
    if (!made) return made.error();
    token = *made;
  }
  // The permission is stored before anything is delivered, so a failure here delivers nothing.
  if (auto s = application->device().setPushPermission(application->bundleIdentifier(), granted);
      !s.ok())
    return s;
  DeliverPushAnswer(granted, std::move(token));
  return Status::OK();
}

// A request after the person has answered once is answered again the same
// way without asking.
void AnswerRememberedPush() {
  auto application = Application::shared();
  if (!application) return;
  auto granted = application->device().pushPermission(application->bundleIdentifier());
  // With no stored answer, the request is left for GrantRemoteNotifications or
  // DenyRemoteNotifications.
  if (!granted) return;
  if (auto s = AnswerPush(*granted); !s.ok())
    Log("push: cannot answer the app's request: " + s.error().localizedDescription());
}

}  // namespace

const char* ApplicationStateName(ApplicationState state) {
  switch (state) {
    case ApplicationState::kNotRunning: return "not running";
    case ApplicationState::kActive: return "active";
    case ApplicationState::kInactive: return "inactive";
    case ApplicationState::kBackground: return "background";
  }
  // Reached only for a value outside the named enumerators.
  return "not running";
}

Error RemoteNotificationsDeniedError() {
  return Error::WithMessage(kCocoaErrorDomain, 3000,
                            "no permission to show notifications for this app");
}

void RegisterApplicationDelegateClass(const std::string& className,
                                      ApplicationDelegateFactory factory) {
  gRegistrations.delegateClasses[className] = std::move(factory);
}

void SetMainInterface(ViewControllerFactory rootScreen) {
  gRegistrations.mainInterface = std::move(rootScreen);
}

void SetApplicationLoop(std::function<int()> loop) { gRegistrations.loop = std::move(loop); }

int UIApplicationMain(int /*argc*/, char** /*argv*/,
                      const std::optional<std::string>& /*principalClassName*/,
                      const std::optional<std::string>& delegateClassName) {
  auto application = Application::shared();
  if (!application) {
    Log("UIApplicationMain: no app to launch");
    return 1;
  }
  auto& registered = gRegistrations;
  auto state = application->context()->get<LaunchState>();
  // A second launch while a delegate is held is refused with exit code 1.
  if (state->delegate) {
    Log("UIApplicationMain: the app is already running");
    return 1;
  }
  std::shared_ptr<ApplicationDelegate> delegate;
  if (delegateClassName) {
    auto it = registered.delegateClasses.find(*delegateClassName);
    // The factory runs inside the condition, so a registered factory that returns null is reported
    // as unknown.
    if (it == registered.delegateClasses.end() || !(delegate = it->second())) {
      Log("UIApplicationMain: unknown application delegate class " + *delegateClassName);
      return 1;
    }
  } else {
    delegate = std::make_shared<ApplicationDelegate>();
  }
  // The state is set before any callback, so delegate code that queries
  // LaunchedApplicationDelegate or LaunchedApplicationState already sees a launched, inactive app.
  state->delegate = delegate;
  state->appState = ApplicationState::kInactive;
  // Any earlier remote-notification request is cleared before AnswerRememberedPush is installed as
  // the handler.
  application->forgetRemoteNotificationRequest();
  application->setRemoteNotificationRequestHandler(AnswerRememberedPush);

  // The window is attached before didFinishLaunching, so the delegate can configure it there.
  if (registered.mainInterface) {
    auto window = std::make_shared<Window>();
    window->setRootViewController(registered.mainInterface());
    delegate->setWindow(window);
  }
  TraceCallback("application:didFinishLaunchingWithOptions:");
  delegate->application_didFinishLaunchingWithOptions(*application, Dictionary());
  Post(kApplicationDidFinishLaunchingNotification, *application);
  // If the delegate did not make its window key during launch, it is made key and visible here,
  // before the launch trace and activation.
  if (auto window = delegate->window(); window && !window->isKeyWindow())
    window->makeKeyAndVisible();
  Trace::shared().emit("screen", Dictionary{{"what", Value("launched")}});
  BecomeActive(*delegate, *application);
  // The handler holds the delegate weakly: a terminated app's URLs must not
  // reach it.
  std::weak_ptr<ApplicationDelegate> weak = delegate;
  // Returns false without tracing when the launched delegate is gone, no application exists or the
  // text does not parse as a URL.
  application->setOpenURLHandler([weak](const std::string& text, const std::string& source) {
    auto launched = weak.lock();
    auto app = Application::shared();
    auto url = URL::Parse(text);
    if (!launched || !app || !url) return false;
    TraceCallback("application:openURL:sourceApplication:annotation:");
    return launched->application_openURL_sourceApplication_annotation(*app, *url, source,
                                                                      Value());
  });

  // A registered loop replaces DefaultLoop, and its return value becomes UIApplicationMain's.
  return registered.loop ? registered.loop() : DefaultLoop();
}

std::shared_ptr<ApplicationDelegate> LaunchedApplicationDelegate() { return State()->delegate; }

void TerminateApplication() {
  auto application = Application::shared();
  if (!application) return;
  auto delegate = State()->delegate;
  if (!delegate) return;
  // Cleared before applicationWillTerminate, so no URL reaches a delegate that is terminating.
  application->setOpenURLHandler(nullptr);
  TraceCallback("applicationWillTerminate:");
  delegate->applicationWillTerminate(*application);
  Post(kApplicationWillTerminateNotification, *application);
  // Removing the handler means a push request made after termination is not answered from the
  // stored permission.
  application->setRemoteNotificationRequestHandler(nullptr);
  // The process ends: everything it held goes, the delegate with it; a later
  // launch starts from the device's files alone.
  delegate.reset();
  application->endProcess();
}

ApplicationState LaunchedApplicationState() { return State()->appState; }

Status ActivateApplication() {
  auto state = State();
  auto delegate = state->delegate;
  auto application = Application::shared();
  if (!delegate || !application) return NotRunning();
  if (state->appState == ApplicationState::kBackground)
    return Status(Error::WithMessage(kCocoaErrorDomain, 0,
                                     "the app is in the background (bring it to the foreground)"));
  // An app that is already active resigns and becomes active again, so the delegate sees
  // willResignActive before the next didBecomeActive; an inactive app only becomes active.
  if (state->appState == ApplicationState::kActive) ResignActive(*delegate, *application);
  BecomeActive(*delegate, *application);
  return Status::OK();
}

Status BackgroundApplication() {
  auto state = State();
  auto delegate = state->delegate;
  auto application = Application::shared();
  if (!delegate || !application) return NotRunning();
  if (state->appState == ApplicationState::kBackground)
    return Status(Error::WithMessage(kCocoaErrorDomain, 0, "the app is already in the background"));
  // An active app resigns first, then enters the background; an inactive app goes straight to the
  // background.
  if (state->appState == ApplicationState::kActive) ResignActive(*delegate, *application);
  state->appState = ApplicationState::kBackground;
  TraceCallback("applicationDidEnterBackground:");
  delegate->applicationDidEnterBackground(*application);
  Post(kApplicationDidEnterBackgroundNotification, *application);
  return Status::OK();
}

Status ForegroundApplication() {
  auto state = State();
  auto delegate = state->delegate;
  auto application = Application::shared();
  if (!delegate || !application) return NotRunning();
  if (state->appState != ApplicationState::kBackground)
    return Status(Error::WithMessage(kCocoaErrorDomain, 0, "the app is not in the background"));
  // The app passes through inactive on its way back: willEnterForeground comes first, then
  // didBecomeActive.
  state->appState = ApplicationState::kInactive;
  TraceCallback("applicationWillEnterForeground:");
  delegate->applicationWillEnterForeground(*application);
  Post(kApplicationWillEnterForegroundNotification, *application);
  BecomeActive(*delegate, *application);
  return Status::OK();
}

Status GrantRemoteNotifications() { return AnswerPush(true); }
Status DenyRemoteNotifications() { return AnswerPush(false); }

}  // namespace platform
