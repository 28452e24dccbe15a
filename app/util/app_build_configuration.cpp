/*
 * Loads the build's registration keys and service hosts from the bundle's AppConfig.plist.
 * FromBundle starts from the struct defaults and overwrites only fields whose keys hold strings.
 * Current applies it to the main bundle.
 */
#include "app/util/app_build_configuration.h"

#include <fstream>
#include <iterator>

#include "platform/foundation/property_list.h"

namespace orvik::app {

AppBuildConfiguration AppBuildConfiguration::FromBundle(const platform::Bundle& bundle) {
  AppBuildConfiguration config;
  auto path = bundle.pathForResource_ofType("AppConfig", "plist");
  // No file leaves every field at its default.
  if (!path) return config;
  std::ifstream in(*path, std::ios::binary);
  // A stream that failed to open reads as no bytes, which then goes through the same parse check
  // below.
  platform::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto plist = platform::ReadPropertyList(bytes);
  if (!plist || !plist->isDictionary()) return config;
  const auto& d = plist->asDictionary();
  // A key that is missing or not a string leaves the field unchanged.
  auto take = [&d](const char* key, std::string& field) {
    if (const auto* s = d.get(key).stringIf()) field = *s;
  };
  take("AVOSCloudApplicationId", config.cloudApplicationId);
  take("AVOSCloudClientKey", config.cloudClientKey);
  take("WeiboAppKey", config.weiboAppKey);
  take("WeChatAppId", config.weChatAppId);
  take("QQAppId", config.qqAppId);
  // analyticsChannel has no key here, so it always keeps its default.
  take("WeiboRedirectURI", config.weiboRedirectURI);
  take("VendorServiceHost", config.vendorServiceHost);
  take("VendorHomeHost", config.vendorHomeHost);
  return config;
}

AppBuildConfiguration AppBuildConfiguration::Current() {
  auto bundle = platform::Bundle::mainBundle();
  return bundle ? FromBundle(*bundle) : AppBuildConfiguration();
}

}  // namespace orvik::app
