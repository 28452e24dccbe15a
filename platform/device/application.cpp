#include "platform/device/application.h"

#include "platform/runtime/trace.h"

namespace platform {

namespace {

std::mutex& SharedMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<Application>& SharedApplication() {
  static std::shared_ptr<Application> app;
  return app;
}

}  // namespace

Application::Application(std::shared_ptr<Device> device, std::shared_ptr<InstalledApp> app)
    : device_(std::move(device)),
      app_(std::move(app)),
      directories_(device_->appDataDirectory(app_->bundleIdentifier())) {}

std::shared_ptr<Application> Application::shared() {
  std::lock_guard lock(SharedMutex());
  return SharedApplication();
}

void Application::setShared(std::shared_ptr<Application> application) {
  std::shared_ptr<Application> previous;
  {
    std::lock_guard lock(SharedMutex());
    previous = std::exchange(SharedApplication(), std::move(application));
  }
}

std::shared_ptr<UserDefaults> Application::standardUserDefaults() const {
  std::lock_guard lock(mu_);
  if (!defaults_)
    defaults_ = std::make_shared<UserDefaults>(directories_.root() / "Library" / "Preferences" /
                                               (bundleIdentifier() + ".plist"));
  return defaults_;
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
    pushRequest_ = RemoteNotificationRequest{"types", types, false};
    handler = pushRequestHandler_;
  }
  if (handler) handler();
}

void Application::registerUserNotificationSettings(const UserNotificationSettings& settings) {
  std::lock_guard lock(mu_);
  pushRequest_ = RemoteNotificationRequest{"settings", settings.types, true};
}

void Application::registerForRemoteNotifications() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    // Without settings the app may get a token but shows nothing: no types.
    if (!pushRequest_ || pushRequest_->form != "settings")
      pushRequest_ = RemoteNotificationRequest{"settings", 0, false};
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
