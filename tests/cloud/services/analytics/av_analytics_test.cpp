// Analytics against the local backend on loopback, on the device's manual
// clock: what reaches the backend is what the engine recorded.
#include <gtest/gtest.h>

#include <memory>

#include "../../cloud_fixture.h"
#include "cloud/services/analytics/av_analytics.h"
#include "platform/device/user_defaults.h"
#include "platform/foundation/json.h"
#include "platform/ui/application_main.h"
#include "tools/cloud/analytics_endpoints.h"

namespace orvik {

namespace {

using orvik::cloud::kAnalyticsSessionClass;

class AnalyticsTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    engine_ = AVAnalyticsImpl::sharedInstance();
    // Crash capture is another suite's business; keep this process's
    // signal handlers as they are.
    engine_->setEnableCrashReport(false);
  }
  void TearDown() override {
    // Released before the fixture's teardown, so no reference to the engine outlives the test
    // device.
    engine_.reset();
    CloudFixture::TearDown();
  }
  void post(const char* notification) {
    platform::NotificationCenter::defaultCenter().post(notification);
  }
  std::vector<nlohmann::json> sessions() {
    std::vector<nlohmann::json> out;
    for (const auto& o : server_->store().list(kAnalyticsSessionClass)) out.push_back(o.data);
    return out;
  }
  size_t uploads() {
    size_t n = 0;
    // Counts only collect uploads by exact path, not config or other requests.
    for (const auto& r : requests()) n += r.path == "/1.1/stats/collect";
    return n;
  }
  std::shared_ptr<AVAnalyticsImpl> engine_;
};

TEST_F(AnalyticsTest, BackgroundPastTwentySecondsEndsTheSessionAndLeavesTheAwayTimeOut) {
  AVAnalytics::setChannel("iw");
  AVAnalytics::startInternally();
  settle();
  std::string first = *engine_->currentSessionName();
  AVAnalytics::beginLogPageView("home");
  // Five seconds on "home" before going to the background.
  device_.advance(5);
  post(platform::kApplicationDidEnterBackgroundNotification);
  // Twenty-five seconds away is past twenty, so the foreground starts a new session.
  device_.advance(25);
  post(platform::kApplicationWillEnterForegroundNotification);
  settle();
  ASSERT_NE(*engine_->currentSessionName(), first);
  // The page that was on screen goes on in the new session.
  EXPECT_EQ(engine_->currentSession()->currentActivityName(), "home");
  device_.advance(3);
  post(platform::kApplicationWillTerminateNotification);
  settle();

  std::map<std::string, int64_t> durations;
  for (const auto& s : sessions()) {
    EXPECT_EQ(s["device"]["channel"], "iw");
    // Durations are keyed by session id. The first is 5000 ms, the 5 s before the background with
    // the 25 s away not counted; the second is the 3 s before termination.
    durations[s["events"]["terminate"]["sessionId"]] = s["events"]["terminate"]["duration"];
  }
  ASSERT_EQ(durations.size(), 2u);
  EXPECT_EQ(durations[first], 5000);
  int64_t second = 0;
  for (const auto& [id, ms] : durations) if (id != first) second = ms;
  EXPECT_EQ(second, 3000);
}

TEST_F(AnalyticsTest, ShortStaysAwayKeepTheSessionAndASecondBackgroundChangesNothing) {
  AVAnalytics::startInternally();
  settle();
  std::string first = *engine_->currentSessionName();
  post(platform::kApplicationDidEnterBackgroundNotification);
  // The time of the first background is kept as the pause time.
  double paused = engine_->pauseTimeStamp();
  device_.advance(10);
  post(platform::kApplicationDidEnterBackgroundNotification);
  // A second background does not move the pause time.
  EXPECT_EQ(engine_->pauseTimeStamp(), paused);
  device_.advance(10);
  post(platform::kApplicationWillEnterForegroundNotification);
  EXPECT_EQ(*engine_->currentSessionName(), first);
  // Twenty seconds away in all, counted from the first background, keeps the session; afterwards
  // the pause time reads 0.
  EXPECT_EQ(engine_->pauseTimeStamp(), 0);
}

TEST_F(AnalyticsTest, EventRecordsFollowTheWireRules) {
  AVAnalytics::startInternally();
  settle();
  AVAnalytics::event("plain");
  AVAnalytics::event_label_acc("counted", "lbl", 2);
  // An accumulation of 0 is left out of the record, like no accumulation at all.
  AVAnalytics::event_acc("zero", 0);
  AVAnalytics::event_attributes_durations("timed", {{"k", "v"}}, 1500);
  AVAnalytics::beginEvent_primarykey_attributes("keyed", "pk", {});
  device_.advance(2);
  AVAnalytics::endEvent_primarykey("keyed", "pk");
  AVAnalytics::endEvent("never-begun");  // logged, nothing recorded
  post(platform::kApplicationWillTerminateNotification);
  settle();

  auto all = sessions();
  ASSERT_EQ(all.size(), 1u);
  std::map<std::string, nlohmann::json> events;
  for (const auto& e : all[0]["events"]["event"]) events[e["name"]] = e;
  // Five records, since the event that was never begun adds nothing.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events["plain"]["tag"], "plain");
  EXPECT_FALSE(events["plain"].contains("acc"));
  EXPECT_EQ(events["counted"]["tag"], "lbl");
  EXPECT_EQ(events["counted"]["acc"], 2);
  EXPECT_FALSE(events["zero"].contains("acc"));
  EXPECT_EQ(events["timed"]["du"], 1500);
  EXPECT_EQ(events["timed"]["attributes"]["k"], "v");
  EXPECT_EQ(events["keyed"]["primaryKey"], "pk");
  // Two device seconds between begin and end give 2000 ms.
  EXPECT_EQ(events["keyed"]["du"], 2000);
  // The keyed event carries the id of the session it ran in, the one from the launch record.
  EXPECT_EQ(events["keyed"]["sessionId"], all[0]["events"]["launch"]["sessionId"]);
}

TEST_F(AnalyticsTest, IntervalPolicyUploadsOnTheDeviceClockAndBatchPolicyAfterThirtyRecords) {
  AVAnalytics::startInternally();
  settle();
  AVAnalytics::event("e");
  // 19.9 s is still short of the 20 s interval; 0.2 s more crosses it and the upload goes.
  device_.advance(19.9);
  EXPECT_EQ(uploads(), 0u);
  device_.advance(0.2);
  settle();
  EXPECT_EQ(uploads(), 1u);

  engine_->setReportPolicy(5);  // reads as 1 on a device
  EXPECT_EQ(engine_->reportPolicy(), 1);
  engine_->resetMessageCount();
  // 29 records stay under the batch threshold, so no new upload is made.
  for (int i = 0; i < 29; ++i) AVAnalytics::event("b");
  settle();
  EXPECT_EQ(uploads(), 1u);
  AVAnalytics::event("b");  // the 30th
  settle();
  EXPECT_EQ(uploads(), 2u);
  // The upload resets the record count.
  EXPECT_EQ(engine_->messageCount(), 0);
  // One record per session on the backend, with the events of both uploads
  // (each event sent once: the client drops what the backend took).
  ASSERT_EQ(sessions().size(), 1u);
  // 31 events: the one "e" and the thirty "b", with none sent twice.
  EXPECT_EQ(sessions()[0]["events"]["event"].size(), 31u);
}

TEST_F(AnalyticsTest, OnlineConfigurationFromTheBackendIsKeptAndBadShapesAreNotTaken) {
  ASSERT_FALSE(orvik::cloud::SetSendPolicy(
      server_->store(), {{"policy", 1}, {"enable", true}, {"parameters", {{"a", 1}}}}, 0));
  AVAnalytics::startInternally();
  settle();
  EXPECT_EQ(engine_->reportPolicy(), 1);
  EXPECT_EQ(AVAnalytics::getConfigParams("a"), platform::Value(1));
  auto stored = platform::UserDefaults::standardUserDefaults()->dictionaryForKey(
      AVAnalyticsImpl::kOnlineConfigKey);
  ASSERT_TRUE(stored);

  // Wrong types: texts are read as numbers and flags, other shapes as absent
  // (and no "enable" turns reporting off).
  engine_->loadOnlineConfig(platform::Dictionary{{"policy", "0"}, {"enable", "true"}, {"parameters", 3}});
  EXPECT_EQ(engine_->reportPolicy(), 1);
  EXPECT_TRUE(engine_->enableReport());
  EXPECT_TRUE(engine_->onlineConfig().isNull());
  engine_->loadOnlineConfig(platform::Dictionary{{"policy", platform::Array{}}, {"enable", platform::Array{}}});
  // Arrays are read as absent: the policy falls back to 6 and reporting turns off.
  EXPECT_EQ(engine_->reportPolicy(), 6);
  EXPECT_FALSE(engine_->enableReport());
  engine_->loadOnlineConfig(platform::Dictionary{{"policy", 9}});
  // An out-of-range policy of 9 is not taken.
  EXPECT_EQ(engine_->reportPolicy(), 6);

  // An answer that is not JSON changes nothing and reaches the block as an error.
  fault(R"({"status": 200, "body": "not json", "contentType": "application/json", "times": 1})");
  int calls = 0;
  std::optional<platform::Error> error;
  AVAnalytics::updateOnlineConfigWithBlock([&](const platform::Value&, const std::optional<platform::Error>& e) {
    ++calls;
    error = e;
  });
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(error);
  // The stored configuration is exactly as it was before the failed update.
  EXPECT_EQ(*platform::UserDefaults::standardUserDefaults()->dictionaryForKey(
                AVAnalyticsImpl::kOnlineConfigKey),
            *stored);
}

TEST_F(AnalyticsTest, UploadsMadeOfflineReachTheBackendAtTheNextStart) {
  AVAnalytics::startInternally();
  settle();
  // With the network off, the termination upload cannot reach the backend.
  device_.device().setNetworkState(platform::NetworkState::kOff);
  AVAnalytics::event("offline");
  post(platform::kApplicationWillTerminateNotification);
  settle();
  EXPECT_TRUE(sessions().empty());
  device_.device().setNetworkState(platform::NetworkState::kWifi);
  // A new process restarts the engine from what the device kept.
  newProcess();
  // The new process has a new engine, so crash capture is turned off again.
  AVAnalyticsImpl::sharedInstance()->setEnableCrashReport(false);
  AVAnalytics::startInternally();
  settle();
  ASSERT_EQ(sessions().size(), 1u);
  // The event recorded offline reaches the backend with the next start's upload.
  EXPECT_EQ(sessions()[0]["events"]["event"][0]["name"], "offline");
}

TEST(AVDurationTest, StopwatchRules) {
  platform::TestDevice td;
  AVDuration d;
  td.advance(1);
  // Paused after 1 s and resumed 10 s later, then run for 2 s more: 1 + 2 s gives 3000 ms.
  d.pause();
  td.advance(10);  // paused: not counted
  d.resume();
  td.advance(2);
  EXPECT_DOUBLE_EQ(d.duration(), 3000);
  AVDuration longRun;
  // More than three hours makes the duration read as defaultDuration, the same on every read.
  td.advance(3 * 3600 + 1);
  EXPECT_DOUBLE_EQ(longRun.duration(), AVDuration::defaultDuration);
  EXPECT_DOUBLE_EQ(longRun.duration(), AVDuration::defaultDuration);
  AVDuration given;
  // A duration set directly is read back as given, in milliseconds.
  given.setDurationWithMilliSeconds(42);
  EXPECT_DOUBLE_EQ(given.duration(), 42);
}

TEST(AVAnalyticsFacadeTest, SendIntervalBounds) {
  platform::TestDevice td;
  td.installApp(platform::TestDevice::AppInfo("com.example.orvik"));
  AVAnalyticsImpl::sharedInstance()->setEnableCrashReport(false);
  // Both 5 and 100000 are out of range and give 10, while 60 is kept.
  for (auto [given, expected] : {std::pair{5.0, 10.0}, {100000.0, 10.0}, {60.0, 60.0}}) {
    AVAnalytics::setLogSendInterval(given);
    EXPECT_EQ(AVAnalyticsImpl::sharedInstance()->sendInterval(), expected) << given;
  }
}

}  // namespace

}  // namespace orvik
