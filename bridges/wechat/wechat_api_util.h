// Platform checks, property-list conversion and the URLs exchanged with
// WeChat. Every URL depends on the registered WeChat app id: it is the
// scheme WeChat opens this app with and the path element under which this
// app opens WeChat.
#ifndef ORVIK_BRIDGES_WECHAT_WECHAT_API_UTIL_H_
#define ORVIK_BRIDGES_WECHAT_WECHAT_API_UTIL_H_

#include <optional>
#include <string>
#include <string_view>

#include "bridges/wechat/wx_types.h"
#include "platform/foundation/value.h"

namespace orvik::wechat {

class WeChatApiUtil {
 public:
  // True from system version 7 (the version text read as a number is above
  // 6.9). Read once per device and kept, as a phone's version cannot change
  // while the app runs; a value below 0.1 counts as not read yet.
  static bool isiOS7plus();
  // True when the main screen's scale is exactly 2; read once per device.
  static bool is2xScreen();

  // Binary or XML property list to value; absent when the bytes do not parse.
  static std::optional<platform::Value> propertyListFromData(const platform::Data& data);
  // Binary property list (format 1.0); absent for values a property list
  // cannot hold.
  static std::optional<platform::Data> dataFromPropertyList(const platform::Value& value);

  // "weixin://app/<app id>/", optionally followed by an extra part.
  static Text getWeChatUrl(const Text& appID);
  static Text getWeChatUrl_extraUrl(const Text& appID, const Text& extraUrl);
  // "<app id>://": the prefix of every URL WeChat opens this app with.
  static Text getAppUrl(const Text& appID);
  static bool isAppOpenUrl_appID(std::string_view url, const Text& appID);
  // "<app id>://platformId=wechat", optionally followed by "/" and more.
  static Text getAppUrlWithPlatformId(const Text& appID);
  static Text getAppUrlWithPlatformId_withOtherArgs(const Text& appID, const Text& otherArgs);

  // Whether an installed app takes the URL. The first form reports not
  // installed when the platform fails while testing.
  static bool isAppInstalledWithCatchException(const Text& url);
  static bool isAppInstalledWithoutCatchException(const Text& url);
  // Opens the URL as this app; the platform's answer is the result.
  static bool launchApp(const Text& url);

  // True when "wechat://" can be opened.
  static bool isWXAppSupportApi();
  // WeChat's interface version: what WeChat left in "wechat_sdk_infomation",
  // else "1.0" when "wechat://" can be opened, else "".
  static std::string getSDKVersion();
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WECHAT_API_UTIL_H_
