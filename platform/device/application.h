// The app that runs as "the app" on the device: the foreground app under test
// (or under the command line). It opens URLs as that app, keeps its icon badge
// in the device state and gives access to its bundle, directories and user
// defaults. Life-cycle delegation, push registration and windows build on it.
#ifndef ORVIK_PLATFORM_DEVICE_APPLICATION_H_
#define ORVIK_PLATFORM_DEVICE_APPLICATION_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/device/app_directories.h"
#include "platform/device/bundle.h"
#include "platform/device/device.h"
#include "platform/device/installed_app.h"
#include "platform/device/user_defaults.h"

namespace platform {

class Application {
 public:
  Application(std::shared_ptr<Device> device, std::shared_ptr<InstalledApp> app);
  virtual ~Application() = default;

  // The foreground app; null until a host or a test sets one. Thread-safe.
  static std::shared_ptr<Application> shared();
  static void setShared(std::shared_ptr<Application> application);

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

 private:
  const std::shared_ptr<Device> device_;
  const std::shared_ptr<InstalledApp> app_;
  const AppDirectories directories_;
  mutable std::mutex mu_;
  mutable std::shared_ptr<UserDefaults> defaults_;  // guarded by mu_, made on first use
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_APPLICATION_H_
