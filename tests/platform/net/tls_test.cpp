// TLS: an untrusted certificate fails as a phone reports it, and the same
// server passes once its certificate is the trusted authority, which shows
// the failure really came from verification.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device/test_device.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/host_routes.h"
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

namespace platform {
namespace {

// A service host keeps its real name: the device's route sends the
// connection to loopback, and TLS is checked against the device's authority
// for that name.
TEST(HostRoutesTLS, RoutedHostIsReachedByNameAndVerified) {
  TestDevice td;
  auto cert = td.device().directory() / "tencent.pem";
  auto key = td.device().directory() / "tencent-key.pem";
  ASSERT_TRUE(WriteSelfSignedCertificate(cert, key, {"openmobile.qq.com"}).ok());
  EXPECT_FALSE(WriteSelfSignedCertificate(cert, key, {"bad host,DNS:evil"}).ok());
  LoopbackServer server({.tlsCertFile = cert.string(), .tlsKeyFile = key.string()});
  server.server().Get("/api/check", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("host " + req.get_header_value("Host"), "text/plain");
  });
  ASSERT_TRUE(server.start().ok());

  URLLoaderOptions isolated{.cookies = std::make_shared<CookieStorage>(),
                            .cache = std::make_shared<URLCache>()};
  auto loader = CurlURLLoader::Create(isolated);
  auto routes = HostRoutes::ofDevice(td.device());
  routes->addRoute("OpenMobile.qq.com", 443, server.port());
  // Routed, but the device does not trust the server's authority yet.
  EXPECT_EQ(ErrorCode(LoadAndWait(*loader, {.url = "https://openmobile.qq.com/api/check"})),
            kURLErrorServerCertificateUntrusted);
  routes->setTrustedCertificateAuthority(cert);
  EXPECT_EQ(BodyText(LoadAndWait(*loader, {.url = "https://openmobile.qq.com/api/check"})),
            "host openmobile.qq.com");
  // Another port of the same host is not routed.
  EXPECT_FALSE(routes->routeFor("https://openmobile.qq.com:8443/"));
  routes->removeRoute("openmobile.qq.com", 443);
  EXPECT_FALSE(routes->routeFor("https://openmobile.qq.com/api/check"));
  server.stop();
}

// Two sets of stand-ins with authorities of their own: each route trusts its
// own authority, the device-wide one stays for the routes without one, and
// neither server passes with the other's authority.
TEST(HostRoutesTLS, ARouteMayTrustAnAuthorityOfItsOwn) {
  TestDevice td;
  const auto dir = td.device().directory();
  ASSERT_TRUE(WriteSelfSignedCertificate(dir / "qq.pem", dir / "qq-key.pem", {"openmobile.qq.com"}).ok());
  ASSERT_TRUE(WriteSelfSignedCertificate(dir / "wb.pem", dir / "wb-key.pem", {"api.weibo.com"}).ok());
  LoopbackServer qq({.tlsCertFile = (dir / "qq.pem").string(), .tlsKeyFile = (dir / "qq-key.pem").string()});
  LoopbackServer wb({.tlsCertFile = (dir / "wb.pem").string(), .tlsKeyFile = (dir / "wb-key.pem").string()});
  for (auto* server : {&qq, &wb}) {
    server->server().Get("/", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("host " + req.get_header_value("Host"), "text/plain");
    });
    ASSERT_TRUE(server->start().ok());
  }
  URLLoaderOptions isolated{.cookies = std::make_shared<CookieStorage>(),
                            .cache = std::make_shared<URLCache>()};
  auto loader = CurlURLLoader::Create(isolated);
  auto routes = HostRoutes::ofDevice(td.device());
  routes->setTrustedCertificateAuthority(dir / "qq.pem");
  routes->addRoute("openmobile.qq.com", 443, qq.port());
  routes->addRoute("api.weibo.com", 443, wb.port(), dir / "wb.pem");
  EXPECT_EQ(BodyText(LoadAndWait(*loader, {.url = "https://openmobile.qq.com/"})),
            "host openmobile.qq.com");
  EXPECT_EQ(BodyText(LoadAndWait(*loader, {.url = "https://api.weibo.com/"})), "host api.weibo.com");
  EXPECT_EQ(routes->routeFor("https://api.weibo.com/")->trustedCAFile, dir / "wb.pem");
  // The Weibo route sent to the QQ server: its own authority does not vouch
  // for it.
  routes->addRoute("api.weibo.com", 443, qq.port(), dir / "wb.pem");
  EXPECT_EQ(ErrorCode(LoadAndWait(*loader, {.url = "https://api.weibo.com/"})),
            kURLErrorServerCertificateUntrusted);
  qq.stop();
  wb.stop();
}

}  // namespace
}  // namespace platform
