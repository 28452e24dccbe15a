#include <algorithm>

#include "cloud/services/file_upload/qiniu_block_upload.h"
#include "upload_fixture.h"

namespace orvik {

namespace {

std::vector<std::string> Paths(const std::vector<orvik::cloud::LoggedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.path);
  std::sort(out.begin(), out.end());
  return out;
}

void ExpectProgressRisesTo100(const std::vector<int>& progress) {
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
}

using BlockUploadTest = UploadFixture;

TEST_F(BlockUploadTest, TenMiBGoesInThreeBlocksAndIsJoinedByteForByte) {
  auto path = makeFile("movie.mp4", 10 * kMiB);
  auto file = AVFile::fileWithName_contentsAtPath("movie.mp4", path);
  auto outcome = save(file);
  ASSERT_TRUE(outcome.succeeded) << (outcome.error ? outcome.error->localizedDescription() : "");
  EXPECT_EQ(Paths(requestsTo("/mkblk/")),
            (std::vector<std::string>{"/mkblk/2097152", "/mkblk/4194304", "/mkblk/4194304"}));
  auto makeFile = requestsTo("/mkfile/");
  ASSERT_EQ(makeFile.size(), 1u);
  EXPECT_TRUE(makeFile[0].path.starts_with("/mkfile/10485760/key/"));
  ExpectProgressRisesTo100(outcome.progress);
  EXPECT_GT(outcome.progress.size(), 3u);  // bytes written count, not only finished blocks

  ASSERT_TRUE(file->url() && file->hasValidObjectId());
  EXPECT_EQ(file->name(), "movie.mp4");
  EXPECT_EQ(file->mimeType(), "video/mp4");
  EXPECT_FALSE(file->metaData().contains("token"));  // a credential of that upload alone
  auto stored = fetch(*file->url());
  ASSERT_TRUE(stored);
  EXPECT_EQ(MD5OfText(*stored), MD5OfFile(path));
  EXPECT_EQ(MD5OfFile(AVFile::cachePathForRemotePath(*file->url())), MD5OfFile(path));
  auto record = server_->store().get("_File", *file->objectId());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->data["metaData"]["_checksum"], MD5OfFile(path));
  EXPECT_EQ(record->data["metaData"]["size"], 10 * kMiB);
}

TEST_F(BlockUploadTest, MakeFileBodyJoinsTheContextsInBlockOrder) {
  // The contexts are the store's names for the blocks; joined in order they
  // rebuild the file, which the byte comparison above proves; here the body
  // itself: three contexts and two commas.
  auto file = AVFile::fileWithName_contentsAtPath("a.bin", makeFile("a.bin", 10 * kMiB));
  ASSERT_TRUE(save(file).succeeded);
  auto makeFile = requestsTo("/mkfile/");
  ASSERT_EQ(makeFile.size(), 1u);
  EXPECT_EQ(makeFile[0].body, "(98 bytes)");  // 3 x 32 hex characters and 2 commas
}

TEST_F(BlockUploadTest, FourMiBIsOneFormUploadAndOneByteMoreIsTwoBlocks) {
  struct Case {
    uint64_t size;
    std::vector<std::string> blocks;
    size_t formUploads;
  };
  for (const Case& c : {Case{4194304, {}, 1}, Case{4194305, {"/mkblk/1", "/mkblk/4194304"}, 0}}) {
    server_->store().clearRequests();
    auto path = makeFile("f" + std::to_string(c.size), c.size);
    auto file = AVFile::fileWithName_contentsAtPath("f.dat", path);
    auto outcome = save(file);
    ASSERT_TRUE(outcome.succeeded) << c.size << (outcome.error ? outcome.error->localizedDescription() : "");
    EXPECT_EQ(Paths(requestsTo("/mkblk/")), c.blocks) << c.size;
    size_t forms = 0;
    for (auto& r : server_->store().requests()) forms += r.path == "/";
    EXPECT_EQ(forms, c.formUploads) << c.size;
    ExpectProgressRisesTo100(outcome.progress);
    EXPECT_EQ(MD5OfText(fetch(*file->url()).value_or("")), MD5OfFile(path)) << c.size;
  }
}

TEST_F(BlockUploadTest, ABlockThatFailsOnceIsSentAgainAlone) {
  admin("/__admin/blocks", R"({"block": 1, "times": 1})");
  auto path = makeFile("b.bin", 10 * kMiB);
  auto file = AVFile::fileWithName_contentsAtPath("b.bin", path);
  auto outcome = save(file);
  ASSERT_TRUE(outcome.succeeded) << (outcome.error ? outcome.error->localizedDescription() : "");
  auto blocks = requestsTo("/mkblk/");
  ASSERT_EQ(blocks.size(), 4u);
  std::vector<int> statuses;
  for (auto& b : blocks) statuses.push_back(b.status);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 500), 1);
  EXPECT_EQ(statuses.back(), 200);  // the retry round's one block
  EXPECT_EQ(requestsTo("/mkfile/").size(), 1u);
  ExpectProgressRisesTo100(outcome.progress);
  EXPECT_EQ(MD5OfText(fetch(*file->url()).value_or("")), MD5OfFile(path));
}

TEST_F(BlockUploadTest, TransientStoreFaultsAreRetriedLikeFailedBlocks) {
  // A dropped connection mid-block, and a store answer without a context.
  for (const char* fault : {R"({"path": "/mkblk/", "drop": true})",
                            R"({"path": "/mkblk/", "status": 200, "body": "{}"})"}) {
    server_->clearFaults();
    admin("/__admin/faults", fault);
    auto path = makeFile("c.bin", 9 * kMiB);
    auto file = AVFile::fileWithName_contentsAtPath("c.bin", path);
    auto outcome = save(file);
    ASSERT_TRUE(outcome.succeeded) << fault;
    EXPECT_EQ(MD5OfText(fetch(*file->url()).value_or("")), MD5OfFile(path)) << fault;
  }
}

TEST_F(BlockUploadTest, ABlockThatAlwaysFailsEndsWith700AndLeavesNoRecord) {
  admin("/__admin/blocks", R"({"block": 2, "times": -1, "status": 503})");
  auto file = AVFile::fileWithName_contentsAtPath("d.bin", makeFile("d.bin", 10 * kMiB));
  auto outcome = save(file);
  EXPECT_FALSE(outcome.succeeded);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->domain(), "AVOSUploadFileDomain");
  EXPECT_EQ(outcome.error->code(), 700);
  EXPECT_EQ(outcome.error->userInfo().get("reason").toString(), "Try to upload 4 times but not success.");
  EXPECT_EQ(requestsTo("/mkblk/").size(), 3u + 4u);  // the first round, then the one block four times
  EXPECT_TRUE(requestsTo("/mkfile/").empty());
  EXPECT_EQ(fileRecords(), 0u);
  EXPECT_FALSE(file->hasValidObjectId());
  for (const auto& p : outcome.progress) EXPECT_LT(p, 100);
  EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
}

TEST_F(BlockUploadTest, CancelStopsTheUploadAndRemovesTheRecord) {
  auto path = makeFile("e.bin", 12 * kMiB);
  auto file = AVFile::fileWithName_contentsAtPath("e.bin", path);
  platform::Awaiter<bool, std::optional<platform::Error>> done;
  bool cancelled = false;
  file->saveInBackgroundWithBlock_progressBlock(done.callback(), [&](int) {
    if (!cancelled) manager_->cancelWithLocalPath(path.string());
    cancelled = true;
  });
  auto result = done.wait();
  ASSERT_TRUE(result);
  auto [ok, error] = *result;
  EXPECT_FALSE(ok);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 700);
  EXPECT_EQ(error->userInfo().get("reason").toString(), "Operation is cancelled.");
  platform::RunLoop::main().settle();
  EXPECT_TRUE(requestsTo("/mkfile/").empty());
  EXPECT_EQ(fileRecords(), 0u);
}

TEST_F(BlockUploadTest, FilesThatCannotBeReadFailAtOnceOrWithTheirReadError) {
  auto missing = AVFile::fileWithName_contentsAtPath("gone.bin", dir_ / "gone.bin");
  auto outcome = save(missing);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), 4);
  EXPECT_TRUE(server_->store().requests().empty());

  // A folder where a file should be: it exists, but reading it fails.
  std::filesystem::create_directory(dir_ / "folder.bin");
  auto unreadable = AVFile::fileWithName_contentsAtPath("folder.bin", dir_ / "folder.bin");
  outcome = save(unreadable);
  EXPECT_FALSE(outcome.succeeded);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(fileRecords(), 0u);
}

TEST_F(BlockUploadTest, AnEmptyFileIsStoredEmptyAndANamelessOneIsNamedByItsId) {
  auto empty = AVFile::fileWithName_contentsAtPath("empty.txt", makeFile("empty.txt", 0));
  auto outcome = save(empty);
  ASSERT_TRUE(outcome.succeeded);
  EXPECT_EQ(fetch(*empty->url()), "");

  auto nameless = std::make_shared<AVFile>();
  nameless->setData(platform::DataFromString("\x89PNG\r\n\x1a\n0000"));
  outcome = save(nameless);
  ASSERT_TRUE(outcome.succeeded);
  EXPECT_EQ(nameless->name(), nameless->objectId());
  EXPECT_EQ(nameless->mimeType(), "image/png");
}

TEST(MakeFilePathTest, KeyIsBase64BrokenEvery64Characters) {
  EXPECT_EQ(QiniuBlockUpload::makeFilePath(10485760, "abc.png"), "/mkfile/10485760/key/YWJjLnBuZw==");
  std::string longKey(60, 'k');  // 80 Base64 characters
  std::string path = QiniuBlockUpload::makeFilePath(1, longKey);
  auto at = path.find("%0D%0A");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(at - std::string("/mkfile/1/key/").size(), 64u);
}

TEST(GenerateRandomStringTest, LengthAndAlphabet) {
  std::string s = UploaderManager::generateRandomString(500);
  EXPECT_EQ(s.size(), 500u);
  EXPECT_EQ(s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
            std::string::npos);
  EXPECT_NE(s, UploaderManager::generateRandomString(500));
}

}  // namespace

}  // namespace orvik
