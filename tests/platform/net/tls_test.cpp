// TLS: an untrusted certificate fails as a phone reports it, and the same
// server passes once its certificate is the trusted authority, which shows
// the failure really came from verification.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device/test_device.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/loopback_server.h"
#include "platform/net/self_signed_certificate.h"
#include "platform/net/url_cache.h"
#include "tests/platform/net/net_test_support.h"

namespace platform {
namespace {

using testing::BodyText;
using testing::ErrorCode;
using testing::LoadAndWait;

TEST(CurlURLLoaderTLS, UnknownCertificateIsRefusedAndATrustedOneAccepted) {
  TestDevice td;
  auto cert = td.device().directory() / "cert.pem";
  auto key = td.device().directory() / "key.pem";
  ASSERT_TRUE(WriteSelfSignedCertificate(cert, key).ok());

  LoopbackServer server({.tlsCertFile = cert.string(), .tlsKeyFile = key.string()});
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  ASSERT_TRUE(server.start().ok());
  ASSERT_EQ(server.baseURL().substr(0, 8), "https://");
  const std::string url = server.baseURL() + "/";

  URLLoaderOptions isolated{.cookies = std::make_shared<CookieStorage>(),
                            .cache = std::make_shared<URLCache>()};
  {
    auto untrusting = CurlURLLoader::Create(isolated);
    auto got = LoadAndWait(*untrusting, {.url = url});
    EXPECT_EQ(ErrorCode(got), kURLErrorServerCertificateUntrusted);
  }
  {
    auto trusting = CurlURLLoader::Create(isolated, {.caFile = cert.string()});
    EXPECT_EQ(BodyText(LoadAndWait(*trusting, {.url = url})), "secure");
  }
  server.stop();
}

TEST(LoopbackServerTLS, MissingCertificateFailsToStart) {
  LoopbackServer server({.tlsCertFile = "/nonexistent/cert.pem", .tlsKeyFile = "/nonexistent/key.pem"});
  Status started = server.start();
  EXPECT_FALSE(started.ok());
  EXPECT_FALSE(server.isRunning());
}

}  // namespace
}  // namespace platform
