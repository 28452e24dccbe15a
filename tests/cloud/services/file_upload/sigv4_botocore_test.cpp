// The client's AWS Signature Version 4 against botocore's (Debian's
// python3-botocore, the AWS SDK for Python): for the uploads the client
// makes, the same Authorization header, byte for byte. Skipped where
// botocore is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cloud/services/file_upload/av_amazon_s3_client.h"
#include "cloud/services/file_upload/aws_signature_v4.h"
#include "platform/device/test_device.h"

namespace orvik {

namespace {

constexpr const char* kAccessKey = "AKIAIOSFODNN7EXAMPLE";
constexpr const char* kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

class SigV4BotocoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("/usr/bin/python3 -c 'import botocore' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "Debian's python3-botocore is not installed";
    }
  }

  // botocore's Authorization header for the request as the client signed it.
  std::string reference(const platform::URLRequest& request, const std::string& region) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : request.headers.fields()) {
      if (name != "Authorization") headers[name] = value;
    }
    nlohmann::json given{{"method", request.method}, {"url", request.url}, {"headers", headers},
                        {"access_key", kAccessKey}, {"secret_key", kSecret}, {"region", region}};
    auto path = std::filesystem::temp_directory_path() / ("orvik-sigv4-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << given.dump();
    std::string command = "/usr/bin/python3 '" + std::string(ORVIK_SOURCE_DIR) +
                          "/tests/cloud/services/file_upload/sigv4_botocore.py' '" + path.string() + "'";
    FILE* out = popen(command.c_str(), "r");
    std::string line;
    char buffer[512];
    while (out && std::fgets(buffer, sizeof buffer, out)) line += buffer;
    if (out) pclose(out);
    std::filesystem::remove(path);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  platform::TestDevice device_;
};

TEST_F(SigV4BotocoreTest, ObjectUploadsAreSignedAsBotocoreSignsThem) {
  struct Case {
    std::string origin;
    std::string key;
    std::string region;
  };
  for (const Case& c : {Case{"http://127.0.0.1:9000/avos-cloud", "Qm9vazEyMzQ1Njc4OTAxMjM.mp4", "us-east-1"},
                        Case{"https://avos-cloud.s3.amazonaws.com", "holiday photos/day 1+2 (final).jpg",
                             "eu-west-1"},
                        Case{"https://avos-cloud.s3.amazonaws.com", "\xe6\x97\xa5\xe6\x9c\xac~a.txt", "us-east-1"}}) {
    auto s3 = AVAmazonS3Client::clientWithBucket_origin_region("avos-cloud", c.origin, c.region);
    ASSERT_TRUE(s3);
    s3->setAccessKey_secret(kAccessKey, kSecret);
    auto request = s3->putObjectRequest(c.key, platform::DataFromString("the bytes of " + c.key),
                                        "image/jpeg", "public-read", 1.7e9);
    ASSERT_TRUE(request.ok()) << c.key;
    EXPECT_EQ(request->headers.get("Authorization"), reference(*request, c.region)) << c.key;
  }
}

TEST_F(SigV4BotocoreTest, QueriesAndEmptyBodiesToo) {
  platform::URLRequest request{.url = "https://avos-cloud.s3.amazonaws.com/a.txt?acl&versionId=3%2F4&x=a%20b",
                               .method = "GET"};
  request.setHeader("X-Amz-Meta-Note", "  two   spaces ");
  AWSSigningParameters p{.accessKey = kAccessKey, .secretKey = kSecret,
                         .amzDate = AWSSignatureV4::amzDateForTime(1.7e9)};
  ASSERT_TRUE(AWSSignatureV4::signRequest(request, p).ok());
  EXPECT_EQ(request.headers.get("Authorization"), reference(request, "us-east-1"));
}

}  // namespace

}  // namespace orvik
