// The Tencent stand-ins are reached by the real host names through the
// device's routes, over TLS the device verifies, and refuse what would end up
// unescaped in a page or a link back to an app.
#include "tools/peers/tencent_web_services.h"

#include <gtest/gtest.h>

#include "platform/device/test_device.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/host_routes.h"
#include "platform/net/url_cache.h"
#include "tests/platform/net/net_test_support.h"

namespace orvik::peers {
namespace {

using platform::testing::BodyText;
using platform::testing::LoadAndWait;

class TencentWebServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = TencentWebServices::Start(td.devicePtr());
    // A failed start stops the test here and prints the platform error's description, since every
    // later step depends on the routes being in place.
    ASSERT_TRUE(started.ok()) << started.error().localizedDescription();
    services = *started;
    loader = platform::CurlURLLoader::Create({.cookies = std::make_shared<platform::CookieStorage>(),
                                              .cache = std::make_shared<platform::URLCache>()});
  }
  // Loads one URL and blocks until the result arrives; the Result is returned unchecked so tests
  // can inspect both transport failures and HTTP statuses.
  platform::Result<platform::URLLoadResult> get(const std::string& url) {
    return LoadAndWait(*loader, {.url = url});
  }

  platform::TestDevice td;
  std::shared_ptr<TencentWebServices> services;
  std::shared_ptr<platform::URLLoader> loader;
};

TEST_F(TencentWebServicesTest, TheBridgesEndpointsAnswerByTheirRealNames) {
  EXPECT_EQ(BodyText(get("http://cgi.connect.qq.com/qqconnectopen/openapi/policy_conf"
                         "?client_id=222222&sdkv=1.3&sdkp=i")),
            "{\"ret\":0,\"Common_ta_enable\":1,\"Common_frequency\":24,\"Common_SSO\":1}");
  EXPECT_EQ(BodyText(get("http://webpresence.qq.com/getonline?Type=1&10001:10002:")),
            "online[0]=0;online[1]=0;");
  // With no numbers after the Type field, the presence endpoint answers an empty body rather than
  // an empty list entry.
  EXPECT_EQ(BodyText(get("http://webpresence.qq.com/getonline?Type=1&")), "");

  auto login = BodyText(get("https://openmobile.qq.com/oauth2.0/m_authorize?response_type=token"
                            "&client_id=222222&redirect_uri=auth%3A%2F%2Fwww.qq.com&scope=all"));
  // The redirect address is sent percent-encoded and must come back decoded in the Allow link,
  // with ampersands inside the attribute escaped as &amp;.
  EXPECT_NE(login.find("href=\"auth://www.qq.com?#access_token="), std::string::npos) << login;
  EXPECT_NE(login.find("&amp;expires_in=7776000\""), std::string::npos) << login;
  EXPECT_NE(login.find("href=\"tencent222222://cancel\""), std::string::npos) << login;

  auto share = BodyText(get("https://openmobile.qq.com/api/check?appId=222222&page=shareindex.html"
                            "&title=%3Cb%3E%E7%A4%BE&targeturl=http%3A%2F%2Fx%2F"));
  // The title's markup is escaped while its UTF-8 character passes through unchanged.
  EXPECT_NE(share.find("<h1>&lt;b&gt;社</h1>"), std::string::npos) << share;
  EXPECT_NE(share.find("tencent222222://qzs.qq.com/open/mobile/sendstory/sdk_result.html"
                       "?#action=shareToQQ&amp;result=complete&amp;response=%7B%22ret%22%3A0"),
            std::string::npos)
      << share;

  // The log records method, host and path without the query, in arrival order: the first load here
  // is the policy request and the last is the share page.
  EXPECT_EQ(services->requests().front(), "GET cgi.connect.qq.com /qqconnectopen/openapi/policy_conf");
  EXPECT_EQ(services->requests().back(), "GET openmobile.qq.com /api/check");
}

TEST_F(TencentWebServicesTest, RequestsThatWouldForgeALinkBackAreRefused) {
  // Each address would put a scheme-like value, a script address or an empty field into a link, so
  // each must get 400 and a page with no href at all.
  for (const char* url : {
           "https://openmobile.qq.com/oauth2.0/m_authorize?response_type=token&client_id=1%3A%2F%2Fx"
           "&redirect_uri=auth%3A%2F%2Fwww.qq.com",
           "https://openmobile.qq.com/oauth2.0/m_authorize?response_type=token&client_id=222222"
           "&redirect_uri=javascript%3Aalert(1)",
           "https://openmobile.qq.com/api/check2?appId=&title=t&targeturl=http%3A%2F%2Fx%2F",
           "https://openmobile.qq.com/api/check?appId=222222&title=&targeturl=http%3A%2F%2Fx%2F",
       }) {
    auto r = get(url);
    ASSERT_TRUE(r.ok()) << url;
    EXPECT_EQ(r->response.statusCode, 400) << url;
    EXPECT_EQ(BodyText(r).find("href="), std::string::npos) << url;
  }
}

TEST_F(TencentWebServicesTest, EndingTheServicesTakesTheirRoutesOffTheDevice) {
  auto routes = platform::HostRoutes::ofDevice(td.device());
  ASSERT_TRUE(routes->routeFor("https://openmobile.qq.com/api/check"));
  ASSERT_TRUE(routes->routeFor("http://cgi.connect.qq.com/"));
  // Dropping the fixture's handle ends the services; afterwards the route lookups must fail for
  // every host, including one not checked before.
  services.reset();
  EXPECT_FALSE(routes->routeFor("https://openmobile.qq.com/api/check"));
  EXPECT_FALSE(routes->routeFor("http://webpresence.qq.com/getonline"));
}

}  // namespace
}  // namespace orvik::peers
