// The site this build of the app shows, as its bundle's "config.ov" resource
// describes it (site address, site id, share address, release number), and
// the vendor app service addresses made from it. One instance per process.
#ifndef ORVIK_APP_UTIL_OV_COMMUNITY_CONFIG_H_
#define ORVIK_APP_UTIL_OV_COMMUNITY_CONFIG_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace orvik::app {

// Reads the bundle resource "config" of type "ov" as JSON. An error when the
// foreground app has no such resource or it does not parse; any JSON value
// otherwise (callers decide what a non-object means).
platform::Result<platform::Value> ReadSiteConfigurationResource();

class OVCommunityConfig {
 public:
  static std::shared_ptr<OVCommunityConfig> shareConfig();

  // The parsed map, read on first use. Absent while the resource is missing,
  // malformed or not a JSON object; then every later call tries again.
  std::optional<platform::Dictionary> configDictionary();
  // Values of "site_id" and "share_url"; absent when missing or not text.
  std::optional<std::string> siteID();
  std::optional<std::string> shareBasicUrl();
  // CFBundleDisplayName of the app bundle.
  static std::optional<std::string> appName();
  static std::string themeColorString() { return "52bdb7"; }

  // Vendor app service pages. An absent value is written as nothing
  // ("/download/" without an id). The download page is built on every call;
  // the other two once, and kept even when the configuration was missing.
  std::string shareAppUrl();
  std::string appStatementUrl();
  std::string checkVersionUrl();

  const std::optional<platform::Dictionary>& dictionary() const { return dictionary_; }
  void setDictionary(std::optional<platform::Dictionary> d) { dictionary_ = std::move(d); }
  const std::optional<std::string>& statementUrl() const { return statementUrl_; }
  void setStatementUrl(std::optional<std::string> url) { statementUrl_ = std::move(url); }
  void setCheckVersionUrl(std::optional<std::string> url) { checkVersionUrl_ = std::move(url); }

  // Forgets everything read (a host that launches another app bundle).
  void reset();

 private:
  std::optional<std::string> textValue(const char* key);
  std::string vendorAddress(const std::string& path);

  std::optional<platform::Dictionary> dictionary_;
  std::optional<std::string> statementUrl_;
  std::optional<std::string> checkVersionUrl_;
};

}  // namespace orvik::app

#endif  // ORVIK_APP_UTIL_OV_COMMUNITY_CONFIG_H_
