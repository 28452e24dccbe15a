/*
 * Describes this app to Weibo: the registered app key plus the display name, bundle id and icon
 * read from the main bundle, rebuilt on each call to currentApp. The description converts to and
 * from a dictionary with the keys "name", "appKey", "bundleID" and "iconData". The icon comes from
 * the icon list declared in the info dictionary or, failing that, from fixed PNG names. The app
 * key also gives the callback scheme, which decides both whether the app counts as installed and,
 * with the bundle id, whether two descriptions are equal.
 */
#include "bridges/weibo/weibo_sdk_3rd_app.h"

#include <filesystem>

#include "bridges/weibo/weibo_sdk.h"
#include "platform/device/application.h"
#include "platform/device/atomic_file.h"
#include "platform/device/bundle.h"

namespace orvik::weibo {

namespace {

// Returns the file's bytes, or absent when the bundle has no path for the name and type or when
// reading the file fails.
std::optional<platform::Data> LoadResource(const platform::Bundle& bundle, const std::string& name,
                                           const std::string& type) {
  auto path = bundle.pathForResource_ofType(name, type);
  if (!path) return std::nullopt;
  auto bytes = platform::ReadFileContents(*path);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

// The icon named by the info dictionary: with two or more names the second
// (the larger one), with one the first.
std::optional<platform::Data> DeclaredIcon(const platform::Bundle& bundle) {
  // The flat "CFBundleIconFiles" key is tried first. Only when it is null does the lookup go into
  // the nested primary-icon entry of "CFBundleIcons".
  const platform::Value* list = &bundle.objectForInfoDictionaryKey("CFBundleIconFiles");
  if (list->isNull()) {
    list = &bundle.objectForInfoDictionaryKey(
        "CFBundleIcons")["CFBundlePrimaryIcon"]["CFBundleIconFiles"];
  }
  const platform::Array* names = list->arrayIf();
  if (names == nullptr || names->empty()) return std::nullopt;
  const std::string* file = (*names)[names->size() >= 2 ? 1 : 0].stringIf();
  if (file == nullptr) return std::nullopt;
  const std::filesystem::path path(*file);
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return LoadResource(bundle, path.stem().string(), extension);
}

}  // namespace

std::shared_ptr<WeiboSDK3rdApp> WeiboSDK3rdApp::currentApp() {
  auto app = std::make_shared<WeiboSDK3rdApp>();
  // The key is set before the bundle check, so without a main bundle the app still carries its
  // key, but no name, bundle id or icon.
  app->setAppKey(WeiboSDK::registeredAppKey());
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return app;
  app->setName(bundle->objectForInfoDictionaryKey("CFBundleDisplayName").toString());
  app->setBundleID(bundle->bundleIdentifier());
  auto icon = DeclaredIcon(*bundle);
  // The fixed names are tried only when the declared icon is absent, and the first one that loads
  // wins. If none loads, the icon stays absent.
  for (const char* name : {"icon@2x", "Icon@2x", "icon", "Icon"}) {
    if (icon) break;
    icon = LoadResource(*bundle, name, "png");
  }
  app->setIconData(std::move(icon));
  return app;
}

platform::Dictionary WeiboSDK3rdApp::dictionaryWithApp(const WeiboSDK3rdApp& app) {
  platform::Dictionary dictionary;
  if (app.name_) dictionary.set("name", *app.name_);
  if (app.appKey_) dictionary.set("appKey", *app.appKey_);
  if (app.bundleID_) dictionary.set("bundleID", *app.bundleID_);
  if (app.iconData_) dictionary.set("iconData", *app.iconData_);
  return dictionary;
}

std::shared_ptr<WeiboSDK3rdApp> WeiboSDK3rdApp::appWithDictionary(
    const platform::Dictionary& dictionary) {
  auto app = std::make_shared<WeiboSDK3rdApp>();
  // A missing key, or a value of the wrong type, leaves the field absent instead of failing the
  // whole conversion.
  app->name_ = dictionary.get("name").toString();
  app->appKey_ = dictionary.get("appKey").toString();
  app->bundleID_ = dictionary.get("bundleID").toString();
  if (const platform::Data* icon = dictionary.get("iconData").dataIf()) app->iconData_ = *icon;
  return app;
}

std::string WeiboSDK3rdApp::callbackSchemeWithAppKey(const std::string& appKey) {
  return callbackSchemePrefix() + appKey + "://";
}

std::optional<std::string> WeiboSDK3rdApp::callbackScheme() const {
  if (!appKey_) return std::nullopt;
  return callbackSchemeWithAppKey(*appKey_);
}

bool WeiboSDK3rdApp::isAppInstalled() const {
  if (!appKey_) {
    WeiboSDK::debugLog("WeiboSDK3rdApp isAppInstalled appKey 为空，默认返回未安装！");
    return false;
  }
  auto application = platform::Application::shared();
  // Dereferencing callbackScheme is sound here because the key was checked above. The result is
  // false when there is no shared application.
  return application && application->canOpenURL(*callbackScheme());
}

bool WeiboSDK3rdApp::isEqual(const WeiboSDK3rdApp& other) const {
  if (this == &other) return true;
  // Two distinct objects that lack either field are never equal, even if every other field
  // matches.
  return appKey_ && other.appKey_ && *appKey_ == *other.appKey_ && bundleID_ && other.bundleID_ &&
         *bundleID_ == *other.bundleID_;
}

}  // namespace orvik::weibo
