/*
 * Gathers the facts attached to analytics uploads. deviceInfo copies a map that is built once per
 * app process and cached, then adds the fields that can change: network access and the
 * installation id. deviceId comes from user defaults, or is created and stored there, then cached.
 * randomString makes identifiers from random bytes.
 */
#include "cloud/services/analytics/av_analytics_utils.h"

#include <ctime>

#include "cloud/av_installation.h"
#include "cloud/av_paas_client.h"
#include "cloud/http/av_http_client.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/reachability.h"
#include "platform/foundation/crypto.h"
#include "platform/runtime/clock.h"

namespace orvik {

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A phone from system 7 on answers every query for a Wi-Fi hardware address
// with this fixed value; the simulated device does the same rather than leak
// the host's own address.
constexpr const char* kHiddenHardwareAddress = "02:00:00:00:00:00";

std::string InfoString(const platform::Bundle& bundle, const std::string& key) {
  // A missing key or a non-string value gives "".
  return bundle.objectForInfoDictionaryKey(key).toString().value_or("");
}

// Whole hours truncated toward zero, e.g. UTC+5:30 gives 19800/3600 = 5 and UTC-3:30 gives -3; a
// failed localtime_r gives 0.
long TimeZoneHours() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff / 3600;
}

platform::Dictionary ComputeOnce() {
  platform::Dictionary d;
  d.set("sdk_version", AVAnalyticsUtils::kSDKVersion);
  d.set("mc", kHiddenHardwareAddress);
  d.set("device_id", AVAnalyticsUtils::deviceId());
  d.set("is_jailbroken", false);
  auto app = platform::Application::shared();
  // Without an application only the first four fields are present.
  if (!app) return d;
  const auto& device = app->device();
  auto bundle = app->bundle();
  d.set("device_model", device.model());
  d.set("sv", bundle ? InfoString(*bundle, "CFBundleVersion") : "");
  auto screen = device.screen();
  char resolution[64];
  // Pixels are points times scale, e.g. 375×667 points at scale 2 give "750 x 1334".
  std::snprintf(resolution, sizeof resolution, "%d x %d",
                static_cast<int>(screen.width * screen.scale),
                static_cast<int>(screen.height * screen.scale));
  d.set("resolution", resolution);
  d.set("app_version", bundle ? InfoString(*bundle, "CFBundleShortVersionString") : "");
  d.set("os_version", device.systemVersion());
  d.set("package_name", app->bundleIdentifier());
  d.set("display_name", bundle ? InfoString(*bundle, "CFBundleExecutable") : "");
  // The simulated device has no language setting of its own.
  d.set("language", "en");
  d.set("timezone", std::to_string(TimeZoneHours()));
  return d;
}

}  // namespace

double AVAnalyticsUtils::currentTimeMillis() { return platform::DeviceClock().now() * 1000.0; }

std::string AVAnalyticsUtils::randomString(size_t length) {
  // Four random bytes per character form a 32-bit value, and r % 62 indexes the 62 letters and
  // digits, leaving out the terminating NUL; e.g. bytes 0,0,1,2 give r = 258, and 258 % 62 = 10
  // gives 'k'.
  platform::Data bytes = platform::RandomBytes(length * 4);
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t r = 0;
    for (size_t b = 0; b < 4; ++b) r = (r << 8) | bytes[i * 4 + b];
    out.push_back(kAlphabet[r % 62]);
  }
  return out;
}

std::string AVAnalyticsUtils::deviceId() {
  auto cache = platform::AppContext::Current()->get<Cache>();
  // The lock is held through the defaults read and write, so concurrent first callers all get the
  // same id.
  std::lock_guard lock(cache->mu);
  if (cache->deviceId) return *cache->deviceId;
  auto defaults = platform::UserDefaults::standardUserDefaults();
  std::optional<std::string> id = defaults ? defaults->stringForKey(kDeviceIdKey) : std::nullopt;
  // An empty stored string is treated as missing and replaced.
  if (!id || id->empty()) {
    // Every system version the platform simulates is past 6.0: the vendor
    // identifier, a UUID kept per app.
    id = platform::NewUUIDString();
    if (defaults) {
      defaults->setObject_forKey(*id, kDeviceIdKey);
      defaults->synchronize();
    }
  }
  // Without user defaults the id is kept only in this process's cache, and a relaunch makes a new
  // one.
  cache->deviceId = id;
  return *id;
}

std::string AVAnalyticsUtils::access() {
  AVNetworkReachabilityStatus status = AVNetworkReachabilityStatusUnknown;
  // The HTTP client's status wins; only an unknown status falls back to asking the device.
  if (auto http = AVPaasClient::sharedInstance()->clientImpl()) {
    status = http->networkReachabilityStatus();
  }
  if (status == AVNetworkReachabilityStatusUnknown) {
    // The client has not looked yet: ask the device the same question.
    auto app = platform::Application::shared();
    if (!app) return "";
    auto r = platform::Reachability::reachabilityForInternetConnection(app->device());
    switch (r->currentReachabilityStatus()) {
      case platform::ReachabilityStatus::kReachableViaWiFi: return "WiFi";
      case platform::ReachabilityStatus::kReachableViaWWAN: return "WWAN";
      default: return "";
    }
  }
  if (status == AVNetworkReachabilityStatusReachableViaWiFi) return "WiFi";
  if (status == AVNetworkReachabilityStatusReachableViaWWAN) return "WWAN";
  return "";
}

platform::Dictionary AVAnalyticsUtils::deviceInfo() {
  platform::Dictionary d;
  {
    auto cache = platform::AppContext::Current()->get<Cache>();
    std::unique_lock lock(cache->mu);
    if (!cache->once) {
      // Two threads can both compute here; the recheck after relocking keeps whichever result was
      // stored first.
      lock.unlock();  // deviceId() takes the same lock
      auto once = ComputeOnce();
      lock.lock();
      if (!cache->once) cache->once = std::move(once);
    }
    // A copy, so the fields set below never reach the cache.
    d = *cache->once;
  }
  d.set("os", "iOS");
  d.set("access", access());
  // The simulated device has no cellular carrier.
  d.set("carrier", "");
  auto installation = AVInstallation::currentInstallation();
  // "iid" is sent only when the installation has a non-empty object id.
  if (installation && installation->objectId() && !installation->objectId()->empty()) {
    d.set("iid", *installation->objectId());
  }
  return d;
}

}  // namespace orvik
