#include "app/util/ov_community_config.h"

#include <fstream>
#include <iterator>

#include "app/util/app_build_configuration.h"
#include "platform/device/bundle.h"
#include "platform/foundation/json.h"
#include "platform/device/app_context.h"

namespace orvik::app {

platform::Result<platform::Value> ReadSiteConfigurationResource() {
  auto bundle = platform::Bundle::mainBundle();
  // Each failure has its own code: 1 for no bundle, 2 for no resource, 3 for an unreadable file;
  // parse errors come from ParseJSON.
  if (!bundle) return platform::Error::WithMessage("OVCommunityConfig", 1, "no app bundle");
  auto path = bundle->pathForResource_ofType("config", "ov");
  if (!path)
    return platform::Error::WithMessage("OVCommunityConfig", 2, "the bundle has no config.ov");
  std::ifstream in(*path, std::ios::binary);
  if (!in) return platform::Error::WithMessage("OVCommunityConfig", 3, "config.ov cannot be read");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return platform::ParseJSON(text);
}

std::shared_ptr<OVCommunityConfig> OVCommunityConfig::shareConfig() {
  return platform::AppContext::Current()->get<OVCommunityConfig>();
}

std::optional<platform::Dictionary> OVCommunityConfig::configDictionary() {
  // A cached map is returned without touching the bundle; a failed read leaves the cache empty, so
  // the next call reads again.
  if (dictionary_) return dictionary_;
  auto parsed = ReadSiteConfigurationResource();
  if (parsed && parsed->isDictionary()) dictionary_ = parsed->asDictionary();
  return dictionary_;
}

std::optional<std::string> OVCommunityConfig::textValue(const char* key) {
  // Reads through the shared instance rather than this one, so every lookup uses the process-wide
  // cache.
  auto map = shareConfig()->configDictionary();
  if (!map) return std::nullopt;
  if (const auto* s = map->get(key).stringIf()) return *s;
  return std::nullopt;
}

std::optional<std::string> OVCommunityConfig::siteID() { return textValue("site_id"); }
std::optional<std::string> OVCommunityConfig::shareBasicUrl() { return textValue("share_url"); }

std::optional<std::string> OVCommunityConfig::appName() {
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return std::nullopt;
  if (const auto* s =
          bundle->objectForInfoDictionaryKey(platform::kCFBundleDisplayNameKey).stringIf())
    return *s;
  return std::nullopt;
}

std::string OVCommunityConfig::vendorAddress(const std::string& path) {
  return "http://" + AppBuildConfiguration::Current().vendorServiceHost + path;
}

std::string OVCommunityConfig::shareAppUrl() {
  return vendorAddress("/download/" + siteID().value_or(""));
}

std::string OVCommunityConfig::appStatementUrl() {
  // Cached on the first call even when the site id is absent, which gives "/app//statement" until
  // reset.
  if (!statementUrl_) statementUrl_ = vendorAddress("/app/" + siteID().value_or("") + "/statement");
  return *statementUrl_;
}

std::string OVCommunityConfig::checkVersionUrl() {
  if (!checkVersionUrl_)
    checkVersionUrl_ =
        vendorAddress("/app/" + siteID().value_or("") +
                      "/checkrelease?client_release=" + textValue("client_release").value_or(""));
  return *checkVersionUrl_;
}

void OVCommunityConfig::reset() {
  dictionary_.reset();
  statementUrl_.reset();
  checkVersionUrl_.reset();
}

}  // namespace orvik::app
