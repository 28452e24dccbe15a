// The simulated phone. A device is a directory (see ARCHITECTURE.md, "The
// device on disk") plus the state a phone keeps in memory while it runs: the
// apps installed for this run with their URL schemes and open-URL handlers.
//
// The directory holds device.plist (system version, screen, model, push token,
// network state and icon badges), the pasteboards and each app's data
// directories, so that other processes and tools can see what the phone saw.
#ifndef ORVIK_PLATFORM_DEVICE_DEVICE_H_
#define ORVIK_PLATFORM_DEVICE_DEVICE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/installed_app.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

enum class NetworkState { kWifi, kCellular, kOff };

// "wifi", "cellular", "off".
const char* NetworkStateName(NetworkState state);
std::optional<NetworkState> ParseNetworkState(std::string_view text);

// Posted by the device (as object) on the notification centre whenever its
// network state changes; userInfo {"network": "wifi"|"cellular"|"off"}.
inline constexpr const char* kDeviceNetworkDidChangeNotification =
    "OrvikDeviceNetworkDidChangeNotification";

// The bundle identifier the shell (a person at the prompt, a script) opens
// URLs as: on a phone such links come from the browser.
inline constexpr const char* kShellBundleIdentifier = "com.apple.mobilesafari";

// Version texts compared component by component as numbers ("7.0.1" < "7.1",
// "8" == "8.0"); a missing component counts as 0. Returns <0, 0 or >0.
int CompareVersions(std::string_view a, std::string_view b);
// The platform's reading of a text as a number: the leading decimal number of
// the text, so "7.0.1" reads 7.0 and "8.0" reads 8.0; no number gives 0.
float VersionFloatValue(std::string_view text);
// The leading integer of the text ("7.1" reads 7).
int64_t VersionIntegerValue(std::string_view text);
// True for texts made of decimal numbers separated by single dots ("8.0").
bool IsValidVersion(std::string_view text);

struct Screen {
  double width = 320;   // points
  double height = 568;  // points
  double scale = 2;     // pixels per point
  friend bool operator==(const Screen&, const Screen&) = default;
};

class AppContext;

class Device : public std::enable_shared_from_this<Device> {
 public:
  static constexpr const char* kDefaultSystemVersion = "8.0";
  static constexpr const char* kDefaultModel = "iPhone";

  // Opens the device kept in `directory`, creating the directory and a
  // device.plist with the defaults when they do not exist yet. A device.plist
  // that cannot be read is an error (it is never overwritten).
  static Result<std::shared_ptr<Device>> Open(const std::filesystem::path& directory);
  // A fresh device in a new temporary directory, removed when the device is
  // destroyed unless keepDirectory() was called.
  static Result<std::shared_ptr<Device>> CreateTemporary();
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The process's device: set by the host (the command line) or a test
  // fixture; null until then. Thread-safe.
  static std::shared_ptr<Device> current();
  // What code running on the device outside any app (a host, a test that
  // installs no app) keeps "process-wide": see AppContext::Current().
  std::shared_ptr<AppContext> hostContext() const;
  static void setCurrent(std::shared_ptr<Device> device);

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path pasteboardDirectory() const { return directory_ / "pasteboards"; }
  // DIR/apps/<bundle id>: the root of that app's Library, Documents and tmp.
  std::filesystem::path appDataDirectory(const std::string& bundleIdentifier) const;
  bool isTemporary() const { return temporary_; }
  void keepDirectory();

  // State kept in device.plist. Setters write the file first and change the
  // state only when that worked.
  std::string systemVersion() const;
  // Refuses texts that are not version numbers (see IsValidVersion).
  Status setSystemVersion(const std::string& version);
  float systemVersionFloatValue() const { return VersionFloatValue(systemVersion()); }
  Screen screen() const;
  Status setScreen(Screen screen);
  std::string model() const;
  Status setModel(const std::string& model);
  std::optional<Data> pushToken() const;
  Status setPushToken(std::optional<Data> token);
  // The device's push token, made (32 random bytes) and kept on first use so
  // that the device keeps its token across runs.
  Result<Data> pushTokenCreatingIfNeeded();
  // The answer the person gave an app asking for push notifications:
  // absent until asked and answered. Kept in device.plist.
  std::optional<bool> pushPermission(const std::string& bundleIdentifier) const;
  Status setPushPermission(const std::string& bundleIdentifier, bool granted);

  NetworkState networkState() const;
  // Posts kDeviceNetworkDidChangeNotification when the state changes.
  Status setNetworkState(NetworkState state);

  // The icon badge of an app (0 when never set).
  int64_t iconBadgeNumber(const std::string& bundleIdentifier) const;
  Status setIconBadgeNumber(const std::string& bundleIdentifier, int64_t number);

  // Installs the app bundle in `bundleDirectory` (its Info.plist must name a
  // CFBundleIdentifier). Installing an app again updates it in place, keeping
  // its open-URL handler.
  Result<std::shared_ptr<InstalledApp>> installApp(const std::filesystem::path& bundleDirectory);
  // Installs an app that has no bundle on disk (a simulated peer app).
  Result<std::shared_ptr<InstalledApp>> installApp(Dictionary infoDictionary);
  bool uninstallApp(const std::string& bundleIdentifier);
  std::shared_ptr<InstalledApp> app(const std::string& bundleIdentifier) const;
  // In order of installation, the built-in system apps first.
  std::vector<std::shared_ptr<InstalledApp>> apps() const;
  // The app that takes URLs of `scheme` (case-insensitive): the first
  // installed app declaring it. Null when none does.
  std::shared_ptr<InstalledApp> appForURLScheme(std::string_view scheme) const;

  // True when the text is a URL whose scheme an installed app declares.
  bool canOpenURL(std::string_view url) const;
  // Hands the URL to the app declaring its scheme, as the phone switches
  // apps: the receiving app's handler is called from the main run loop, not
  // from here. Traces {"event":"open-url","url","from","to","result"} ("to"
  // null when no app takes it). Returns whether an app took the URL.
  bool openURL(std::string_view url, const std::string& fromBundleIdentifier);

 private:
  Device(std::filesystem::path directory, bool temporary);
  Status load();
  // Writes device.plist from `state`; the caller holds mu_.
  Status saveLocked(const Dictionary& state) const;
  Status updateState(const std::function<void(Dictionary&)>& change);
  Result<std::shared_ptr<InstalledApp>> install(std::shared_ptr<Bundle> bundle);
  void installSystemApps();

  const std::filesystem::path directory_;
  const bool temporary_;

  mutable std::mutex mu_;
  mutable std::shared_ptr<AppContext> hostContext_;  // guarded by mu_, made on first use
  // Guarded by mu_.
  bool keep_ = false;
  Dictionary state_;  // the content of device.plist
  std::vector<std::shared_ptr<InstalledApp>> apps_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_DEVICE_H_
