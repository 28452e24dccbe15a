/*
 * Tests OVCommunityConfig, the shared object that reads the app's JSON configuration resource and
 * derives vendor addresses from its site_id and client_release. Each test writes the resource
 * through the AppTest fixture's writeConfig and then installs the app, and shareConfig hands back
 * one shared instance. A missing or unparsable resource, or one that is not an object, reads as
 * absent and is read again on a later access. Some addresses are fixed on first use, while others
 * are rebuilt on every call.
 */
#include "app/util/ov_community_config.h"

#include "tests/app/app_fixture.h"

namespace orvik::app {
namespace {

using ConfigTest = AppTest;

TEST_F(ConfigTest, ReadsTheSiteAndBuildsTheVendorAddresses) {
  writeConfig(R"({"key": "http://site.example/", "site_id": "5201",
                  "share_url": "http://site.example/share/", "client_release": "1 2", "x": 3})");
  install();
  auto config = OVCommunityConfig::shareConfig();
  // Every call to shareConfig returns the same instance.
  EXPECT_EQ(config, OVCommunityConfig::shareConfig());
  EXPECT_EQ(config->siteID(), "5201");
  EXPECT_EQ(config->shareBasicUrl(), "http://site.example/share/");
  EXPECT_EQ(config->configDictionary()->get("x"), platform::Value(3)) << "other keys stay";
  EXPECT_EQ(config->shareAppUrl(), "http://app.orvik.example/download/5201");
  EXPECT_EQ(config->appStatementUrl(), "http://app.orvik.example/app/5201/statement");
  // client_release is appended as written, so the space in "1 2" stays in the address.
  EXPECT_EQ(config->checkVersionUrl(),
            "http://app.orvik.example/app/5201/checkrelease?client_release=1 2");
  EXPECT_EQ(OVCommunityConfig::appName(), "Orvik 社区");
  EXPECT_EQ(OVCommunityConfig::themeColorString(), "52bdb7");
}

TEST_F(ConfigTest, AMissingOrMalformedResourceReadsAsAbsentAndIsTriedAgain) {
  // The three cases are no resource at all, truncated JSON, and a JSON array where an object is
  // expected.
  for (std::optional<std::string> text :
       {std::optional<std::string>(), std::optional<std::string>("{\"key\": "),
        std::optional<std::string>("[1, 2]")}) {
    // Each case resets the shared instance first, so the previous case's result does not carry
    // over.
    OVCommunityConfig::shareConfig()->reset();
    writeConfig(text);
    install();
    auto config = OVCommunityConfig::shareConfig();
    EXPECT_EQ(config->configDictionary(), std::nullopt);
    EXPECT_EQ(config->siteID(), std::nullopt);
  }
  writeConfig(R"({"site_id": "9"})");
  EXPECT_EQ(OVCommunityConfig::shareConfig()->siteID(), "9") << "read again once it is there";
}

TEST_F(ConfigTest, AddressesBuiltBeforeTheConfigurationAreKept) {
  writeConfig(std::nullopt);
  install();
  auto config = OVCommunityConfig::shareConfig();
  // With no configuration, the site ID and release are empty, which leaves a double slash and an
  // empty query value. The two addresses built here keep this form even after a valid
  // configuration appears.
  EXPECT_EQ(config->checkVersionUrl(),
            "http://app.orvik.example/app//checkrelease?client_release=");
  EXPECT_EQ(config->appStatementUrl(), "http://app.orvik.example/app//statement");
  writeConfig(R"({"site_id": "9", "client_release": "4"})");
  EXPECT_EQ(config->checkVersionUrl(),
            "http://app.orvik.example/app//checkrelease?client_release=");
  EXPECT_EQ(config->appStatementUrl(), "http://app.orvik.example/app//statement");
  EXPECT_EQ(config->shareAppUrl(), "http://app.orvik.example/download/9") << "built on each call";
}

}  // namespace
}  // namespace orvik::app
