// The identifiers and keys this build of the app is registered under, with
// the hosts it talks to. On a phone they are compiled in; here they come
// from the app bundle's "AppConfig.plist", so that one program can run any
// example bundle. The cloud client key is a secret: nothing here prints or
// traces it.
#ifndef ORVIK_APP_UTIL_APP_BUILD_CONFIGURATION_H_
#define ORVIK_APP_UTIL_APP_BUILD_CONFIGURATION_H_

#include <string>

#include "platform/device/bundle.h"

namespace orvik::app {

struct AppBuildConfiguration {
  std::string cloudApplicationId;
  std::string cloudClientKey;
  std::string weiboAppKey;
  std::string weChatAppId;
  std::string qqAppId;
  std::string weiboRedirectURI;
  // The vendor app service (download, statement and release-check pages).
  std::string vendorServiceHost = "app.orvik.example";
  // The vendor's home page host, the site shown when the bundle's site
  // configuration cannot be read.
  std::string vendorHomeHost = "www.orvik.example";
  std::string analyticsChannel = "iw";

  // Reads AppConfig.plist of the bundle; keys that are missing (or a file
  // that is missing or unreadable) keep the defaults above, empty for the
  // identifiers.
  static AppBuildConfiguration FromBundle(const platform::Bundle& bundle);
  // Of the foreground app's bundle; the defaults without one.
  static AppBuildConfiguration Current();
};

}  // namespace orvik::app

#endif  // ORVIK_APP_UTIL_APP_BUILD_CONFIGURATION_H_
