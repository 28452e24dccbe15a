// This app as Weibo sees it: name, app key, bundle id and icon. It travels
// with every transfer object and in the registry pasteboard, so Weibo can
// show who is asking and call back on "wb<app key>://".
#ifndef ORVIK_BRIDGES_WEIBO_WEIBO_SDK_3RD_APP_H_
#define ORVIK_BRIDGES_WEIBO_WEIBO_SDK_3RD_APP_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace orvik::weibo {

class WeiboSDK3rdApp {
 public:
  // Described anew on every call from the main bundle and the registered key.
  static std::shared_ptr<WeiboSDK3rdApp> currentApp();

  // Keys are written only for present fields.
  static platform::Dictionary dictionaryWithApp(const WeiboSDK3rdApp& app);
  // Members of another type than expected are left absent.
  static std::shared_ptr<WeiboSDK3rdApp> appWithDictionary(const platform::Dictionary& dictionary);

  static std::string callbackSchemePrefix() { return "wb"; }
  static std::string callbackSchemeWithAppKey(const std::string& appKey);
  // Absent without an app key.
  std::optional<std::string> callbackScheme() const;
  // Whether a URL of this app's callback scheme can be opened on the device.
  bool isAppInstalled() const;
  // Same object, or both app key and bundle id present and equal.
  bool isEqual(const WeiboSDK3rdApp& other) const;

  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  const std::optional<std::string>& appKey() const { return appKey_; }
  void setAppKey(std::optional<std::string> key) { appKey_ = std::move(key); }
  const std::optional<std::string>& bundleID() const { return bundleID_; }
  void setBundleID(std::optional<std::string> id) { bundleID_ = std::move(id); }
  const std::optional<platform::Data>& iconData() const { return iconData_; }
  void setIconData(std::optional<platform::Data> data) { iconData_ = std::move(data); }

 private:
  std::optional<std::string> name_;
  std::optional<std::string> appKey_;
  std::optional<std::string> bundleID_;
  std::optional<platform::Data> iconData_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WEIBO_SDK_3RD_APP_H_
