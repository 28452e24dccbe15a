// A device with the app installed, the local backend (block store, file
// endpoint and S3 store) on loopback, the REST client and the upload engine
// pointed at it, and files made in a temporary folder.
#ifndef ORVIK_TESTS_CLOUD_SERVICES_FILE_UPLOAD_UPLOAD_FIXTURE_H_
#define ORVIK_TESTS_CLOUD_SERVICES_FILE_UPLOAD_UPLOAD_FIXTURE_H_

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cloud/av_paas_client.h"
#include "cloud/services/file_upload/uploader_manager.h"
#include "platform/device/test_device.h"
#include "platform/runtime/awaiter.h"
#include "platform/runtime/run_loop.h"
#include "tools/cloud/cloud_server.h"

namespace orvik {

// Holds the result of one save: whether it succeeded, the error if there was one, and every
// progress value reported, in order.
struct UploadOutcome {
  bool succeeded = false;
  std::optional<platform::Error> error;
  std::vector<int> progress;
};

// SetUp installs the app first, then starts the local server, points the shared REST client and
// the upload manager at it, and makes a temporary folder. Tests use server_, admin_, manager_ and
// dir_ only after that.
class UploadFixture : public ::testing::Test {
 protected:
  static constexpr const char* kAppId = "upload-app";
  static constexpr const char* kClientKey = "upload-client-key";
  // Both the server's files.credentialKey and the manager's settings get this key. A test that
  // changes either one on its own makes the two sides disagree.
  static constexpr const char* kCredentialKey = "shared-credential-key";
  static constexpr uint64_t kMiB = 1024 * 1024;

  void SetUp() override {
    device_.installApp(platform::TestDevice::AppInfo("com.example.orvik"));
    auto server = orvik::cloud::CloudServer::Open({.appId = kAppId,
                                                   .clientKey = kClientKey,
                                                   .adminToken = "admin-token",
                                                   .keepAliveSeconds = 1,
                                                   .files = {.credentialKey = kCredentialKey}});
    ASSERT_TRUE(server.ok() && (*server)->start().ok());
    server_ = std::move(*server);
    // admin_ talks straight to the server on loopback and does not go through the app's client.
    admin_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    auto client = AVPaasClient::sharedInstance();
    client->setApplicationId(kAppId);
    client->setClientKey(kClientKey);
    client->useServer(server_->origin());
    manager_ = UploaderManager::sharedInstance();
    // Block uploads go to the server origin, and S3 uploads go under "/s3/avos-cloud". That is the
    // prefix the store tests expect in file URLs.
    manager_->setSettings({.qiniuUploadURL = server_->origin(),
                           .s3BucketOrigin = server_->origin() + "/s3/avos-cloud",
                           .credentialKey = kCredentialKey});
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/orvik-upload-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir_ = pattern;
  }

  void TearDown() override {
    // This lets queued main-loop work finish before the server stops and the folder is removed.
    platform::RunLoop::main().settle();
    server_->stop();
    std::filesystem::remove_all(dir_);
  }

  // Bytes that differ from block to block, so each block is told apart.
  std::filesystem::path makeFile(const std::string& name, uint64_t size, unsigned seed = 7) {
    // The file is written in 65536-byte chunks refilled from mt19937, and the last chunk is cut
    // short. For example, 300000 bytes is 4 × 65536 = 262144 bytes plus 37856. The same seed
    // always gives the same bytes.
    auto path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(seed);
    std::vector<char> chunk(1 << 16);
    for (uint64_t left = size; left > 0;) {
      // mt19937 yields 32-bit values, and the cast keeps only the low byte.
      for (auto& c : chunk) c = static_cast<char>(random());
      auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, chunk.size()));
      out.write(chunk.data(), n);
      left -= static_cast<uint64_t>(n);
    }
    return path;
  }

  UploadOutcome save(const std::shared_ptr<AVFile>& file) {
    // The progress block holds the outcome through a shared pointer, so it stays valid for as long
    // as the block is kept.
    auto outcome = std::make_shared<UploadOutcome>();
    platform::Awaiter<bool, std::optional<platform::Error>> done;
    file->saveInBackgroundWithBlock_progressBlock(done.callback(),
                                                  [outcome](int p) { outcome->progress.push_back(p); });
    auto result = done.wait();
    EXPECT_TRUE(result.has_value()) << "the result block was never called";
    // This runs pending main-loop work before the result is copied, so progress values still
    // queued are included. If the result block never ran, the outcome stays at succeeded = false.
    platform::RunLoop::main().settle();
    if (result) std::tie(outcome->succeeded, outcome->error) = *result;
    return *outcome;
  }

  // EVP_Digest with MD5 fills 16 bytes, each printed as two lowercase hex digits, giving 32
  // characters.
  static std::string MD5OfText(const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < n; ++i) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", out[i]);
      hex += two;
    }
    return hex;
  }
  static std::string MD5OfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return MD5OfText(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  // What a stranger reading the file's URL gets.
  std::optional<std::string> fetch(const std::string& url) {
    std::string origin = server_->origin();
    if (!url.starts_with(origin)) return std::nullopt;
    auto r = admin_->Get(url.substr(origin.size()));
    if (!r || r->status != 200) return std::nullopt;
    return r->body;
  }

  // Returns copies of the logged requests whose path starts with prefix, in log order.
  std::vector<orvik::cloud::LoggedRequest> requestsTo(const std::string& prefix) {
    std::vector<orvik::cloud::LoggedRequest> out;
    for (auto& r : server_->store().requests()) {
      if (r.path.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }

  // Posts JSON with the admin token given to the server in SetUp. The ASSERT returns only from
  // this helper, not from the calling test.
  void admin(const std::string& path, const std::string& json) {
    auto r = admin_->Post(path, {{"X-Orvik-Admin-Token", "admin-token"}}, json, "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }

  size_t fileRecords() { return server_->store().list("_File").size(); }

  platform::TestDevice device_;
  std::unique_ptr<orvik::cloud::CloudServer> server_;
  std::unique_ptr<httplib::Client> admin_;
  std::shared_ptr<UploaderManager> manager_;
  std::filesystem::path dir_;
};

}  // namespace orvik

#endif  // ORVIK_TESTS_CLOUD_SERVICES_FILE_UPLOAD_UPLOAD_FIXTURE_H_
