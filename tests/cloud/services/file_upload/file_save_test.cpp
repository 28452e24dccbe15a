// The synchronous saves: a file saved with save(), on the main thread or
// another one, and a file saved with the object that holds it. Both take the
// background save's road through the upload engine.
#include "cloud/av_object.h"
#include "cloud/av_os_cloud.h"
#include "platform/runtime/dispatch_queue.h"
#include "upload_fixture.h"

namespace orvik {

namespace {

using FileSaveTest = UploadFixture;

TEST_F(FileSaveTest, SaveOnTheMainThreadUploadsInBlocks) {
  auto path = makeFile("clip.mp4", 9 * kMiB);
  auto file = AVFile::fileWithName_contentsAtPath("clip.mp4", path);
  std::optional<platform::Error> error;
  ASSERT_TRUE(file->save(&error)) << error->localizedDescription();
  EXPECT_EQ(requestsTo("/mkblk/").size(), 3u);
  ASSERT_TRUE(file->url());
  EXPECT_EQ(MD5OfText(fetch(*file->url()).value_or("")), MD5OfFile(path));
}

TEST_F(FileSaveTest, SaveOnAnotherThreadWaitsForTheMainLoop) {
  auto file = AVFile::fileWithName_data("note.txt", platform::DataFromString("written elsewhere"));
  platform::Awaiter<bool> saved;
  platform::DispatchQueue::global(platform::QueuePriority::kDefault)
      ->async([file, done = saved.callback()] { done(file->save()); });
  auto result = saved.wait();
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::get<0>(*result));
  EXPECT_EQ(fetch(file->url().value_or("")), "written elsewhere");
}

TEST_F(FileSaveTest, SaveFailsLikeTheBackgroundSave) {
  admin("/__admin/blocks", R"({"block": 0, "times": -1})");
  auto file = AVFile::fileWithName_contentsAtPath("big.bin", makeFile("big.bin", 5 * kMiB));
  std::optional<platform::Error> error;
  EXPECT_FALSE(file->save(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 700);
  EXPECT_EQ(fileRecords(), 0u);  // the record went before save() returned

  auto missing = AVFile::fileWithName_contentsAtPath("gone.bin", dir_ / "gone.bin");
  EXPECT_FALSE(missing->save(&error));
  EXPECT_EQ(error->code(), 4);
}

TEST_F(FileSaveTest, AnObjectSavesItsFileFirstAndPointsAtIt) {
  auto file = AVFile::fileWithName_data("avatar.png", platform::DataFromString("\x89PNG\r\n\x1a\n..."));
  auto object = AVObject::objectWithClassName("Profile");
  object->setObject_forKey(platform::Value(file), "avatar");
  platform::Awaiter<bool, std::optional<platform::Error>> done;
  object->saveInBackgroundWithBlock(done.callback());
  auto result = done.wait();
  ASSERT_TRUE(result);
  ASSERT_TRUE(std::get<0>(*result)) << std::get<1>(*result)->localizedDescription();
  ASSERT_TRUE(file->hasValidObjectId());
  auto stored = server_->store().get("Profile", *object->objectId());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data["avatar"]["id"], *file->objectId());
  EXPECT_EQ(stored->data["avatar"]["url"], *file->url());
}

// The region switches choose the store; talking to a server of one's own
// goes back to the block store.
TEST_F(FileSaveTest, RegionSwitchesSetTheStorageType) {
  AVOSCloud::useAVCloudUS();
  EXPECT_EQ(manager_->storageType(), 2u);
  AVOSCloud::useAVCloudCN();
  EXPECT_EQ(manager_->storageType(), 0u);
  AVOSCloud::setStorageType(1);
  EXPECT_EQ(manager_->storageType(), 1u);
  AVPaasClient::sharedInstance()->useServer(server_->origin());
  EXPECT_EQ(manager_->storageType(), 0u);
}

}  // namespace

}  // namespace orvik
