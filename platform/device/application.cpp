/*
 * Keeps the foreground Application in a mutex-guarded static and gives each app a lazily made
 * AppContext. endProcess drops that context and the recorded push request together. Push
 * registration records the latest request under mu_ and then calls the installed handler outside
 * the lock, so the handler can read remoteNotificationRequest() without deadlocking. User defaults
 * are stored as a context service, so a new process gets a fresh UserDefaults object.
 */
#include "platform/device/application.h"

#include "platform/device/app_context.h"
#include "platform/runtime/trace.h"

namespace platform {

namespace {

// The app's defaults, one object per process so that every reader of the
// process sees its own writes.
struct StandardUserDefaults {
  // Null until the first standardUserDefaults() call of the process fills it.
  std::shared_ptr<UserDefaults> defaults;
};

// Function-local static, constructed on the first call.
std::mutex& SharedMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<Application>& SharedApplication() {
  static std::shared_ptr<Application> app;
  return app;
}

}  // namespace

// Both pointers must be non-null. directories_ is built from device_ and app_, which relies on
// those two members being declared before it.
Application::Application(std::shared_ptr<Device> device, std::shared_ptr<InstalledApp> app)
    : device_(std::move(device)),
      app_(std::move(app)),
      directories_(device_->appDataDirectory(app_->bundleIdentifier())) {}

std::shared_ptr<Application> Application::shared() {
  std::lock_guard lock(SharedMutex());
  return SharedApplication();
}

// The displaced application is moved into previous, so its destructor runs only after the lock is
// released. A destructor that called shared() would otherwise block on this non-recursive mutex.
void Application::setShared(std::shared_ptr<Application> application) {
  std::shared_ptr<Application> previous;
  {
    std::lock_guard lock(SharedMutex());
    previous = std::exchange(SharedApplication(), std::move(application));
  }
}

// shared_from_this requires that this object is already owned by a shared_ptr. The
// const_pointer_cast only removes const so that the weak back-pointer can be formed.
std::shared_ptr<AppContext> Application::context() const {
  std::lock_guard lock(mu_);
  if (!context_)
    context_ = std::make_shared<AppContext>(
        std::weak_ptr<Application>(std::const_pointer_cast<Application>(shared_from_this())));
  return context_;
}

void Application::endProcess() {
  std::shared_ptr<AppContext> ended;
  {
    std::lock_guard lock(mu_);
    ended = std::exchange(context_, nullptr);
    pushRequest_.reset();
  }
  // Released outside the lock: services may look the app up while they go.
  if (ended) ended->clear();
}

std::shared_ptr<UserDefaults> Application::standardUserDefaults() const {
  // get() runs before mu_ is taken because context() locks mu_ itself. For bundle id
  // com.example.app the file is root/Library/Preferences/com.example.app.plist.
  auto holder = context()->get<StandardUserDefaults>();
  std::lock_guard lock(mu_);
  if (!holder->defaults)
    holder->defaults = std::make_shared<UserDefaults>(directories_.root() / "Library" /
                                                      "Preferences" / (bundleIdentifier() + ".plist"));
  return holder->defaults;
}

bool Application::openURL(std::string_view url) const {
  return device_->openURL(url, bundleIdentifier());
}

bool Application::canOpenURL(std::string_view url) const { return device_->canOpenURL(url); }

void Application::setOpenURLHandler(InstalledApp::OpenURLHandler handler) const {
  app_->setOpenURLHandler(std::move(handler));
}

int64_t Application::applicationIconBadgeNumber() const {
  return device_->iconBadgeNumber(bundleIdentifier());
}

void Application::setApplicationIconBadgeNumber(int64_t number) const {
  auto status = device_->setIconBadgeNumber(bundleIdentifier(), number);
  if (!status.ok())
    Log("application: cannot set the icon badge: " + status.error().localizedDescription());
}

void Application::registerForRemoteNotificationTypes(int64_t types) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    // Replaces any earlier request. settingsOnly is false because this form registers in a single
    // call.
    pushRequest_ = RemoteNotificationRequest{"types", types, false};
    handler = pushRequestHandler_;
  }
  if (handler) handler();
}

void Application::registerUserNotificationSettings(const UserNotificationSettings& settings) {
  std::lock_guard lock(mu_);
  // Only records the settings and calls no handler. The handler runs when
  // registerForRemoteNotifications completes the registration.
  pushRequest_ = RemoteNotificationRequest{"settings", settings.types, true};
}

void Application::registerForRemoteNotifications() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    // Without settings the app may get a token but shows nothing: no types.
    if (!pushRequest_ || pushRequest_->form != "settings")
      pushRequest_ = RemoteNotificationRequest{"settings", 0, false};
    // An earlier "settings" request keeps its types: settings with types 7 followed by this call
    // gives {"settings", 7, false}. An earlier "types" request is replaced with types 0.
    pushRequest_->settingsOnly = false;
    handler = pushRequestHandler_;
  }
  if (handler) handler();
}

std::optional<RemoteNotificationRequest> Application::remoteNotificationRequest() const {
  std::lock_guard lock(mu_);
  return pushRequest_;
}

void Application::forgetRemoteNotificationRequest() {
  std::lock_guard lock(mu_);
  pushRequest_.reset();
}

void Application::setRemoteNotificationRequestHandler(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  pushRequestHandler_ = std::move(handler);
}

}  // namespace platform
