// The app's cloud start, push permission, device token and badge, launched
// through the entry point against the local cloud backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/util/app_build_configuration.h"
#include "app_fixture.h"
#include "cloud/av_installation.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_persistence_utils.h"
#include "tools/cloud/analytics_endpoints.h"
#include "tools/cloud/cloud_server.h"

namespace orvik::app {
namespace {

class AppPushTest : public AppTest {
 protected:
  AppPushTest() {
    auto bundle = platform::Bundle::Load(bundle_);
    config_ = AppBuildConfiguration::FromBundle(**bundle);
    auto server = cloud::CloudServer::Open({.appId = config_.cloudApplicationId,
                                            .clientKey = config_.cloudClientKey,
                                            .keepAliveSeconds = 1});
    EXPECT_TRUE(server.ok() && (*server)->start().ok());
    server_ = std::move(*server);
    cloudOrigin_ = server_->origin();
  }
  ~AppPushTest() override {
    platform::TerminateApplication();
    settle();
    server_->stop();
  }

  void launchApp() {
    ASSERT_NE(launchOnSite(), nullptr);
    settleCloud();
  }
  // Until the cloud client's requests have been answered and handled.
  void settleCloud() { settle(); }
  // Until `done`, the client's work running meanwhile.
  void waitFor(const std::function<bool()>& done) {
    platform::RunLoop::main().runUntil(done, platform::RunLoop::kDefaultSettleSeconds);
  }
  std::vector<cloud::LoggedRequest> requestsTo(const std::string& path) {
    std::vector<cloud::LoggedRequest> out;
    for (auto& r : server_->store().requests())
      if (r.path == "/1.1/" + path) out.push_back(r);
    return out;
  }
  platform::Application& application() { return *platform::Application::shared(); }

  AppBuildConfiguration config_;
  std::unique_ptr<cloud::CloudServer> server_;
};

TEST_F(AppPushTest, PushFormFollowsTheSystemVersion) {
  struct Case {
    const char* version;
    const char* form;
  };
  for (const auto& c : {Case{"10.0", "settings"}, Case{"8.0", "settings"}, Case{"7.1", "types"},
                        Case{"7.0.1", "types"}}) {
    SCOPED_TRACE(c.version);
    ASSERT_TRUE(td.device().setSystemVersion(c.version).ok());
    launchApp();
    auto request = application().remoteNotificationRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->form, c.form);
    EXPECT_EQ(request->types, 7);
    EXPECT_FALSE(request->settingsOnly);
    platform::TerminateApplication();
    settle();
    connectCloud();
  }
}

TEST_F(AppPushTest, GrantedTokenCreatesTheInstallationInOneBatchSave) {
  launchApp();
  EXPECT_EQ(AVOSCloud::getApplicationId(), config_.cloudApplicationId);
  ASSERT_TRUE(platform::GrantRemoteNotifications().ok());
  // The answer comes from the main loop, not from within the grant.
  EXPECT_FALSE(AVInstallation::currentInstallation()->deviceToken());
  waitFor([] { return AVInstallation::currentInstallation()->hasValidObjectId(); });

  auto token = td.device().pushToken();
  ASSERT_TRUE(token);
  ASSERT_EQ(token->size(), 32u);
  auto saves = requestsTo("batch/save");
  ASSERT_EQ(saves.size(), 1u);
  auto stored = server_->store().list("_Installation");
  ASSERT_EQ(stored.size(), 1u);
  const auto& data = stored[0].data;
  EXPECT_EQ(data.value("deviceType", ""), "ios");
  std::string hex = data.value("deviceToken", "");
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  EXPECT_EQ(data.value("timeZone", ""), AVInstallation::systemTimeZoneName());
  EXPECT_EQ(data.value("badge", -1), 0);
  EXPECT_EQ(AVInstallation::currentInstallation()->objectId(), stored[0].objectId);
  for (const auto& r : server_->store().requests())
    EXPECT_EQ(r.body.find(config_.cloudClientKey), std::string::npos) << r.path;

  // A new process on the same device: the same token, the record restored,
  // and nothing to send (the answer was remembered, so it comes by itself).
  platform::TerminateApplication();
  settle();
  connectCloud();
  launchApp();
  td.runUntilIdle();
  settleCloud();
  EXPECT_EQ(td.device().pushToken(), token);
  EXPECT_EQ(AVInstallation::currentInstallation()->objectId(), stored[0].objectId);
  EXPECT_EQ(AVInstallation::currentInstallation()->deviceToken(), hex);
  EXPECT_EQ(requestsTo("batch/save").size(), 1u);
  EXPECT_EQ(server_->store().list("_Installation").size(), 1u);
}

TEST_F(AppPushTest, DeniedPushLogsTheFailureAndSavesNothing) {
  EXPECT_FALSE(platform::DenyRemoteNotifications().ok());  // no app yet
  launchApp();
  ASSERT_TRUE(platform::DenyRemoteNotifications().ok());
  td.runUntilIdle();
  settleCloud();
  std::vector<std::string> logs;
  for (const auto& e : td.events("log"))
    if (const auto* text = e.fields.get("text").stringIf()) logs.push_back(*text);
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "didFailToRegisterForRemoteNotificationsWithError:" +
                          platform::RemoteNotificationsDeniedError().localizedDescription()),
            logs.end());
  EXPECT_TRUE(requestsTo("batch/save").empty());
  EXPECT_FALSE(td.device().pushToken());
}

TEST_F(AppPushTest, ActivationClearsTheIconAndResetsOnlyANonZeroBadge) {
  launchApp();
  ASSERT_TRUE(platform::GrantRemoteNotifications().ok());
  waitFor([] { return AVInstallation::currentInstallation()->hasValidObjectId(); });
  auto installation = AVInstallation::currentInstallation();
  ASSERT_TRUE(installation->hasValidObjectId());
  const auto& bundleId = application().bundleIdentifier();

  // Badge already 0: the icon is cleared, nothing is sent.
  ASSERT_TRUE(td.device().setIconBadgeNumber(bundleId, 4).ok());
  size_t before = server_->store().requests().size();
  ASSERT_TRUE(platform::ActivateApplication().ok());
  settleCloud();
  EXPECT_EQ(td.device().iconBadgeNumber(bundleId), 0);
  EXPECT_EQ(server_->store().requests().size(), before);

  // A badge merged from the backend: reset to 0 and saved.
  AVObjectUtils::copyDictionary_toObject(platform::Dictionary{{"badge", platform::Value(3)}},
                                         *installation);
  ASSERT_TRUE(td.device().setIconBadgeNumber(bundleId, 3).ok());
  ASSERT_TRUE(platform::BackgroundApplication().ok());
  ASSERT_TRUE(platform::ForegroundApplication().ok());
  waitFor([&] { return requestsTo("batch/save").size() == 2; });
  // The server has the save; the client still handles its answer (and then
  // removes the stored request).
  settleCloud();
  EXPECT_EQ(td.device().iconBadgeNumber(bundleId), 0);
  EXPECT_EQ(installation->badge(), 0);
  auto saves = requestsTo("batch/save");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_NE(saves.back().body.find("\"badge\":0"), std::string::npos) << saves.back().body;
  // Going to the background also uploads analytics; let it land too.
  settleCloud();
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  ASSERT_TRUE(dir);
  // The backend has the request; its answer may still be on the way back.
  settleCloud();
  EXPECT_TRUE(std::filesystem::is_empty(*dir));
}

TEST_F(AppPushTest, LaunchStartsAnalyticsWithTheChannelAndSessionsFollowTheForeground) {
  launchApp();
  td.advance(4);
  ASSERT_TRUE(platform::BackgroundApplication().ok());
  td.advance(25);  // more than 20 s away: the session ends
  ASSERT_TRUE(platform::ForegroundApplication().ok());
  td.advance(6);
  platform::TerminateApplication();
  settleCloud();

  auto sessions = server_->store().list(cloud::kAnalyticsSessionClass);
  ASSERT_EQ(sessions.size(), 2u);
  std::vector<int64_t> durations;
  for (const auto& s : sessions) {
    EXPECT_EQ(s.data["device"]["channel"], "iw");
    durations.push_back(s.data["events"]["terminate"]["duration"]);
  }
  // The launch's own page loads take device time too: only the background
  // is sure to be left out.
  EXPECT_GE(durations[0], 4000);
  EXPECT_LT(durations[0], 25000);
  EXPECT_EQ(durations[1], 6000);
  EXPECT_EQ(requestsTo("statistics/apps/" + config_.cloudApplicationId + "/sendPolicy").size(), 1u);
}

}  // namespace
}  // namespace orvik::app
