// The app that runs as "the app" on the device: the foreground app under test
// (or under the command line). It opens URLs as that app, keeps its icon badge
// in the device state and gives access to its bundle, directories and user
// defaults. Life-cycle delegation, push registration and windows build on it.
#ifndef ORVIK_PLATFORM_DEVICE_APPLICATION_H_
#define ORVIK_PLATFORM_DEVICE_APPLICATION_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device/app_directories.h"
#include "platform/device/bundle.h"
#include "platform/device/device.h"
#include "platform/device/installed_app.h"
#include "platform/device/user_defaults.h"

namespace platform {

// Kinds of remote notification an app may ask for (bit set).
inline constexpr int64_t kUserNotificationTypeBadge = 1;
inline constexpr int64_t kUserNotificationTypeSound = 2;
inline constexpr int64_t kUserNotificationTypeAlert = 4;

// What an app asks the person to allow (from system 8.0 on).
struct UserNotificationSettings {
  int64_t types = 0;
  Array categories;
  static UserNotificationSettings settingsForTypes_categories(int64_t types, Array categories) {
    return UserNotificationSettings{types, std::move(categories)};
  }
};

// The app's last request for remote notifications, as the push service saw
// it: "types" for the registration with types (before 8.0), "settings" for
// settings followed by the plain registration.
struct RemoteNotificationRequest {
  std::string form;
  int64_t types = 0;
  // The settings were registered but the registration itself not yet made.
  bool settingsOnly = false;
};

class AppContext;

// Shared ownership only (std::make_shared): the app's context refers back to
// it weakly.
class Application : public std::enable_shared_from_this<Application> {
 public:
  Application(std::shared_ptr<Device> device, std::shared_ptr<InstalledApp> app);
  virtual ~Application() = default;

  // The foreground app; null until a host or a test sets one. Thread-safe.
  static std::shared_ptr<Application> shared();
  static void setShared(std::shared_ptr<Application> application);

  // The running process's state (see app_context.h), made on first use.
  std::shared_ptr<AppContext> context() const;
  // Ends the app's process: its context is released (newest service first)
  // and the next context() starts a new one from what is on disk. The
  // remembered push request goes too: a new process has asked nothing yet.
  void endProcess();

  Device& device() const { return *device_; }
  const std::shared_ptr<Device>& devicePtr() const { return device_; }
  const std::shared_ptr<InstalledApp>& installedApp() const { return app_; }
  std::shared_ptr<Bundle> bundle() const { return app_->bundle(); }
  const std::string& bundleIdentifier() const { return app_->bundleIdentifier(); }
  const AppDirectories& directories() const { return directories_; }
  std::shared_ptr<UserDefaults> standardUserDefaults() const;

  // As this app; see Device::openURL.
  bool openURL(std::string_view url) const;
  bool canOpenURL(std::string_view url) const;
  void setOpenURLHandler(InstalledApp::OpenURLHandler handler) const;

  int64_t applicationIconBadgeNumber() const;
  // A failed write of the device state is logged; the badge then stays.
  void setApplicationIconBadgeNumber(int64_t number) const;

  // Push registration. The answer (a device token or an error) comes later,
  // from the main run loop, through the launched delegate; the push service
  // of the application loop gives it (see application_main.h).
  void registerForRemoteNotificationTypes(int64_t types);
  void registerUserNotificationSettings(const UserNotificationSettings& settings);
  void registerForRemoteNotifications();
  std::optional<RemoteNotificationRequest> remoteNotificationRequest() const;
  // A new process of the app has asked nothing yet.
  void forgetRemoteNotificationRequest();
  // Called after each completed registration request, on the calling
  // thread. Set by the push service; null: requests are only recorded.
  void setRemoteNotificationRequestHandler(std::function<void()> handler);

 private:
  const std::shared_ptr<Device> device_;
  const std::shared_ptr<InstalledApp> app_;
  const AppDirectories directories_;
  mutable std::mutex mu_;
  mutable std::shared_ptr<AppContext> context_;  // guarded by mu_, made on first use
  std::optional<RemoteNotificationRequest> pushRequest_;  // guarded by mu_
  std::function<void()> pushRequestHandler_;              // guarded by mu_
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_APPLICATION_H_
