/*
 * Checks the file upload path against each storage backend of the local cloud server. The first
 * test saves a file under every storage type and follows it through its public URL, its progress
 * reports and its `_File` record. The S3 tests cover credential failure, the headers of the
 * upload, and the server's own signature check. A standalone test checks the signing steps against
 * fixed expected hashes, and the last test posts straight to the block store's endpoints with good
 * and bad tokens, sizes and keys. Every fixture test shares the server, admin client and upload
 * manager that UploadFixture sets up.
 */
#include "cloud/services/file_upload/aws_signature_v4.h"
#include "platform/device/application.h"
#include "tools/cloud/file_service.h"
#include "upload_fixture.h"

namespace orvik {

namespace {

using StoreTypesTest = UploadFixture;

// Types 0 and 1 are both served under "/storage/", while type 2 goes through "/s3/avos-cloud/".
// Comparing the MD5 of the bytes fetched through the URL with the MD5 of the source file shows
// that the store serves exactly what was sent.
TEST_F(StoreTypesTest, EveryStoreKeepsTheBytesReadableByTheFileURL) {
  struct Case {
    uint32_t type;
    std::string urlPrefix;
  };
  for (const Case& c : {Case{0, "/storage/"}, Case{1, "/storage/"}, Case{2, "/s3/avos-cloud/"}}) {
    manager_->setStorageType(c.type);
    // The seed c.type + 1 gives 1, 2 and 3, so each round uploads different bytes. Each round also
    // gets its own file name, so no file in dir_ is reused. At 300000 bytes the file spans several
    // of makeFile's 65536-byte chunks.
    auto path = makeFile("photo" + std::to_string(c.type) + ".jpg", 300000, c.type + 1);
    // The bytes are random, not an image, while the AVFile is named "photo.jpg". The image/jpeg
    // mime type is still expected on the record.
    auto file = AVFile::fileWithName_contentsAtPath("photo.jpg", path);
    auto outcome = save(file);
    ASSERT_TRUE(outcome.succeeded) << c.type << " "
                                   << (outcome.error ? outcome.error->localizedDescription() : "");
    ASSERT_TRUE(file->url()) << c.type;
    EXPECT_TRUE(file->url()->starts_with(server_->origin() + c.urlPrefix)) << *file->url();
    EXPECT_EQ(MD5OfText(fetch(*file->url()).value_or("")), MD5OfFile(path)) << c.type;
    // progress holds every value the progress block reported, in order. The last one must be 100,
    // so the final report shows a complete upload.
    EXPECT_EQ(outcome.progress.back(), 100) << c.type;
    ASSERT_TRUE(file->hasValidObjectId()) << c.type;
    // The server keeps one record per saved file in class "_File", keyed by the file's objectId.
    // Its url must equal the one the client got back.
    auto record = server_->store().get("_File", *file->objectId());
    ASSERT_TRUE(record) << c.type;
    EXPECT_EQ(record->data["url"], *file->url()) << c.type;
    EXPECT_EQ(record->data["mime_type"], "image/jpeg") << c.type;
  }
}

// With the wrong credential key the save must fail before anything reaches the S3 path, leaving no
// `_File` record and no request under "/s3/". After the key is restored, the same AVFile saves
// with exactly one PUT.
TEST_F(StoreTypesTest, S3UploadsAreSignedAndWrongCredentialsFailWithoutARecord) {
  manager_->setStorageType(2);
  auto settings = manager_->settings();
  // SetUp gave the server files.credentialKey = kCredentialKey, so this value differs from the
  // server's.
  settings.credentialKey = "not-the-shared-key";
  manager_->setSettings(settings);
  auto file = AVFile::fileWithName_data("note.txt", platform::DataFromString("hello"));
  auto outcome = save(file);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(fileRecords(), 0u);
  EXPECT_TRUE(requestsTo("/s3/").empty());

  // The same file object is saved again, so a failed save must leave it able to be saved.
  settings.credentialKey = kCredentialKey;
  manager_->setSettings(settings);
  outcome = save(file);
  ASSERT_TRUE(outcome.succeeded);
  auto put = requestsTo("/s3/avos-cloud/");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].method, "PUT");
  EXPECT_FALSE(put[0].headers.contains("Authorization"));  // never logged
  // The object is uploaded as public-read. This matches the first test, which reads type-2 files
  // with a plain unsigned GET.
  EXPECT_EQ(put[0].headers["x-amz-acl"], "public-read");
  // The copy written to send the bytes from is gone again.
  auto tmp = platform::Application::shared()->directories().tmp();
  // Application::shared() is the app the fixture installed, so this scans that app's tmp folder.
  // Any name starting with "AVFile-" would be a leftover copy.
  for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("AVFile-")) << entry.path();
  }
  // After a successful save the file has no local path left.
  EXPECT_TRUE(file->localPath().empty());
}

// The store checks the signature with code of its own; a request signed
// with another secret, or changed after signing, is refused.
TEST_F(StoreTypesTest, TheS3StoreRefusesBadSignatures) {
  // sign builds a PUT with the 5-byte body "bytes" to the given key and signs it at the fixed time
  // 1.7e9 seconds. Only the secret and the key change between calls, so each 403 traces back to
  // one of them.
  auto sign = [&](const std::string& secret, const std::string& key) {
    platform::URLRequest r{.url = server_->origin() + "/s3/avos-cloud/" + key, .method = "PUT"};
    r.body = platform::DataFromString("bytes");
    r.setHeader("Content-Type", "text/plain");
    AWSSigningParameters p{.accessKey = "AKTEST", .secretKey = secret,
                           .amzDate = AWSSignatureV4::amzDateForTime(1.7e9)};
    EXPECT_TRUE(AWSSignatureV4::signRequest(r, p).ok());
    return r;
  };
  // This replays the signed headers through admin_ but leaves out Content-Type, because httplib's
  // Put takes the content type as its own argument ("text/plain", the signed value). It returns
  // the HTTP status, or 0 if no answer came.
  auto put = [&](const platform::URLRequest& r) {
    httplib::Headers headers;
    for (const auto& [k, v] : r.headers.fields()) {
      if (k != "Content-Type") headers.emplace(k, v);
    }
    auto path = r.url.substr(server_->origin().size());
    auto answer = admin_->Put(path, headers, platform::StringFromData(r.body), "text/plain");
    return answer ? answer->status : 0;
  };
  // A store of its own, with known credentials.
  server_->stop();
  auto server = orvik::cloud::CloudServer::Open(
      {.appId = kAppId, .clientKey = kClientKey, .keepAliveSeconds = 1,
       .files = {.s3AccessKey = "AKTEST", .s3SecretKey = "right-secret"}});
  ASSERT_TRUE(server.ok() && (*server)->start().ok());
  server_ = std::move(*server);
  admin_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());

  EXPECT_EQ(put(sign("right-secret", "a.txt")), 200);
  EXPECT_EQ(put(sign("wrong-secret", "b.txt")), 403);
  // The signature covers the URL path, so moving a request signed for c.txt to d.txt makes the
  // store refuse it.
  auto changed = sign("right-secret", "c.txt");
  changed.url = server_->origin() + "/s3/avos-cloud/d.txt";
  EXPECT_EQ(put(changed), 403);
  // Only a.txt was stored. The refused b.txt upload left nothing, so reading it gives 404.
  EXPECT_EQ(admin_->Get("/s3/avos-cloud/a.txt")->body, "bytes");
  EXPECT_EQ(admin_->Get("/s3/avos-cloud/b.txt")->status, 404);
}

// The example of the published signing process (IAM ListUsers), which no
// code of this system produced.
TEST(AWSSignatureV4Test, PublishedExample) {
  // The steps are checked one at a time: first the canonical request's hash, then the signature
  // over the string to sign. A mismatch therefore shows which stage differs.
  platform::URLRequest r{.url = "https://iam.amazonaws.com/?Action=ListUsers&Version=2010-05-08"};
  r.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  r.setHeader("Host", "iam.amazonaws.com");
  r.setHeader("X-Amz-Date", "20150830T123600Z");
  AWSSigningParameters p{.accessKey = "AKIDEXAMPLE",
                         .secretKey = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                         .region = "us-east-1",
                         .service = "iam",
                         .amzDate = "20150830T123600Z"};
  // The request has no body, so the payload hash is the SHA-256 of an empty Data.
  std::string canonical =
      AWSSignatureV4::canonicalRequest(r, AWSSignatureV4::sha256Hex(platform::Data()));
  EXPECT_EQ(AWSSignatureV4::sha256Hex(platform::DataFromString(canonical)),
            "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59");
  EXPECT_EQ(AWSSignatureV4::signature(AWSSignatureV4::stringToSign(canonical, p), p),
            "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
}

// This posts straight to /mkblk/<size> and /mkfile/<size>/key/<encoded key>, sending the token as
// "UpToken <token>" in Authorization. post returns the status, or 0 when no answer came.
TEST_F(StoreTypesTest, TheBlockStoreChecksTokensKeysAndContexts) {
  auto post = [&](const std::string& path, const std::string& body, const std::string& token) {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "UpToken " + token);
    auto r = admin_->Post(path, headers, body, "application/octet-stream");
    return r ? r->status : 0;
  };
  // With no token and with a made-up token, the request is refused with 401.
  EXPECT_EQ(post("/mkblk/3", "abc", ""), 401);
  EXPECT_EQ(post("/mkblk/3", "abc", "made-up"), 401);
  // The last logged request is the one sent with "made-up", and its Authorization header is not in
  // the log.
  EXPECT_EQ(server_->store().requests().back().headers.contains("Authorization"), false);

  // A real token, through the REST endpoint.
  platform::Awaiter<platform::Value, std::optional<platform::Error>> answer;
  // The REST endpoint "qiniu" hands out an upload token for key k1.txt. The token is read from the
  // "token" field of the answer.
  AVPaasClient::sharedInstance()->postObject_withParameters_block(
      "qiniu", platform::Value(platform::Dictionary{{"key", "k1.txt"}, {"name", "k1.txt"}}),
      answer.callback());
  auto [json, error] = answer.wait().value();
  ASSERT_FALSE(error);
  std::string token = *json.asDictionary().get("token").toString();
  EXPECT_EQ(post("/mkblk/4", "abc", token), 400);  // size and body differ
  // A declared size of 3 with a 3-byte body is accepted.
  EXPECT_EQ(post("/mkblk/3", "abc", token), 200);
  // "../x" in Base64: never a path outside the store.
  EXPECT_EQ(post("/mkfile/3/key/Li4veA==", "", token), 400);
  // Another key than the token's.
  EXPECT_EQ(post("/mkfile/3/key/azIudHh0", "", token), 401);
  // This key gets past the key check that gave 401 above, but the 32-character body is still
  // refused with 400.
  EXPECT_EQ(post("/mkfile/3/key/azEudHh0", "0123456789abcdef0123456789abcdef", token), 400);
  // After all these requests nothing is stored under k1.txt. The accepted block alone did not
  // create a file.
  EXPECT_EQ(server_->files().storedPath("k1.txt"), std::filesystem::path());

  platform::Awaiter<platform::Value, std::optional<platform::Error>> refused;
  // Asking for a token for a key with "../" gives an error in the second element of the result.
  AVPaasClient::sharedInstance()->postObject_withParameters_block(
      "qiniu", platform::Value(platform::Dictionary{{"key", "../etc/passwd"}}), refused.callback());
  EXPECT_TRUE(std::get<1>(refused.wait().value()));
}

}  // namespace

}  // namespace orvik
