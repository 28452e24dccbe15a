// What analytics needs to know about the device and the moment: device
// facts for every record, the device clock in milliseconds, and random
// identifiers.
#ifndef ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_UTILS_H_
#define ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_UTILS_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace platform {
class AppContext;
}

namespace orvik {

class AVAnalyticsUtils {
 public:
  static constexpr const char* kSDKVersion = "v2.6.8.1";
  static constexpr const char* kDeviceIdKey = "identifierForVendor";

  // Device time, milliseconds since 1970.
  static double currentTimeMillis();
  // `length` characters of [a-zA-Z0-9].
  static std::string randomString(size_t length);
  // A fresh map: the facts computed once per app process, then those that
  // change (network, current installation).
  static platform::Dictionary deviceInfo();
  // Kept in the user defaults, so it survives relaunches.
  static std::string deviceId();
  // "WiFi", "WWAN" or "".
  static std::string access();

  // The app process's cache of the facts that do not change while it runs.
  struct Cache {
    std::mutex mu;
    std::optional<platform::Dictionary> once;  // guarded by mu
    std::optional<std::string> deviceId;       // guarded by mu
  };
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_UTILS_H_
