// Uploads of storage type 2 to s3rver, an S3 implementation from the npm
// registry that shares nothing with the client: it must take the client's
// requests as S3 requests and give back the same bytes. Skipped where
// scripts/bootstrap could not install it.
#include <chrono>

#include "tools/cloud/s3rver_process.h"
#include "upload_fixture.h"

namespace orvik {

namespace {

class S3rverInteropTest : public UploadFixture {
 protected:
  void SetUp() override {
    const std::filesystem::path npm = std::string(ORVIK_SOURCE_DIR) + "/tools/s3";
    if (!cloud::S3rverProcess::IsInstalled(npm)) {
      GTEST_SKIP() << "s3rver is not installed (scripts/bootstrap installs it with npm)";
    }
    UploadFixture::SetUp();
    // Requests are signed at device time, and an S3 store refuses
    // signatures more than 15 minutes from its own clock.
    device_.clock().setNow(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    auto started = cloud::S3rverProcess::Start(npm, dir_ / "s3rver");
    ASSERT_TRUE(started.ok()) << started.error().localizedDescription();
    s3rver_ = std::move(*started);
    manager_->setStorageType(2);
  }

  void TearDown() override {
    if (!server_) return;  // skipped
    UploadFixture::TearDown();
    s3rver_.reset();
  }

  // The backend hands out `accessKey` (with s3rver's secret) as the store's
  // credentials, and the engine sends type 2 uploads to s3rver's bucket.
  void useBackendHandingOut(const std::string& accessKey) {
    server_->stop();
    auto server = orvik::cloud::CloudServer::Open(
        {.appId = kAppId,
         .clientKey = kClientKey,
         .keepAliveSeconds = 1,
         .files = {.s3AccessKey = accessKey,
                   .s3SecretKey = cloud::S3rverProcess::kSecretKey,
                   .credentialKey = kCredentialKey}});
    ASSERT_TRUE(server.ok() && (*server)->start().ok());
    server_ = std::move(*server);
    AVPaasClient::sharedInstance()->useServer(server_->origin());
    manager_->setSettings({.qiniuUploadURL = server_->origin(),
                           .s3BucketOrigin = s3rver_->bucketOrigin(),
                           .credentialKey = kCredentialKey});
    manager_->setStorageType(2);
  }

  std::optional<std::string> fetchFromS3rver(const std::string& url) {
    if (!url.starts_with(s3rver_->origin())) return std::nullopt;
    httplib::Client client("127.0.0.1", s3rver_->port());
    auto r = client.Get(url.substr(s3rver_->origin().size()));
    if (!r || r->status != 200) return std::nullopt;
    return r->body;
  }

  std::unique_ptr<cloud::S3rverProcess> s3rver_;
};

TEST_F(S3rverInteropTest, TheStoreKeepsTheBytesTheClientSigned) {
  useBackendHandingOut(cloud::S3rverProcess::kAccessKey);
  auto path = makeFile("trip.mp4", 6 * kMiB);
  auto file = AVFile::fileWithName_contentsAtPath("trip.mp4", path);
  auto outcome = save(file);
  ASSERT_TRUE(outcome.succeeded) << outcome.error->localizedDescription();
  ASSERT_TRUE(file->url());
  EXPECT_TRUE(file->url()->starts_with(s3rver_->bucketOrigin() + "/")) << *file->url();
  EXPECT_TRUE(file->url()->ends_with(".mp4")) << *file->url();
  EXPECT_EQ(MD5OfText(fetchFromS3rver(*file->url()).value_or("")), MD5OfFile(path));
  ASSERT_FALSE(outcome.progress.empty());
  EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
  EXPECT_EQ(outcome.progress.back(), 100);
  auto record = server_->store().get("_File", file->objectId().value_or(""));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->data["url"], *file->url());
}

TEST_F(S3rverInteropTest, AnUnknownAccessKeyIsRefusedAndLeavesNoRecord) {
  useBackendHandingOut("NOT-AN-S3RVER-KEY");
  auto file = AVFile::fileWithName_data("note.txt", platform::DataFromString("refused"));
  auto outcome = save(file);
  EXPECT_FALSE(outcome.succeeded);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(fileRecords(), 0u);
  EXPECT_FALSE(file->url());
}

}  // namespace

}  // namespace orvik
