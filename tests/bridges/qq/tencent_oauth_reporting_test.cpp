// Creating the login facade starts the bridge's usage reporting when the
// policy allows it, and the fetched policy switches
// it on or off; a login names the account to it.
#include <gtest/gtest.h>

#include "bridges/qq/config_manager.h"
#include "bridges/qq/reporting/mta4qc.h"
#include "bridges/qq/reporting/mta4qc_store.h"
#include "bridges/qq/tencent_oauth.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/property_list.h"
#include "platform/runtime/run_loop.h"
#include "tests/bridges/qq/qq_fixture.h"
#include "tools/peers/tencent_stats_service.h"
#include "tools/peers/tencent_web_services.h"

namespace orvik::qq::testing {
namespace {

// Starts both peers on the simulated device. Teardown settles pending work, releases the facade
// and only then ends the app's process, so reporting and fetches finish while both endpoints are
// still up.
class TencentOAuthReportingTest : public QQTest {
 protected:
  TencentOAuthReportingTest() {
    web_ = *peers::TencentWebServices::Start(device_.devicePtr());
    stats_ = *peers::TencentStatsService::Start(device_.devicePtr());
  }
  ~TencentOAuthReportingTest() override {
    settle();
    oauth_.reset();
    app_->endProcess();
  }
  // The first full settle lets fetches such as the policy complete. Draining the reporting facade
  // then queues its uploads, and settle(0) delivers them.
  void settle() {
    platform::RunLoop::main().settle();
    if (auto facade = MTA4QC::sharedInstance()) facade->drain();
    platform::RunLoop::main().settle(0);
  }

  std::shared_ptr<peers::TencentWebServices> web_;
  std::shared_ptr<peers::TencentStatsService> stats_;
  std::shared_ptr<TencentOAuth> oauth_;
};

// Wi-Fi is switched on first so the session start is uploaded at once. The facade's appkey is
// "Iqc" followed by the app id, and the defaults are the period strategy, 1440 minutes and channel
// QQConnect.
TEST_F(TencentOAuthReportingTest, CreatingTheFacadeStartsTheReportingForTheApplicationId) {
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kWifi).ok());
  oauth_ = TencentOAuth::initWithAppId_andDelegate("100371282", {});
  auto facade = MTA4QC::sharedInstance();
  ASSERT_TRUE(facade);
  EXPECT_EQ(facade->appkey(), "Iqc100371282");
  const auto settings = MTA4QCConfig::getInstance()->settings();
  EXPECT_EQ(settings.reportStrategy, MTA4QC_STRATEGY_PERIOD);
  EXPECT_EQ(settings.sendPeriodMinutes, 1440);
  EXPECT_EQ(settings.channel, "QQConnect");
  settle();
  EXPECT_TRUE(std::filesystem::exists(documents() / MTA4QCStore::kFileName));
  ASSERT_FALSE(stats_->events().empty()) << "the session start went at once on Wi-Fi";
  EXPECT_EQ(stats_->events()[0]["ky"], platform::Value("Iqc100371282"));
  EXPECT_TRUE(MTA4QCConfig::getInstance()->statEnable()) << "the served policy keeps it on";

  // A login names the account.
  oauth_->setOpenId(std::string("OPENID1"));
  // After setOpenId, a login reports a final event with et 1001 whose qq field holds that open id.
  oauth_->tencentDidLogin();
  settle();
  const auto events = stats_->events();
  EXPECT_EQ(events.back()["et"], platform::Value(1001));
  EXPECT_EQ(events.back()["qq"], platform::Value("OPENID1"));
}

// A stored policy with DataReportEnable false is written to the config file, with mode 0600,
// before the facade is created, so reporting stays off at first. Settling lets the fetched policy
// switch it on.
TEST_F(TencentOAuthReportingTest, AStoredPolicyWithoutReportingWaitsForTheFetchedOne) {
  platform::Dictionary policy = ConfigManager::Defaults();
  policy.set("DataReportEnable", platform::Value(false));
  auto bytes = platform::WritePropertyList(platform::Value(policy), platform::PropertyListFormat::kXML);
  ASSERT_TRUE(bytes.ok());
  ASSERT_TRUE(platform::WriteFileAtomically(documents() / ConfigManager::kFileName, *bytes, 0600).ok());
  oauth_ = TencentOAuth::initWithAppId_andDelegate("100371282", {});
  EXPECT_FALSE(MTA4QC::sharedInstance()) << "the stored policy says no";
  settle();
  // The service's policy (Common_ta_enable 1) switches it on.
  EXPECT_TRUE(MTA4QC::sharedInstance());
}

// An app id that does not parse leaves reporting unstarted, and nothing reaches the statistics
// peer even after settling.
TEST_F(TencentOAuthReportingTest, AnUnconfiguredFacadeReportsNothing) {
  oauth_ = TencentOAuth::initWithAppId_andDelegate("not an id", {});
  settle();
  EXPECT_FALSE(MTA4QC::sharedInstance());
  EXPECT_TRUE(stats_->uploads().empty());
}

}  // namespace
}  // namespace orvik::qq::testing
