// The installation record: token text, recording rules, the creation batch,
// the one-day rule, code 114 and the local cache file.
#include "cloud/av_installation.h"

#include <fstream>

#include "cloud/av_persistence_utils.h"
#include "scripted_cloud_fixture.h"

namespace orvik {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;

namespace {

// Joins the keys with commas in the order keys() yields them, so the tests below also check the
// order in which fields were recorded.
std::string Keys(const Dictionary& d) {
  std::string out;
  for (const auto& k : d.keys()) out += (out.empty() ? "" : ",") + k;
  return out;
}

// 32 bytes, the first two 0x01 and 0xAB and the rest zero, so the hex form is "01ab" followed by
// 60 zeros, 64 characters in all.
Data Token() {
  Data token(32, 0);
  token[0] = 0x01;
  token[1] = 0xAB;
  return token;
}

class InstallationTest : public ScriptedCloudFixture {
 protected:
  // A new process on the same device: what the process held goes, the
  // files stay.
  void restart() {
    // settle() runs before endProcess() so outstanding work is drained before the process state is
    // dropped.
    settle();
    platform::Application::shared()->endProcess();
    // The client is fetched and configured again after the process ends; reusing loader_ keeps the
    // scripted answers and the requests already captured.
    client_ = AVPaasClient::sharedInstance();
    client_->setApplicationId("testapp");
    client_->setClientKey("test-client-key");
    client_->setURLLoader(loader_);
    client_->useServer(kOrigin);
  }
};

TEST_F(InstallationTest, TokenBytesBecomeLowerCaseHex) {
  auto installation = AVInstallation::installation();
  installation->setDeviceTokenFromData(Token());
  EXPECT_EQ(installation->deviceToken(), "01ab" + std::string(60, '0'));
  EXPECT_EQ(installation->requestManager().setMap().get("deviceToken"), Value("01ab" + std::string(60, '0')));

  // After clear(), setting the identical token records nothing, because an unchanged value is not
  // recorded.
  installation->requestManager().clear();
  installation->setDeviceTokenFromData(Token());
  EXPECT_FALSE(installation->requestManager().containsRequest());
  // With submit set to true, the same unchanged token records deviceType, timeZone, badge and
  // deviceToken, in that order.
  installation->setDeviceTokenFromData_submit(Token(), true);
  EXPECT_EQ(Keys(installation->requestManager().setMap()), "deviceType,timeZone,badge,deviceToken");

  installation->requestManager().clear();
  // A fresh record's badge is already 0 (the first create body below carries "badge":0), so
  // setting 0 records nothing.
  installation->setBadge(0);
  EXPECT_FALSE(installation->requestManager().containsRequest());
  installation->setBadge(3);
  // Both setBadge(3) and the keyed set go to the same field, and the later value 5 is the one kept
  // and recorded.
  installation->setObject_forKey(5, "badge");  // through the keyed path
  EXPECT_EQ(installation->badge(), 5);
  EXPECT_EQ(installation->requestManager().setMap().get("badge"), Value(5));
}

TEST_F(InstallationTest, SavingWithoutTokenFailsWith114AndSendsNothing) {
  auto installation = AVInstallation::installation();
  std::optional<platform::Error> error;
  EXPECT_FALSE(installation->save(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "AVOS Cloud Error Domain");
  EXPECT_EQ(error->code(), 114);
  // rfind with position 0 only matches at the start, so this checks that the message begins with
  // that text.
  EXPECT_EQ(error->userInfo().get("error").asString().rfind("无法保存Installation数据", 0), 0u);
  EXPECT_TRUE(loader_->requests().empty());
}

TEST_F(InstallationTest, FirstSaveCreatesAndCachesAndARestartRestores) {
  answerBatchSaves();
  auto installation = AVInstallation::currentInstallation();
  // Repeated calls return the same shared instance until the process ends.
  EXPECT_EQ(AVInstallation::currentInstallation(), installation);
  installation->setDeviceTokenFromData(Token());
  auto outcome = std::make_shared<Outcome>();
  installation->saveInBackgroundWithBlock(recorder(outcome));
  runUntil([&] { return outcome->calls > 0; });
  ASSERT_TRUE(outcome->succeeded);

  auto batches = sentBatches();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 2u);
  // The expected time zone comes from the same function the record uses, so the expected body does
  // not depend on the machine running the test.
  const std::string tz = AVInstallation::systemTimeZoneName();
  const std::string token = "01ab" + std::string(60, '0');
  EXPECT_EQ(JSON(batches[0][0]),
            R"({"method":"POST","path":"/1.1/installations","body":{"deviceType":"ios","timeZone":")" + tz +
                R"(","badge":0,"deviceToken":")" + token + R"(","__internalId":")" + installation->uuid() + R"("}})");
  // The second batch entry is a PUT marked "new", sent alongside the POST that creates the record.
  EXPECT_EQ(batches[0][1]["method"], Value("PUT"));
  EXPECT_EQ(batches[0][1]["path"], Value("/1.1/installations"));
  EXPECT_EQ(batches[0][1]["new"], Value(true));
  ASSERT_TRUE(installation->objectId());

  auto path = AVInstallation::currentInstallationArchivePath();
  ASSERT_TRUE(path && std::filesystem::exists(*path));
  // The cache holds JSON, with createdAt stored as an object whose __type is "Date".
  Value cached = AVPersistenceUtils::getJSONFromPath(*path);
  EXPECT_EQ(cached["deviceToken"], Value(token));
  EXPECT_EQ(cached["createdAt"]["__type"], Value("Date"));

  const std::string id = *installation->objectId();
  restart();
  auto restored = AVInstallation::currentInstallation();
  // After the restart a different object is built, so the id and token below can only have come
  // from the cache file.
  EXPECT_NE(restored, installation);
  EXPECT_EQ(restored->objectId(), id);
  EXPECT_EQ(restored->deviceToken(), token);
  EXPECT_FALSE(restored->requestManager().containsRequest());
}

TEST_F(InstallationTest, UnchangedRecordIsSentAgainOnlyAfterADay) {
  answerBatchSaves();
  auto installation = AVInstallation::installation();
  AVObjectUtils::copyDictionary_toObject(
      Dictionary{{"objectId", "i1"}, {"deviceToken", "ab"},
                 {"updatedAt", AVObjectUtils::stringFromDate(platform::Date{device_.clock().now()})}},
      *installation);
  // 23 hours after updatedAt is under a day, so save() succeeds without sending anything.
  device_.clock().advance(23 * 3600);
  ASSERT_TRUE(installation->save());
  EXPECT_TRUE(loader_->requests().empty());

  // 23 plus 2 makes 25 hours, past a day, so the unchanged record is sent again in full to its own
  // path.
  device_.clock().advance(2 * 3600);
  ASSERT_TRUE(installation->save());
  auto batches = sentBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(Keys(batches[0][0]["body"].asDictionary()), "deviceType,timeZone,badge,deviceToken,__internalId");
  EXPECT_EQ(batches[0][0]["path"], Value("/1.1/installations/i1"));
}

TEST_F(InstallationTest, BrokenCacheLeavesAFreshInstallation) {
  auto path = AVInstallation::currentInstallationArchivePath();
  ASSERT_TRUE(path);
  for (const std::string content : {"not an archive", ""}) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before installation() reads it; the second pass leaves an empty file.
    std::ofstream(*path, std::ios::binary | std::ios::trunc) << content;
    auto installation = AVInstallation::installation();
    EXPECT_FALSE(installation->objectId());
    EXPECT_EQ(installation->AVObject::className(), "_Installation");
    EXPECT_EQ(installation->deviceTypeValue(), "ios");
  }
}

TEST_F(InstallationTest, BadgeResetGoesThroughTheOfflineStore) {
  auto installation = AVInstallation::installation();
  // Loading server fields this way records no request, as the check two lines down shows.
  AVObjectUtils::copyDictionary_toObject(
      Dictionary{{"objectId", "i1"}, {"deviceToken", "ab"}, {"badge", 3},
                 {"updatedAt", AVObjectUtils::stringFromDate(platform::Date{device_.clock().now()})}},
      *installation);
  EXPECT_EQ(installation->badge(), 3);
  EXPECT_FALSE(installation->requestManager().containsRequest());
  // With the network off, saveEventually reports failure but leaves the request in the offline
  // store.
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kOff));
  installation->setBadge(0);
  auto outcome = std::make_shared<Outcome>();
  installation->saveEventually(recorder(outcome));
  runUntil([&] { return outcome->calls > 0; });
  EXPECT_FALSE(outcome->succeeded);
  auto store = AVPersistenceUtils::offlineRequestsDirectory();
  ASSERT_FALSE(std::filesystem::is_empty(*store));
  // The post-save step ran after the network failure too.
  EXPECT_EQ(AVPersistenceUtils::getJSONFromPath(*AVInstallation::currentInstallationArchivePath())["badge"],
            Value(0));

  answerBatchSaves();
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kWifi));
  // Replays the stored requests; the wait ends once the offline directory is empty again.
  client_->handleAllArchivedRequest();
  runUntil([&] { return std::filesystem::is_empty(*store); });
  auto batches = sentBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0][0]["body"]["badge"], Value(0));
  // The replayed body carries deviceType as well as the changed badge.
  EXPECT_EQ(batches[0][0]["body"]["deviceType"], Value("ios"));
}

TEST_F(InstallationTest, ANewTokenThatFailedToArriveIsSentAgain) {
  auto installation = AVInstallation::installation();
  AVObjectUtils::copyDictionary_toObject(
      Dictionary{{"objectId", "i1"}, {"deviceToken", "ab"},
                 {"updatedAt", AVObjectUtils::stringFromDate(platform::Date{device_.clock().now()})}},
      *installation);
  // Every batch save now fails as if there were no connection, so the new token does not reach the
  // server.
  loader_->on("POST", kBatchSave, platform::ScriptedAnswer::Failure(platform::kURLErrorNotConnectedToInternet), true);
  installation->setDeviceTokenFromData(Token());
  auto outcome = std::make_shared<Outcome>();
  installation->saveInBackgroundWithBlock(recorder(outcome));
  runUntil([&] { return outcome->calls > 0; });
  ASSERT_FALSE(outcome->succeeded);

  answerBatchSaves();
  // Only 60 seconds have passed, well within the day, yet save() sends again because the token
  // change never arrived.
  device_.clock().advance(60);  // well within the day
  ASSERT_TRUE(installation->save());
  auto batches = sentBatches();
  // The failed attempt was also captured, so the resend is the second batch.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1][0]["body"]["deviceToken"], Value("01ab" + std::string(60, '0')));
}

}  // namespace

}  // namespace orvik
