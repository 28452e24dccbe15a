#include "platform/ui/application_main.h"

#include <limits>
#include <map>

#include "platform/device/application.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"

namespace platform {

namespace {

struct LaunchState {
  std::map<std::string, ApplicationDelegateFactory> delegateClasses;
  ViewControllerFactory mainInterface;
  std::function<int()> loop;
  std::shared_ptr<ApplicationDelegate> delegate;
};

LaunchState& State() {
  static LaunchState state;
  return state;
}

int DefaultLoop() {
  RunLoop::main().runUntil([] { return State().delegate == nullptr; },
                           std::numeric_limits<double>::infinity());
  return 0;
}

}  // namespace

void RegisterApplicationDelegateClass(const std::string& className,
                                      ApplicationDelegateFactory factory) {
  State().delegateClasses[className] = std::move(factory);
}

void SetMainInterface(ViewControllerFactory rootScreen) {
  State().mainInterface = std::move(rootScreen);
}

void SetApplicationLoop(std::function<int()> loop) { State().loop = std::move(loop); }

int UIApplicationMain(int /*argc*/, char** /*argv*/,
                      const std::optional<std::string>& /*principalClassName*/,
                      const std::optional<std::string>& delegateClassName) {
  auto& state = State();
  auto application = Application::shared();
  if (!application) {
    Log("UIApplicationMain: no app to launch");
    return 1;
  }
  if (state.delegate) {
    Log("UIApplicationMain: the app is already running");
    return 1;
  }
  std::shared_ptr<ApplicationDelegate> delegate;
  if (delegateClassName) {
    auto it = state.delegateClasses.find(*delegateClassName);
    if (it == state.delegateClasses.end() || !(delegate = it->second())) {
      Log("UIApplicationMain: unknown application delegate class " + *delegateClassName);
      return 1;
    }
  } else {
    delegate = std::make_shared<ApplicationDelegate>();
  }
  state.delegate = delegate;

  if (state.mainInterface) {
    auto window = std::make_shared<Window>();
    window->setRootViewController(state.mainInterface());
    delegate->setWindow(window);
  }
  TraceCallback("application:didFinishLaunchingWithOptions:");
  delegate->application_didFinishLaunchingWithOptions(*application, Dictionary());
  if (auto window = delegate->window(); window && !window->isKeyWindow())
    window->makeKeyAndVisible();
  Trace::shared().emit("screen", Dictionary{{"what", Value("launched")}});
  TraceCallback("applicationDidBecomeActive:");
  delegate->applicationDidBecomeActive(*application);
  // The handler holds the delegate weakly: a terminated app's URLs must not
  // reach it.
  std::weak_ptr<ApplicationDelegate> weak = delegate;
  application->setOpenURLHandler([weak](const std::string& text, const std::string& source) {
    auto launched = weak.lock();
    auto app = Application::shared();
    auto url = URL::Parse(text);
    if (!launched || !app || !url) return false;
    TraceCallback("application:openURL:sourceApplication:annotation:");
    return launched->application_openURL_sourceApplication_annotation(*app, *url, source,
                                                                      Value());
  });

  return state.loop ? state.loop() : DefaultLoop();
}

std::shared_ptr<ApplicationDelegate> LaunchedApplicationDelegate() { return State().delegate; }

void TerminateApplication() {
  auto& state = State();
  auto delegate = state.delegate;
  if (!delegate) return;
  if (auto application = Application::shared()) {
    application->setOpenURLHandler(nullptr);
    TraceCallback("applicationWillTerminate:");
    delegate->applicationWillTerminate(*application);
  }
  state.delegate.reset();
}

}  // namespace platform
