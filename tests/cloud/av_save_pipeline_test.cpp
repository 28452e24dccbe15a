// The save pipeline: batch entries of an object graph, merging the answer,
// the running guard, failures, fetches and deletes, against scripted answers.
#include "cloud/av_save_pipeline.h"

#include <filesystem>
#include <functional>

#include "cloud/av_acl.h"
#include "cloud/av_persistence_utils.h"
#include "scripted_cloud_fixture.h"

namespace orvik {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Every test gets scripted network answers, sentBatches() and runUntil/settle from the fixture.
class SavePipelineTest : public ScriptedCloudFixture {};

TEST_F(SavePipelineTest, NewObjectWithNewChildIsCreatedChildFirst) {
  // With the child Tag unsaved, one batch holds three entries. It creates the Tag first, then
  // creates the Post without the pointer, then sends a PUT linking child cid and key "b". Every
  // body carries its object's uuid as "__internalId".
  answerBatchSaves();
  auto a = AVObject::objectWithClassName("Post");
  auto b = AVObject::objectWithClassName("Tag");
  b->setObject_forKey("red", "color");
  a->setObject_forKey("hi", "title");
  a->setObject_forKey(b, "b");
  auto outcome = std::make_shared<Outcome>();
  a->saveInBackgroundWithBlock(recorder(outcome));
  // The save completes asynchronously; runUntil pumps the loop until the recorder has been called.
  runUntil([&] { return outcome->calls > 0; });
  ASSERT_TRUE(outcome->succeeded) << outcome->error->localizedDescription();

  auto batches = sentBatches();
  ASSERT_EQ(batches.size(), 1u);
  const Array& entries = batches[0];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(JSON(entries[0]), R"({"method":"POST","path":"/1.1/classes/Tag","body":{"color":"red","__internalId":")" +
                                  b->uuid() + R"("}})");
  EXPECT_EQ(JSON(entries[1]), R"({"method":"POST","path":"/1.1/classes/Post","body":{"title":"hi","__internalId":")" +
                                  a->uuid() + R"("}})");
  EXPECT_EQ(JSON(entries[2]),
            R"({"method":"PUT","path":"/1.1/classes/Post","body":{"__children":[{"className":"Tag","cid":")" +
                b->uuid() + R"(","key":"b"}],"__internalId":")" + a->uuid() + R"("},"new":true})");

  // The answer keyed by internal ids gives both their ids and dates.
  EXPECT_TRUE(a->hasValidObjectId());
  // After success no pending request remains and the running flag is cleared.
  EXPECT_TRUE(b->hasValidObjectId());
  EXPECT_EQ(a->createdAt(), AVObjectUtils::dateFromString("2026-01-01T00:00:00.000Z"));
  EXPECT_EQ(a->updatedAt(), AVObjectUtils::dateFromString("2026-01-01T00:00:01.000Z"));
  EXPECT_FALSE(a->requestManager().containsRequest());
  EXPECT_FALSE(a->running());
}

TEST_F(SavePipelineTest, UpdatesOfSavedObjectsCarryTheirOptions) {
  answerBatchSaves();
  client_->setDefaultACL(AVACL::ACL());
  client_->defaultACL()->setPublicReadAccess(true);
  auto saved = AVObject::objectWithoutDataWithClassName_objectId("Post", "p1");
  saved->setFetchWhenSave(true);
  // An already saved object is updated with a PUT to its id path, and its "__internalId" is the
  // object id rather than a uuid. fetchWhenSave adds the "new":1 parameter.
  saved->incrementKey("views");
  auto fresh = AVObject::objectWithClassName("Note");
  ASSERT_TRUE(saved->save());
  ASSERT_TRUE(fresh->save());
  auto batches = sentBatches();
  // The two saves go out as two separate batches of one entry each.
  ASSERT_EQ(batches.size(), 2u);
  // The increment goes out as an Increment operation with amount 1, not as a value.
  EXPECT_EQ(JSON(batches[0][0]),
            R"({"method":"PUT","path":"/1.1/classes/Post/p1","body":{"views":{"__op":"Increment","amount":1},"__internalId":"p1"},"params":{"new":1}})");
  // The default access list goes into creations of objects without one.
  EXPECT_EQ(JSON(batches[1][0]["body"]["ACL"]), R"({"*":{"read":true}})");
}

// An object without data and without changes has nothing to send: the save succeeds and no request
// is made.
TEST_F(SavePipelineTest, NothingToSendSucceedsWithoutARequest) {
  auto saved = AVObject::objectWithoutDataWithClassName_objectId("Post", "p1");
  auto outcome = std::make_shared<Outcome>();
  saved->saveInBackgroundWithBlock(recorder(outcome));
  runUntil([&] { return outcome->calls > 0; });
  EXPECT_TRUE(outcome->succeeded);
  EXPECT_TRUE(loader_->requests().empty());
}

// A save started while one is running is dropped entirely: its block is never called, not even
// with an error, and only one batch goes out.
TEST_F(SavePipelineTest, ASecondSaveWhileRunningIsIgnored) {
  answerBatchSaves();
  auto o = AVObject::objectWithClassName("Post");
  o->setObject_forKey(1, "n");
  auto first = std::make_shared<Outcome>();
  auto second = std::make_shared<Outcome>();
  o->saveInBackgroundWithBlock(recorder(first));
  o->saveInBackgroundWithBlock(recorder(second));
  runUntil([&] { return first->calls > 0; });
  settle();
  EXPECT_TRUE(first->succeeded);
  EXPECT_EQ(second->calls, 0);
  EXPECT_EQ(sentBatches().size(), 1u);
}

TEST_F(SavePipelineTest, EntriesOfObjectsCreatedMeanwhileGoToTheirPath) {
  auto a = AVObject::objectWithClassName("Post");
  Array entries{AVPaasClient::batchMethod_path_body_parameters(
      "POST", "classes/Post", Dictionary{{"__internalId", a->uuid()}}, Value())};
  a->setObjectId("p9");
  // After the object gets id p9, its creation entry becomes a PUT to its own path under the
  // "/1.1/" prefix.
  AVSavePipeline::rewriteCreatedEntries(entries, {a});
  EXPECT_EQ(entries[0]["method"], Value("PUT"));
  EXPECT_EQ(entries[0]["path"], Value("/1.1/classes/Post/p9"));
}

TEST_F(SavePipelineTest, TransientFailurePutsOperationsBackNewerWin) {
  auto o = AVObject::objectWithoutDataWithClassName_objectId("Post", "p1");
  // While the request is out, the app records newer changes; the main loop
  // runs them before the failure arrives.
  loader_->on("POST", kBatchSave, [o](const platform::URLRequest&) {
    platform::RunLoop::main().post([o] {
      o->setObject_forKey("new", "title");
      o->incrementKey_byAmount("n", 3);
    });
    return platform::ScriptedAnswer::Failure(platform::kURLErrorCannotConnectToHost);
  }, true);
  // Pending before the failure: title "old", +2 on n, and AddUnique "a" on tags.
  o->setObject_forKey("old", "title");
  o->incrementKey_byAmount("n", 2);
  o->addUniqueObject_forKey("a", "tags");
  auto outcome = std::make_shared<Outcome>();
  o->saveInBackgroundWithBlock(recorder(outcome));
  runUntil([&] { return outcome->calls > 0; });
  ASSERT_FALSE(outcome->succeeded);
  // A connection failure comes back in a transport error domain rather than the service's domain.
  EXPECT_NE(outcome->error->domain(), "AVOS Cloud Error Domain");

  answerBatchSaves();
  // The failed operations are put back under the newer ones. The newer title "new" wins, the
  // increments add up to 2+3 = 5, and AddUnique "a" appears once.
  ASSERT_TRUE(o->save());
  auto batches = sentBatches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(JSON(batches[0][0]["body"]),
            R"({"title":"old","n":{"__op":"Increment","amount":2},"tags":{"__op":"AddUnique","objects":["a"]},"__internalId":"p1"})");
  EXPECT_EQ(JSON(batches[1][0]["body"]),
            R"({"title":"new","n":{"__op":"Increment","amount":5},"tags":{"__op":"AddUnique","objects":["a"]},"__internalId":"p1"})");
}

TEST_F(SavePipelineTest, RefusalsDropTheChangesAndTroubleKeepsThemPending) {
  // A 4xx answer or a per-object error inside a 200 drops the pending operations. A 5xx, a 429 or
  // a timeout keeps them for the next save.
  struct Case {
    platform::ScriptedAnswer answer;
    bool keepsOperations;
  } cases[] = {
      {platform::ScriptedAnswer::JSON(400, R"({"code":142,"error":"refused"})"), false},
      {platform::ScriptedAnswer::JSON(404, R"({"code":101,"error":"gone"})"), false},
      {platform::ScriptedAnswer::JSON(200, R"({"p1":{"error":{"code":142,"error":"no"}}})"), false},
      {platform::ScriptedAnswer::Text(503, "busy"), true},
      // The status tells trouble from a refusal, whatever code the body has.
      {platform::ScriptedAnswer::JSON(503, R"({"code":999,"error":"down"})"), true},
      {platform::ScriptedAnswer::JSON(429, R"({"code":155,"error":"slow down"})"), true},
      {platform::ScriptedAnswer::Failure(platform::kURLErrorTimedOut), true},
  };
  for (auto& c : cases) {
    // Each case starts from fresh rules and a fresh object, so pending operations from an earlier
    // case cannot leak into it.
    loader_->clearRules();
    loader_->on("POST", kBatchSave, c.answer, true);
    auto o = AVObject::objectWithoutDataWithClassName_objectId("Post", "p1");
    o->setObject_forKey(1, "n");
    std::optional<platform::Error> error;
    EXPECT_FALSE(o->save(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(o->requestManager().containsRequest(), c.keepsOperations) << error->localizedDescription();
    EXPECT_FALSE(o->running());
  }
}

// Each case is a 200 answer that never pairs the new object's uuid with an objectId. Every one
// must end as an internal server error in kAVErrorDomain.
TEST_F(SavePipelineTest, AnAnswerWithoutTheNewObjectsEntryIsAnError) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& uuid)> answer;
  } cases[] = {
      {"empty", [](const std::string&) { return "{}"; }},
      {"someone else's entry",
       [](const std::string&) { return R"({"other":{"objectId":"x1","createdAt":"2026-01-01T00:00:00.000Z"}})"; }},
      {"its entry without an id",
       [](const std::string& uuid) { return R"({")" + uuid + R"(":{"createdAt":"2026-01-01T00:00:00.000Z"}})"; }},
      {"an array", [](const std::string&) { return "[]"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = AVObject::objectWithClassName("Post");
    o->setObject_forKey("hi", "title");
    loader_->clearRules();
    // The answer is built from this object's uuid, so the third case has the right key but no id
    // in it.
    loader_->on("POST", kBatchSave, platform::ScriptedAnswer::JSON(200, c.answer(o->uuid())), true);
    std::optional<platform::Error> error;
    EXPECT_FALSE(o->save(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kAVErrorDomain);
    EXPECT_EQ(error->code(), kAVErrorInternalServer);
    EXPECT_FALSE(o->hasValidObjectId());
    EXPECT_FALSE(o->running());
    // Nothing says the object was stored: its data waits for the next save.
    EXPECT_TRUE(o->requestManager().containsRequest());
  }
}

TEST_F(SavePipelineTest, EventuallySaveKeepsTheRequestOnDiskThroughFailure) {
  // With the network off, saveEventually reports failure but keeps exactly one request file in the
  // offline directory.
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kOff));
  auto o = AVObject::objectWithoutDataWithClassName_objectId("_Installation", "i1");
  o->setObject_forKey(0, "badge");
  auto outcome = std::make_shared<Outcome>();
  o->saveEventually(recorder(outcome));
  runUntil([&] { return outcome->calls > 0; });
  EXPECT_FALSE(outcome->succeeded);
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  ASSERT_TRUE(dir);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*dir), {}), 1);

  answerBatchSaves();
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kWifi));
  // Once the network is back and archived requests are replayed, the file is removed after the
  // save succeeds. The replayed body matches the original change.
  client_->handleAllArchivedRequest();
  runUntil([&] { return std::filesystem::is_empty(*dir); });
  EXPECT_TRUE(std::filesystem::is_empty(*dir));
  EXPECT_EQ(JSON(sentBatches().back()[0]["body"]), R"({"badge":0,"__internalId":"i1"})");
}

TEST_F(SavePipelineTest, FetchMergesAndReportsMissingIds) {
  loader_->on("GET", "http://cloud.test/1.1/classes/Post/p1",
              platform::ScriptedAnswer::JSON(200, R"({"objectId":"p1","title":"fresh","updatedAt":"2026-01-01T00:00:00.000Z"})"));
  loader_->on("GET", "http://cloud.test/1.1/classes/Post/gone", platform::ScriptedAnswer::JSON(200, "{}"));
  auto o = AVObject::objectWithoutDataWithClassName_objectId("Post", "p1");
  o->setObject_forKey("stale", "local");
  // Fetching replaces local data with the server's, so the unsaved "local" key is gone. The keys
  // are sent comma-joined as "include".
  ASSERT_TRUE(o->fetchWithKeys({"author", "tags"}));
  EXPECT_EQ(o->objectForKey("title"), Value("fresh"));
  EXPECT_EQ(o->objectForKey("local"), Value());
  EXPECT_TRUE(o->isDataReady());
  EXPECT_NE(loader_->requests().back().url.find("include=author,tags"), std::string::npos)
      << loader_->requests().back().url;
  size_t sent = loader_->requests().size();
  // With data ready, fetchIfNeeded succeeds without sending anything.
  EXPECT_TRUE(o->fetchIfNeeded());
  EXPECT_EQ(loader_->requests().size(), sent);

  std::optional<platform::Error> error;
  // An object without an id fails with 104 and "Missing ObjectId". An empty answer for a known id
  // fails with 101.
  EXPECT_FALSE(AVObject::objectWithClassName("Post")->fetch(&error));
  EXPECT_EQ(error->code(), 104);
  EXPECT_EQ(error->userInfo().get("error"), Value("Missing ObjectId"));
  EXPECT_FALSE(AVObject::objectWithoutDataWithClassName_objectId("Post", "gone")->fetch(&error));
  EXPECT_EQ(error->code(), 101);
}

// Mixed classes and an object without an id are each rejected with 104 and their own message, and
// neither sends a request.
TEST_F(SavePipelineTest, DeleteAllChecksClassesAndIds) {
  struct Case {
    std::vector<std::shared_ptr<AVObject>> objects;
    std::string message;
  } cases[] = {
      {{AVObject::objectWithoutDataWithClassName_objectId("Post", "a"),
        AVObject::objectWithoutDataWithClassName_objectId("Tag", "b")},
       "All className must be the same."},
      {{AVObject::objectWithoutDataWithClassName_objectId("Post", "a"), AVObject::objectWithClassName("Post")},
       "Invaid className or objectId"},
  };
  for (auto& c : cases) {
    auto outcome = std::make_shared<Outcome>();
    AVObject::deleteAllInBackground_block(c.objects, recorder(outcome));
    runUntil([&] { return outcome->calls > 0; });
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code(), 104);
    EXPECT_EQ(outcome->error->userInfo().get("error"), Value(c.message));
  }
  EXPECT_TRUE(loader_->requests().empty());

  // Objects of one class are deleted by a single DELETE whose path joins their ids with commas.
  loader_->on("DELETE", "http://cloud.test/1.1/classes/Post/a,b", platform::ScriptedAnswer::JSON(200, "{}"));
  auto outcome = std::make_shared<Outcome>();
  AVObject::deleteAllInBackground_block({AVObject::objectWithoutDataWithClassName_objectId("Post", "a"),
                                         AVObject::objectWithoutDataWithClassName_objectId("Post", "b")},
                                        recorder(outcome));
  runUntil([&] { return outcome->calls > 0; });
  EXPECT_TRUE(outcome->succeeded);
}

TEST_F(SavePipelineTest, SchedulerCountsAndRetriesOnWiFi) {
  auto scheduler = AVScheduler::sharedInstance();
  // The scheduler fires once per interval, so advancing three intervals counts 3.
  device_.advance(AVScheduler::kInterval * 3);
  EXPECT_EQ(scheduler->firedCount(), 3);
  auto store = AVPersistenceUtils::offlineRequestsDirectory();
  ASSERT_TRUE(store);
  // A stored request goes out when the app comes back to the foreground.
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kOff));
  loader_->on("POST", "http://cloud.test/1.1/classes/Note", platform::ScriptedAnswer::JSON(201, R"({"objectId":"n1"})"));
  auto outcome = std::make_shared<Outcome>();
  // While offline, the eventual post stores its request, and the block is still called before the
  // request is sent.
  client_->postObject_withParameters_eventually_block(
      "classes/Note", Dictionary{{"a", 1}}, true,
      [outcome](const Value&, const std::optional<platform::Error>&) { ++outcome->calls; });
  runUntil([&] { return outcome->calls > 0; });
  ASSERT_FALSE(std::filesystem::is_empty(*store));
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kWifi));
  // The foreground notification, with Wi-Fi on, sends the stored request and empties the
  // directory.
  platform::NotificationCenter::defaultCenter().post(AVScheduler::kWillEnterForegroundNotification);
  runUntil([&] { return std::filesystem::is_empty(*store); });
  EXPECT_TRUE(std::filesystem::is_empty(*store));
  // clean resets the fired count to 0.
  scheduler->clean();
  EXPECT_EQ(scheduler->firedCount(), 0);
}

}  // namespace

}  // namespace orvik
