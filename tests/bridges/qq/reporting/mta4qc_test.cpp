// The reporting as the QQ bridge runs it: sessions, the strategies, sending
// with retries and deletion, the answers it must shrug off, through the real
// URL loader to the statistics endpoint on loopback.
#include "bridges/qq/reporting/mta4qc.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bridges/qq/reporting/mta4qc_data_config_holder.h"
#include "tests/bridges/qq/reporting/reporting_fixture.h"

namespace orvik::qq::testing {
namespace {

using platform::NetworkState;
using platform::Value;

// Collects each event's "et" type, with -1 where the key is missing or not an integer.
std::vector<int64_t> Types(const platform::Array& events) {
  std::vector<int64_t> out;
  for (const auto& e : events) out.push_back(e["et"].toInteger().value_or(-1));
  return out;
}

TEST_F(ReportingTest, TheQQStartSendsTheSessionAtOnceOnWiFi) {
  network(NetworkState::kWifi);
  auto facade = start();
  ASSERT_TRUE(facade);
  // The QQ Connect start sets the period strategy with a 1440-minute period, which is one day.
  const auto settings = MTA4QCConfig::getInstance()->settings();
  EXPECT_EQ(settings.reportStrategy, MTA4QC_STRATEGY_PERIOD);
  EXPECT_EQ(settings.sendPeriodMinutes, 1440);
  EXPECT_EQ(settings.channel, "QQConnect");
  EXPECT_EQ(settings.appkey, std::optional<std::string>(kAppKey));
  EXPECT_TRUE(std::filesystem::exists(database()));
  EXPECT_EQ(defaults()->integerForKey(MTA4QCStore::kDatabaseVersionKey), 1);

  // On WiFi the session start (et 2) goes out at once instead of being stored, so the store is
  // empty afterwards.
  const auto events = stats_->events();
  ASSERT_EQ(events.size(), 1u);
  const Value& session = events[0];
  EXPECT_EQ(session["et"], Value(2));
  EXPECT_EQ(session["ky"], Value(kAppKey));
  EXPECT_EQ(session["ts"], Value(static_cast<int64_t>(kStart)));
  EXPECT_EQ(session["si"], Value(static_cast<int64_t>(facade->getSessionID(false))));
  EXPECT_EQ(session["mc"], Value("02:00:00:00:00:00"));
  EXPECT_TRUE(session["ui"].isString());
  EXPECT_TRUE(session["ifv"].isString());
  EXPECT_EQ(session["ut"], Value(0));
  const Value& ev = session["ev"];
  EXPECT_EQ(ev["ch"], Value("QQConnect"));
  EXPECT_EQ(ev["cn"], Value("WIFI"));
  EXPECT_EQ(ev["os"], Value(2));
  EXPECT_EQ(ev["sv"], Value("0.5.5"));
  EXPECT_EQ(ev["sr"], Value("640x1136"));
  EXPECT_EQ(ev["tz"], Value("UTC"));
  EXPECT_TRUE(session["cfg"].isNull()) << "no configuration yet";
  EXPECT_EQ(facade->store()->storedCount(), 0);
  // Past a payload size the body is sent gzip-compressed and RC4-encoded; the session start is
  // large enough to cross it.
  EXPECT_EQ(stats_->uploads()[0].contentEncoding, "rc4,gzip") << "a session start is over 255 bytes";
}

TEST_F(ReportingTest, ThePeriodStrategyRecordsTheFirstEventThenSendsOnceADayHasPassed) {
  network(NetworkState::kCellular);
  auto facade = start();
  // On cellular under the period strategy nothing is uploaded at start. The session start is
  // stored, and the launch time counts as the last send, so the period runs from kStart.
  EXPECT_TRUE(stats_->uploads().empty());
  EXPECT_EQ(facade->store()->storedCount(), 1);
  EXPECT_EQ(defaults()->integerForKey(MTA4QC::kDataSentKey), static_cast<int64_t>(kStart));

  facade->trackCustomEvent("a", std::nullopt, std::nullopt);
  // A minute short of the period: the day changed on the way (a new
  // session), but nothing is sent.
  advance(1439 * 60);
  facade->trackCustomEvent("b", std::nullopt, std::nullopt);
  settle();
  EXPECT_TRUE(stats_->uploads().empty());
  // The four stored rows are: first session start, a, the new day's session start, and b.
  EXPECT_EQ(facade->store()->storedCount(), 4);

  // The period is over: the next event is stored and everything goes.
  advance(61);
  facade->trackCustomEvent("c", std::nullopt, std::nullopt);
  settle();
  const auto events = stats_->events();
  EXPECT_EQ(Types(events), (std::vector<int64_t>{2, 1000, 2, 1000, 1000}));
  EXPECT_EQ(events[1]["ei"], Value("a"));
  EXPECT_EQ(events[3]["ei"], Value("b"));
  EXPECT_EQ(events[4]["ei"], Value("c"));
  EXPECT_NE(events[2]["si"], events[0]["si"]);
  EXPECT_EQ(facade->store()->storedCount(), 0);
  // The last-send time moves to the moment of this send, kStart + 86401, so the next period counts
  // from here.
  EXPECT_EQ(defaults()->integerForKey(MTA4QC::kDataSentKey), static_cast<int64_t>(kStart) + 1440 * 60 + 1);

  // And the period starts again from there.
  facade->trackCustomEvent("d", std::nullopt, std::nullopt);
  settle();
  EXPECT_EQ(stats_->events().size(), 5u);
  // d is stored and nothing is uploaded, because the new period has only just begun.
  EXPECT_EQ(facade->store()->storedCount(), 1);
}

TEST_F(ReportingTest, WithoutANetworkEverythingIsStoredAndGoesWithTheNextEventOnWiFi) {
  network(NetworkState::kOff);
  auto facade = start();
  facade->trackCustomEvent("one", std::nullopt, std::nullopt);
  facade->trackCustomEvent("two", std::nullopt, std::nullopt);
  settle();
  // The session start, one and two are all stored while offline.
  EXPECT_EQ(facade->store()->storedCount(), 3);
  EXPECT_TRUE(stats_->uploads().empty());

  network(NetworkState::kWifi);
  facade->trackCustomEvent("three", std::nullopt, std::nullopt);
  settle();
  const auto events = stats_->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["ei"], Value("three"));
  // On WiFi three goes out at once in its own upload, and the three stored rows follow in a second
  // upload.
  EXPECT_EQ(Types(events), (std::vector<int64_t>{1000, 2, 1000, 1000}));
  EXPECT_EQ(facade->store()->storedCount(), 0);
  EXPECT_EQ(stats_->uploads().size(), 2u);
}

TEST_F(ReportingTest, AFailedInstantSendKeepsTheEvent) {
  network(NetworkState::kWifi);
  auto facade = start();
  // The next upload is answered with 503; the event that failed is kept in the store and counted
  // as one upload failure.
  stats_->failNext(1);
  facade->trackCustomEvent("kept", std::nullopt, std::nullopt);
  settle();
  EXPECT_EQ(stats_->uploads().back().status, 503);
  ASSERT_EQ(storedContents().size(), 1u);
  EXPECT_EQ(Parse(storedContents()[0])["ei"], Value("kept"));
  EXPECT_EQ(facade->counters().uploadFailures, 1);
}

TEST_F(ReportingTest, AnEventWhoseSendFailsThreeTimesIsDeleted) {
  network(NetworkState::kWifi);
  auto facade = startStoring();
  ASSERT_EQ(facade->store()->storedCount(), 1);
  // -1 makes every upload fail. Each send below loads the stored session start, raises its send
  // count and puts it back to waiting, until the third failure deletes it.
  stats_->failNext(-1);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    facade->sendStoredEvents(-1);
    settle();
    const auto rows = facade->store()->allEvents();
    if (attempt < 3) {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].sendCount, attempt);
      EXPECT_EQ(rows[0].status, MTA4QCStore::kStatusWaiting);
    } else {
      EXPECT_TRUE(rows.empty());
    }
  }
  EXPECT_EQ(stats_->uploads().size(), 3u);
  // The endpoint accepted nothing, so none of the three attempts counts as delivered.
  EXPECT_TRUE(stats_->events().empty());
}

TEST_F(ReportingTest, QuotesNulsAndInvalidUTF8AreStoredAndSentIntact) {
  network(NetworkState::kWifi);
  auto facade = startStoring();
  const std::string nul("x\0y", 3);
  facade->trackCustomEvent(
      "it's", platform::Array{Value("a'b"), Value("');drop table events;--")},
      platform::Dictionary{{"q", Value("it's \"quoted\"")}, {"nul", Value(nul)}, {"bad", Value("\xff\xfe ok")},
                           {"k'ey", Value("'); delete from events; --")}});
  settle();
  auto stored = storedContents();
  ASSERT_EQ(stored.size(), 2u);
  const Value event = Parse(stored[1]);
  EXPECT_EQ(event["ei"], Value("it's"));
  EXPECT_EQ(event["ar"], Value(platform::Array{Value("a'b"), Value("');drop table events;--")}));
  EXPECT_EQ(event["kv"]["q"], Value("it's \"quoted\""));
  EXPECT_EQ(event["kv"]["nul"], Value(nul));
  // Each of the invalid bytes \xff and \xfe becomes one U+FFFD replacement character in UTF-8; the
  // rest survives as it is.
  EXPECT_EQ(event["kv"]["bad"], Value("\xEF\xBF\xBD\xEF\xBF\xBD ok"));
  EXPECT_EQ(event["kv"]["k'ey"], Value("'); delete from events; --"));

  facade->sendStoredEvents(-1);
  settle();
  const auto events = stats_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], event);
  // The upload body is a JSON array of the stored texts, in stored order, joined by commas.
  EXPECT_EQ(stats_->uploads()[0].batchText, "[" + stored[0] + "," + stored[1] + "]");
  EXPECT_TRUE(storedContents().empty());
}

TEST_F(ReportingTest, MoreThanABatchGoesInBatchesOfThirty) {
  network(NetworkState::kWifi);
  auto facade = startStoring();
  for (int i = 0; i < 70; ++i) facade->trackCustomEvent("e" + std::to_string(i), std::nullopt, std::nullopt);
  settle();
  // 70 custom events plus the stored session start make 71, split into uploads of 30, 30 and 11.
  EXPECT_EQ(facade->store()->storedCount(), 71);
  facade->sendStoredEvents(-1);
  settle();
  const auto uploads = stats_->uploads();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].events, 30u);
  EXPECT_EQ(uploads[1].events, 30u);
  EXPECT_EQ(uploads[2].events, 11u);
  EXPECT_EQ(stats_->events().back()["ei"], Value("e69"));
  EXPECT_EQ(facade->store()->storedCount(), 0);
}

TEST_F(ReportingTest, TheBatchStrategySendsOnceEnoughAreStored) {
  network(NetworkState::kCellular);
  auto facade = start();
  MTA4QCConfig::getInstance()->update([](MTA4QCSettings& s) {
    s.reportStrategy = MTA4QC_STRATEGY_BATCH;
    s.minBatchReportCount = 5;
  });
  // With the session start, three events make four stored rows, one short of the minimum of 5.
  for (int i = 0; i < 3; ++i) facade->trackCustomEvent("e", std::nullopt, std::nullopt);
  settle();
  EXPECT_TRUE(stats_->uploads().empty());
  facade->trackCustomEvent("e", std::nullopt, std::nullopt);
  settle();
  ASSERT_EQ(stats_->uploads().size(), 1u);
  EXPECT_EQ(stats_->uploads()[0].events, 5u);
  EXPECT_EQ(facade->store()->storedCount(), 0);
}

// An unknown strategy number drops the event. With reporting off, the next one is dropped too, so
// only the session start stays stored and two drops are counted.
TEST_F(ReportingTest, AnUnknownStrategyDropsAndReportingOffDropsToo) {
  network(NetworkState::kCellular);
  auto facade = start();
  MTA4QCConfig::getInstance()->setReportStrategy(42);
  facade->trackCustomEvent("gone", std::nullopt, std::nullopt);
  MTA4QCConfig::getInstance()->setReportStrategy(MTA4QC_STRATEGY_APP_LAUNCH);
  MTA4QCConfig::getInstance()->setStatEnable(false);
  facade->trackCustomEvent("gone too", std::nullopt, std::nullopt);
  settle();
  EXPECT_EQ(facade->store()->storedCount(), 1);
  EXPECT_EQ(facade->counters().dropped, 2);
}

TEST_F(ReportingTest, TheConfigurationAnswerIsKeptAndGoesBackWithTheNextSession) {
  network(NetworkState::kWifi);
  auto facade = start();
  // The configuration comes from the statistics endpoint's answer to the session start sent at
  // launch.
  const Value cfg = facade->configHolder()->valueForKey("cfg");
  EXPECT_EQ(cfg["v"], Value(1));
  EXPECT_EQ(facade->configHolder()->valueForKey("rs"), Value(5));
  // The next session's start carries it.
  advance(31);
  EXPECT_NE(facade->getSessionID(true), static_cast<uint32_t>(stats_->events()[0]["si"].toInteger().value_or(0)));
  settle();
  ASSERT_EQ(stats_->events().size(), 2u);
  EXPECT_EQ(stats_->events()[1]["cfg"], cfg);
  // And outlives the process.
  app_->endProcess();
  // A new process reads the configuration back from the store, not from the network.
  auto again = start();
  EXPECT_EQ(again->configHolder()->valueForKey("cfg"), cfg);
}

TEST_F(ReportingTest, AnswersThatAreNoConfigurationStillCountAsSent) {
  network(NetworkState::kWifi);
  for (auto answer : {peers::TencentStatsService::Answer::kPlain, peers::TencentStatsService::Answer::kNotJSON,
                      peers::TencentStatsService::Answer::kEmpty}) {
    stats_->setAnswer(answer);
    auto facade = start();
    facade->trackCustomEvent("x", std::nullopt, std::nullopt);
    settle();
    EXPECT_EQ(facade->store()->storedCount(), 0);
    EXPECT_EQ(facade->counters().uploadFailures, 0);
    EXPECT_TRUE(facade->configHolder()->configuration().empty());
    app_->endProcess();
  }
  // Each of the three processes sends two events, its session start and x, so six are received.
  EXPECT_EQ(stats_->events().size(), 6u);
}

TEST_F(ReportingTest, SessionsTimeOutOnlyWithActivityAndEndAtMidnight) {
  network(NetworkState::kCellular);
  auto facade = start();
  const uint32_t first = facade->getSessionID(false);
  advance(29);
  // Activity after 29 seconds is still within the timeout, so the session stays the same.
  EXPECT_EQ(facade->getSessionID(true), first);
  advance(40);
  // getSessionID(false) does not count as activity, so 69 seconds of idleness alone end nothing.
  EXPECT_EQ(facade->getSessionID(false), first) << "without activity no timeout";
  advance(30);
  // The last activity was 70 seconds ago, so this call with activity starts a new session.
  const uint32_t second = facade->getSessionID(true);
  EXPECT_NE(second, first);
  // 23 hours after 01:00 the day has changed.
  advance(23 * 3600);
  const uint32_t third = facade->getSessionID(false);
  EXPECT_NE(third, second);
  settle();
  // Each new session reported its start.
  const auto rows = facade->store()->allEvents();
  int starts = 0;
  for (const auto& row : rows) starts += Parse(row.content)["et"] == Value(2);
  // The three session starts are the initial one, the one after the timeout and the one after
  // midnight. All of them are stored on cellular.
  EXPECT_EQ(starts, 3);
}

TEST_F(ReportingTest, TheAppsLifeCycleTimesTheSessionOut) {
  network(NetworkState::kCellular);
  auto facade = start();
  const uint32_t first = facade->getSessionID(false);
  platform::NotificationCenter::defaultCenter().post("UIApplicationDidEnterBackgroundNotification", app_.get());
  advance(45);
  // Returning to the foreground after 45 seconds in the background is past the timeout, so a new
  // session begins.
  platform::NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification", app_.get());
  settle();
  EXPECT_NE(facade->getSessionID(false), first);
}

TEST_F(ReportingTest, TheQQAccountIsReportedAndJoinsLaterSessions) {
  network(NetworkState::kCellular);
  auto facade = start();
  MTA4QC::reportQQ("10001");
  settle();
  auto stored = storedContents();
  ASSERT_EQ(stored.size(), 2u);
  // The account goes into the store as an et 1001 event carrying the qq number.
  EXPECT_EQ(Parse(stored[1])["et"], Value(1001));
  EXPECT_EQ(Parse(stored[1])["qq"], Value("10001"));
  advance(31);
  facade->getSessionID(true);
  settle();
  stored = storedContents();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(Parse(stored[2])["et"], Value(2));
  // After a timeout the new session start is stored first, then the account is reported again as
  // et 1001.
  EXPECT_EQ(Parse(stored[3])["et"], Value(1001));
}

TEST_F(ReportingTest, ADamagedDatabaseAtLaunchIsMadeAnew) {
  network(NetworkState::kCellular);
  // A text file where the database should be is replaced at start, counting one recovery.
  std::ofstream(database(), std::ios::binary) << "this is not a database, it's noise";
  auto facade = start();
  EXPECT_EQ(facade->store()->recoveries(), 1);
  EXPECT_EQ(storedContents().size(), 1u) << "the session start was stored in the new database";
}

TEST_F(ReportingTest, TheProcessEndReleasesTheReportingAndTheNextOneResumesItsStore) {
  network(NetworkState::kCellular);
  auto facade = start();
  facade->trackCustomEvent("before", std::nullopt, std::nullopt);
  settle();
  // A batch left being sent, as a process killed mid-upload leaves it.
  ASSERT_EQ(facade->store()->loadEvents(1).size(), 1u);
  std::weak_ptr<MTA4QC> weak = facade;
  facade.reset();
  app_->endProcess();
  EXPECT_FALSE(weak.lock());
  // Ending the process drops the shared instance, so once the local reference is reset nothing
  // keeps the facade alive.
  EXPECT_FALSE(MTA4QC::sharedInstance());

  auto next = start();
  ASSERT_TRUE(next);
  const auto rows = next->store()->allEvents();
  // The three rows are the first session start, before, and the new process's session start. The
  // start-up reset put all of them back to waiting.
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) EXPECT_EQ(row.status, MTA4QCStore::kStatusWaiting);
  EXPECT_EQ(Parse(rows[2].content)["ut"], Value(1)) << "a returning user";
}

TEST_F(ReportingTest, ReportingOffMeansNoStart) {
  // With reporting disabled, neither start path creates the shared instance.
  MTA4QCConfig::getInstance()->setStatEnable(false);
  MTA4QC::start4QQConnect(kAppId);
  EXPECT_FALSE(MTA4QC::sharedInstance());
  EXPECT_FALSE(MTA4QC::startWithAppkey(""));
  // The policy switching it on starts it.
  MTA4QC::setReportingEnabled(true, kAppId);
  EXPECT_TRUE(MTA4QC::sharedInstance());
}

}  // namespace
}  // namespace orvik::qq::testing
