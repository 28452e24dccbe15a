// The statistics endpoint reads an upload as the service does (RC4 under the
// build's key, the length prefix and zlib when the coding says gzip), keeps
// its events, answers with an enciphered configuration, and fails or answers
// oddly when told to. The bodies here are made with zlib and the platform's
// RC4, not with the bridge.
#include "tools/peers/tencent_stats_service.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "platform/device/test_device.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/host_routes.h"
#include "tests/platform/net/net_test_support.h"

namespace orvik::peers {
namespace {

using platform::Data;
using platform::testing::LoadAndWait;

// Reads the service's key from its hex text two digits at a time. The `i + 1 < size` test drops a
// trailing odd digit.
Data Key() {
  Data key;
  const std::string hex = TencentStatsService::DefaultKeyHex();
  for (size_t i = 0; i + 1 < hex.size(); i += 2) key.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return key;
}

// The body an rc4,gzip upload carries: a 4-byte big-endian length of the plain text, then a zlib
// stream. A 300-character text gets the prefix 00 00 01 2C. compress sets bound to the real
// compressed size, and the resize trims the buffer to that size.
Data Compressed(const std::string& text) {
  uLongf bound = compressBound(static_cast<uLong>(text.size()));
  Data out(4 + bound);
  const uint32_t n = static_cast<uint32_t>(text.size());
  out[0] = static_cast<uint8_t>(n >> 24);
  out[1] = static_cast<uint8_t>(n >> 16);
  out[2] = static_cast<uint8_t>(n >> 8);
  out[3] = static_cast<uint8_t>(n);
  compress(out.data() + 4, &bound, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
  out.resize(4 + bound);
  return out;
}

class TencentStatsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = TencentStatsService::Start(td.devicePtr());
    ASSERT_TRUE(started.ok()) << started.error().localizedDescription();
    stats = *started;
    loader = platform::CurlURLLoader::Create();
  }
  // Content-Encoding tells the service how the body is coded. Accept-Encoding asks for an
  // enciphered answer.
  platform::Result<platform::URLLoadResult> post(const Data& body, const std::string& coding) {
    platform::URLRequest request{.url = "http://" + stats->host() + TencentStatsService::kPath, .method = "POST"};
    request.headers.set("Content-Encoding", coding);
    request.headers.set("Accept-Encoding", "rc4");
    request.body = body;
    return LoadAndWait(*loader, std::move(request));
  }

  platform::TestDevice td;
  std::shared_ptr<TencentStatsService> stats;
  std::shared_ptr<platform::URLLoader> loader;
};

// RC4 under a single key both enciphers and deciphers, so running it over the reply recovers the
// configuration text.
TEST_F(TencentStatsServiceTest, ReadsBothFormsKeepsTheEventsAndAnswersEnciphered) {
  const std::string small = "[{\"et\":1000,\"ei\":\"it's\"}]";
  const std::string big = "[{\"et\":1000,\"ei\":\"" + std::string(400, 'x') + "\"},{\"et\":2}]";
  auto first = post(platform::RC4(Key(), Data(small.begin(), small.end())), "rc4");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->response.statusCode, 200);
  EXPECT_EQ(first->response.headers.get("Content-Encoding"), "rc4");
  const Data answer = platform::RC4(Key(), first->body);
  EXPECT_EQ(std::string(answer.begin(), answer.end()), TencentStatsService::kConfiguration);

  auto second = post(platform::RC4(Key(), Compressed(big)), "rc4,gzip");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->response.statusCode, 200);
  const auto events = stats->events();
  // One event from the first batch and two from the second, kept in order of arrival.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["ei"], platform::Value("it's"));
  EXPECT_EQ(events[2]["et"], platform::Value(2));
  const auto uploads = stats->uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_FALSE(uploads[0].compressed);
  EXPECT_TRUE(uploads[1].compressed);
  EXPECT_EQ(uploads[1].batchText, big);
  // Each accepted upload logs one "peer" event on the device.
  EXPECT_EQ(td.events("peer").size(), 2u);
}

// Each body is one step from readable, and each is answered with 400.
TEST_F(TencentStatsServiceTest, RefusesBodiesItCannotRead) {
  const std::string json = "[{\"et\":2}]";
  struct Case {
    Data body;
    std::string coding;
  } cases[] = {
      {Data(json.begin(), json.end()), ""},                                   // not enciphered
      {platform::RC4(Key(), Data{'{', '}'}), "rc4"},                          // not an array
      {platform::RC4(Key(), Data{0, 0}), "rc4,gzip"},                         // no length
      {platform::RC4(Key(), Data{0xff, 0xff, 0xff, 0xff, 1, 2}), "rc4,gzip"},  // a length past reason
      {platform::RC4(Key(), Data{0, 0, 0, 9, 0x78, 0x9c, 1}), "rc4,gzip"},     // a stream cut short
  };
  for (const auto& c : cases) {
    auto r = post(c.body, c.coding);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->response.statusCode, 400) << c.coding;
  }
  // Refused uploads are still recorded, marked as refusals, but none of their events are kept.
  EXPECT_TRUE(stats->events().empty());
  for (const auto& u : stats->uploads()) EXPECT_TRUE(u.refusal);
}

// The same enciphered body is posted every time, so what the service saves can be compared byte
// for byte with what was sent.
TEST_F(TencentStatsServiceTest, FailsAndAnswersOddlyWhenTold) {
  const std::string json = "[{\"et\":2}]";
  const Data body = platform::RC4(Key(), Data(json.begin(), json.end()));
  std::ostringstream out;
  // "fail 2" fails the next two posts with 503, and the third goes through.
  ASSERT_TRUE(stats->runCommand({"fail", "2"}, out).ok());
  EXPECT_EQ(post(body, "rc4")->response.statusCode, 503);
  EXPECT_EQ(post(body, "rc4")->response.statusCode, 503);
  EXPECT_EQ(post(body, "rc4")->response.statusCode, 200);
  ASSERT_TRUE(stats->runCommand({"answer", "plain"}, out).ok());
  auto plain = post(body, "rc4");
  EXPECT_FALSE(plain->response.headers.get("Content-Encoding"));
  EXPECT_EQ(std::string(plain->body.begin(), plain->body.end()), TencentStatsService::kConfiguration);
  ASSERT_TRUE(stats->runCommand({"answer", "empty"}, out).ok());
  EXPECT_TRUE(post(body, "rc4")->body.empty());
  // Three posts returned 200 and each batch holds one event. The two 503s count as uploads, which
  // makes five in the summary.
  EXPECT_EQ(stats->events().size(), 3u) << "the failed ones were not kept";
  EXPECT_FALSE(stats->runCommand({"fail", "maybe"}, out).ok());
  EXPECT_FALSE(stats->runCommand({"answer", "html"}, out).ok());

  ASSERT_TRUE(stats->runCommand({"show"}, out).ok());
  EXPECT_NE(out.str().find("5 uploads, 3 events kept"), std::string::npos) << out.str();
  const auto folder = td.device().directory() / "saved";
  ASSERT_TRUE(stats->runCommand({"save", folder.string()}, out).ok());
  // Saved files are numbered from 001 in order of arrival, and each .bin holds the body exactly as
  // received, still enciphered.
  std::ifstream saved(folder / "upload-003.bin", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Data(bytes.begin(), bytes.end()), body);
  EXPECT_TRUE(std::filesystem::exists(folder / "upload-005.json"));
}

// The service's host is routed on the device only while the service lives. Releasing the test's
// pointer is expected to remove the route at once.
TEST_F(TencentStatsServiceTest, EndingItTakesTheRouteOffTheDevice) {
  auto routes = platform::HostRoutes::ofDevice(td.device());
  const std::string url = "http://" + stats->host() + "/qqconnectutil/sdk";
  ASSERT_TRUE(routes->routeFor(url));
  stats.reset();
  EXPECT_FALSE(routes->routeFor(url));
}

}  // namespace
}  // namespace orvik::peers
