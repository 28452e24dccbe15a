// Objects saved, fetched and deleted against the local backend over HTTP:
// what the client sends must mean on the server what the client meant.
#include <gtest/gtest.h>

#include "cloud/av_installation.h"
#include "cloud/av_object.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_relation.h"
#include "cloud/av_scheduler.h"
#include "cloud_fixture.h"

namespace orvik {

using platform::Dictionary;
using platform::Value;

namespace {

// stored reads the server's rows straight from its store as JSON, without going through the
// client. batchSaves counts logged requests whose path begins with the batch-save route.
class ObjectBackendTest : public CloudFixture {
 protected:
  nlohmann::json stored(const std::string& className) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& o : server_->store().list(className)) out.push_back(orvik::cloud::ObjectToJSON(o));
    return out;
  }
  int batchSaves() {
    int n = 0;
    for (const auto& r : requests()) n += r.path.starts_with("/1.1/batch/save") ? 1 : 0;
    return n;
  }
};

// The first save must also carry the unsaved tag: after it the tag has an id and the post's row
// holds a Pointer to it.
TEST_F(ObjectBackendTest, GraphOperationsAndTypedValuesLandAsMeant) {
  auto tag = AVObject::objectWithClassName("Tag");
  tag->setObject_forKey("red", "color");
  auto post = AVObject::objectWithClassName("Post");
  // The fraction checks that milliseconds survive the trip through the server.
  const platform::Date when{1399451400.123};
  post->setObject_forKey(tag, "tag");
  post->setObject_forKey(when, "when");
  post->setObject_forKey(platform::Data{1, 0xAB}, "bytes");
  post->setObject_forKey(10, "score");
  std::optional<platform::Error> error;
  ASSERT_TRUE(post->save(&error)) << error->localizedDescription();
  ASSERT_TRUE(tag->hasValidObjectId());

  auto posts = stored("Post");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["tag"], (nlohmann::json{{"__type", "Pointer"}, {"className", "Tag"},
                                             {"objectId", *tag->objectId()}}));
  EXPECT_EQ(posts[0]["objectId"], *post->objectId());

  auto member = AVObject::objectWithoutDataWithClassName_objectId("_User", "u1");
  // Several kinds of pending operation on one object go out together in the second save.
  post->incrementKey_byAmount("score", 2);
  post->incrementKey_byAmount("score", 3);
  post->relationforKey("likes")->addObject(member);
  post->relationforKey("likes")->removeObject(member);
  post->relationforKey("fans")->addObject(member);
  post->removeObjectForKey("bytes");
  ASSERT_TRUE(post->save(&error)) << error->localizedDescription();
  // One batch request per save, so the new tag went in the same first request as its parent.
  EXPECT_EQ(batchSaves(), 2);

  auto fetched = AVObject::objectWithoutDataWithClassName_objectId("Post", *post->objectId());
  ASSERT_TRUE(fetched->fetch(&error)) << error->localizedDescription();
  // 10 was stored, then 2 and 3 were added on the server, giving 15.
  EXPECT_EQ(fetched->objectForKey("score"), Value(15));
  EXPECT_EQ(fetched->objectForKey("when"), Value(when));
  // Removing the key deleted the field, so the fetch reads it as null.
  EXPECT_EQ(fetched->objectForKey("bytes"), Value());
  EXPECT_EQ(fetched->objectForKey("tag").asObjectOf<AVObject>()->objectId(), tag->objectId());
  EXPECT_EQ(fetched->relationforKey("fans")->targetClass(), "_User");
  // Added then removed in one save: the member is not in the relation.
  EXPECT_EQ(stored("Post")[0].value("likes", nlohmann::json()).dump().find("u1"), std::string::npos);

  ASSERT_TRUE(fetched->delete_(&error));
  EXPECT_TRUE(stored("Post").empty());
}

TEST_F(ObjectBackendTest, InstallationIsCreatedOnceAndNotResentWithinADay) {
  auto installation = AVInstallation::currentInstallation();
  // 32 bytes with the first two set and the rest zero, so the hex form is "01ab" followed by 60
  // zeros.
  platform::Data token(32, 0);
  token[0] = 0x01;
  token[1] = 0xAB;
  installation->setDeviceTokenFromData(token);
  std::optional<platform::Error> error;
  ASSERT_TRUE(installation->save(&error)) << error->localizedDescription();
  auto rows = stored("_Installation");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["deviceType"], "ios");
  EXPECT_EQ(rows[0]["deviceToken"], "01ab" + std::string(60, '0'));
  EXPECT_EQ(rows[0]["timeZone"], AVInstallation::systemTimeZoneName());
  EXPECT_EQ(rows[0]["badge"], 0);
  EXPECT_EQ(rows[0]["objectId"], *installation->objectId());
  EXPECT_EQ(batchSaves(), 1);

  // The next launch restores the record and has nothing to send.
  newProcess();
  auto restored = AVInstallation::currentInstallation();
  EXPECT_EQ(restored->objectId(), installation->objectId());
  ASSERT_TRUE(restored->save(&error));
  // The count stays at one, so the restored installation's save sent no request.
  EXPECT_EQ(batchSaves(), 1);
  EXPECT_EQ(stored("_Installation").size(), 1u);
}

}  // namespace

}  // namespace orvik
