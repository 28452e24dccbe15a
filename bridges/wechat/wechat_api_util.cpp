#include "bridges/wechat/wechat_api_util.h"

#include <memory>
#include <mutex>

#include "platform/device/application.h"
#include "platform/device/device.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/text.h"

namespace orvik::wechat {
namespace {

constexpr const char* kWeChatBase = "weixin://app/";
constexpr const char* kWeChatSupportURL = "wechat://";
constexpr const char* kSDKInformationPasteboard = "wechat_sdk_infomation";
constexpr const char* kContentType = "content";

// A value read once from a device and kept while that device lives. A new
// device (a new test, a new run) reads again.
struct DeviceCache {
  std::mutex mu;
  // Held weakly, so the cache does not keep a device alive; a gone or replaced device makes lock()
  // differ from the current one and forces a reread.
  std::weak_ptr<platform::Device> device;
  // Starts at 0, which each caller's threshold treats as not read.
  double value = 0;
};

// Returns 0 without touching the cache when there is no current device. Otherwise it rereads when
// the device changed or the value is below unreadBelow, so a version read as 0.0 is asked again
// next call. The lock keeps device and value consistent between callers.
template <typename Read>
double CachedForDevice(DeviceCache& cache, double unreadBelow, Read read) {
  std::shared_ptr<platform::Device> device = platform::Device::current();
  if (!device) return 0;
  std::lock_guard lock(cache.mu);
  if (cache.device.lock() != device || cache.value < unreadBelow) {
    cache.device = device;
    cache.value = read(*device);
  }
  return cache.value;
}

// Function-local statics, built on first use; each fact has its own cache and mutex.
DeviceCache& SystemVersionCache() {
  static DeviceCache cache;
  return cache;
}

DeviceCache& ScreenScaleCache() {
  static DeviceCache cache;
  return cache;
}

}  // namespace

bool WeChatApiUtil::isiOS7plus() {
  // Threshold 0.1, so a version reading 0 stays unread and is asked again.
  double version = CachedForDevice(SystemVersionCache(), 0.1, [](platform::Device& device) {
    return static_cast<double>(device.systemVersionFloatValue());
  });
  // For example, 6.1 gives false, while 7.0 and 7.1 give true.
  return version > 6.9;
}

bool WeChatApiUtil::is2xScreen() {
  double scale = CachedForDevice(ScreenScaleCache(), 0.5, [](platform::Device& device) {
    // Any scale other than exactly 2 is stored as 1, so a 3x screen counts as not 2x; both stored
    // values are at least 0.5, so neither is reread for the same device.
    return device.screen().scale == 2.0 ? 2.0 : 1.0;
  });
  return scale == 2.0;
}

std::optional<platform::Value> WeChatApiUtil::propertyListFromData(const platform::Data& data) {
  platform::Result<platform::Value> value = platform::ReadPropertyList(data);
  // The parse error is dropped; callers only see absent.
  if (!value) return std::nullopt;
  return std::move(value).value();
}

std::optional<platform::Data> WeChatApiUtil::dataFromPropertyList(const platform::Value& value) {
  platform::Result<platform::Data> data =
      platform::WritePropertyList(value, platform::PropertyListFormat::kBinary);
  if (!data) return std::nullopt;
  return std::move(data).value();
}

Text WeChatApiUtil::getWeChatUrl(const Text& appID) {
  if (!appID) return std::nullopt;
  return std::string(kWeChatBase) + *appID + "/";
}

Text WeChatApiUtil::getWeChatUrl_extraUrl(const Text& appID, const Text& extraUrl) {
  Text base = getWeChatUrl(appID);
  // An absent extra leaves the base URL as it is; an absent id stays absent.
  if (base && extraUrl) *base += *extraUrl;
  return base;
}

Text WeChatApiUtil::getAppUrl(const Text& appID) {
  if (!appID) return std::nullopt;
  return *appID + "://";
}

bool WeChatApiUtil::isAppOpenUrl_appID(std::string_view url, const Text& appID) {
  Text prefix = getAppUrl(appID);
  // An absent id never matches.
  return prefix && platform::StartsWith(url, *prefix);
}

Text WeChatApiUtil::getAppUrlWithPlatformId(const Text& appID) {
  return getAppUrlWithPlatformId_withOtherArgs(appID, std::nullopt);
}

Text WeChatApiUtil::getAppUrlWithPlatformId_withOtherArgs(const Text& appID,
                                                          const Text& otherArgs) {
  Text url = getAppUrl(appID);
  if (!url) return std::nullopt;
  *url += "platformId=wechat";
  if (otherArgs && !otherArgs->empty()) *url += "/" + *otherArgs;
  return url;
}

bool WeChatApiUtil::isAppInstalledWithCatchException(const Text& url) {
  // An exception of any type from the platform test becomes false.
  try {
    return isAppInstalledWithoutCatchException(url);
  } catch (...) {
    return false;
  }
}

bool WeChatApiUtil::isAppInstalledWithoutCatchException(const Text& url) {
  std::shared_ptr<platform::Application> application = platform::Application::shared();
  // An absent URL or a missing shared application gives false before the platform is asked.
  return url && application && application->canOpenURL(*url);
}

bool WeChatApiUtil::launchApp(const Text& url) {
  std::shared_ptr<platform::Application> application = platform::Application::shared();
  return url && application && application->openURL(*url);
}

bool WeChatApiUtil::isWXAppSupportApi() {
  return isAppInstalledWithCatchException(std::string(kWeChatSupportURL));
}

std::string WeChatApiUtil::getSDKVersion() {
  if (auto pasteboard =
          platform::Pasteboard::pasteboardWithName_create(kSDKInformationPasteboard, false)) {
    // Each failed step falls through to the fallback below: no pasteboard, no content, data that
    // does not parse, a non-dictionary, or a non-text version.
    if (std::optional<platform::Data> content = pasteboard->dataForPasteboardType(kContentType)) {
      std::optional<platform::Value> information = propertyListFromData(*content);
      if (information && information->isDictionary()) {
        // WeChat writes a text; anything else is not a version.
        if (std::optional<std::string> version = (*information)["version"].toString()) {
          return *version;
        }
      }
    }
  }
  return isWXAppSupportApi() ? "1.0" : "";
}

}  // namespace orvik::wechat
