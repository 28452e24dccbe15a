// The Weibo stand-ins are reached by the real host names through the
// device's routes, over TLS verified against their own authority, beside the
// Tencent ones: a page whose links go back to the redirect address with a
// token or an error, status endpoints that record what they received and
// refuse what Weibo would, and the switch that makes them answer an error.
#include "tools/peers/weibo_web_services.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/device/test_device.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/url_cache.h"
#include "tests/platform/net/net_test_support.h"
#include "tools/peers/tencent_web_services.h"

namespace orvik::peers {
namespace {

using platform::testing::BodyText;
using platform::testing::LoadAndWait;

// The authorize request the tests load: a mobile code-type request for one client id, with a
// percent-encoded callback address, a package name and a key hash, all of which the page records
// for each load.
constexpr const char* kAuthorize =
    "https://open.weibo.cn/oauth2/authorize?response_type=code&display=mobile&client_id=2045436852"
    "&redirect_uri=http%3A%2F%2Fcommunity.orvik.example%2Fweibo%2Fcallback&scope=all"
    "&packagename=com.orvik.community&key_hash=60e3c42ec0b14ef2a0a8ad4cee9dc2a8";

class WeiboWebServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both sets of stand-ins at once, each trusted through its own routes.
    auto tencent = TencentWebServices::Start(td.devicePtr());
    ASSERT_TRUE(tencent.ok());
    tencent_ = *tencent;
    auto started = WeiboWebServices::Start(td.devicePtr());
    ASSERT_TRUE(started.ok()) << started.error().localizedDescription();
    services = *started;
    cookies = std::make_shared<platform::CookieStorage>();
    loader = platform::CurlURLLoader::Create({.cookies = cookies,
                                              .cache = std::make_shared<platform::URLCache>()});
  }
  // Takes a full request, so posts with bodies and headers go through the same wait-for-result
  // helper as plain loads.
  platform::Result<platform::URLLoadResult> load(platform::URLRequest request) {
    return LoadAndWait(*loader, std::move(request));
  }
  // The token of the page's Allow link.
  std::string Token(const std::string& page) {
    const std::string mark = "#access_token=";
    const size_t at = page.find(mark);
    if (at == std::string::npos) return "";
    return page.substr(at + mark.size(), page.find('&', at) - at - mark.size());
  }
  // An empty content type leaves the header unset, which the update posts below rely on to send
  // their fields only in the address.
  platform::URLRequest Post(const std::string& url, const std::string& contentType,
                            const std::string& body) {
    platform::URLRequest r{.url = url, .method = "POST", .body = platform::DataFromString(body)};
    if (!contentType.empty()) r.setHeader("Content-Type", contentType);
    return r;
  }

  platform::TestDevice td;
  std::shared_ptr<TencentWebServices> tencent_;
  std::shared_ptr<WeiboWebServices> services;
  std::shared_ptr<platform::CookieStorage> cookies;
  std::shared_ptr<platform::URLLoader> loader;
};

TEST_F(WeiboWebServicesTest, ThePageLinksBackWithATokenOrAnErrorAndLogsTheBrowserIn) {
  auto page = BodyText(load({.url = kAuthorize}));
  EXPECT_NE(page.find("<title>微博 - 应用授权</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("href=\"http://community.orvik.example/weibo/callback#access_token=2.00"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("&amp;expires_in=157679999&amp;uid="), std::string::npos) << page;
  EXPECT_NE(page.find("href=\"http://community.orvik.example/weibo/callback?error_uri="),
            std::string::npos);
  EXPECT_NE(page.find("&amp;error=access_denied&amp;"), std::string::npos);
  EXPECT_NE(page.find("&amp;error_code=21330\""), std::string::npos);
  // The page itself issues the token, so one load leaves exactly one live token.
  EXPECT_EQ(services->liveTokens(), 1u);
  // The login cookie belongs to the whole of weibo.cn, so the next page is
  // opened logged in unless the jar was cleared.
  ASSERT_EQ(cookies->cookiesForURL("https://open.weibo.cn/").size(), 1u);
  // The second load's result is ignored; only what the services recorded about it matters.
  load({.url = kAuthorize});
  auto pages = services->authorizations();
  ASSERT_EQ(pages.size(), 2u);
  // The first load had no cookie yet, and the second sends the one the first page set.
  EXPECT_FALSE(pages[0].cookieSent);
  EXPECT_TRUE(pages[1].cookieSent);
  EXPECT_EQ(pages[0].clientId, "2045436852");
  EXPECT_EQ(pages[0].redirectURI, "http://community.orvik.example/weibo/callback");
  EXPECT_EQ(pages[0].packageName, "com.orvik.community");
  EXPECT_TRUE(pages[0].hasKeyHash);
  // Tencent's stand-ins still answer beside them.
  EXPECT_NE(BodyText(load({.url = "https://openmobile.qq.com/"})).find("腾讯网"), std::string::npos);
}

TEST_F(WeiboWebServicesTest, APageThatWouldForgeALinkBackIsRefused) {
  // Each request carries a client id that is not all digits, a script address, or an address that
  // would close the attribute and open markup; none of them may yield a link.
  for (const char* url : {
           "https://open.weibo.cn/oauth2/authorize?response_type=code&client_id=20x&redirect_uri=http%3A%2F%2Fa%2F",
           "https://open.weibo.cn/oauth2/authorize?response_type=code&client_id=2045436852"
           "&redirect_uri=javascript%3Aalert(1)",
           "https://open.weibo.cn/oauth2/authorize?response_type=code&client_id=2045436852"
           "&redirect_uri=http%3A%2F%2Fa%2F%22%3E%3Cb%3E",
       }) {
    auto r = load({.url = url});
    ASSERT_TRUE(r.ok()) << url;
    EXPECT_EQ(r->response.statusCode, 400) << url;
    EXPECT_EQ(BodyText(r).find("href="), std::string::npos) << url;
  }
  // Refused pages issue no token.
  EXPECT_EQ(services->liveTokens(), 0u);
}

TEST_F(WeiboWebServicesTest, StatusesAreRecordedWithTheirPictureAndRefusedAsWeiboWould) {
  // Every posting step below needs a token taken from the authorize page.
  const std::string token = Token(BodyText(load({.url = kAuthorize})));
  ASSERT_FALSE(token.empty());
  // Text only: the fields in the address.
  auto ok = load(Post("https://api.weibo.com/2/statuses/update.json?status=%E4%BD%A0%E5%A5%BD&access_token=" + token, "", "--x\r\n"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->response.statusCode, 200);
  EXPECT_NE(BodyText(ok).find("\"text\":\"你好\""), std::string::npos) << BodyText(ok);

  // With a picture: the fields and the file part in a multipart body.
  const std::string boundary = "B0undary";
  // Twelve bytes that begin with the PNG signature; the recorded post must report them as 12 bytes
  // of type png.
  const std::string png("\x89PNG\r\n\x1A\n0000", 12);
  // Status and token travel as form fields rather than in the address, followed by a file part
  // with a generic content type and binary transfer encoding.
  const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"status\"\r\n\r\nhi\r\n--" +
                           boundary + "\r\nContent-Disposition: form-data; name=\"access_token\"\r\n\r\n" + token +
                           "\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"file\"\r\n"
                           "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                           png + "\r\n--" + boundary + "--\r\n";
  auto up = load(Post("https://upload.api.weibo.com/2/statuses/upload.json",
                      "multipart/form-data; boundary=" + boundary, body));
  EXPECT_NE(BodyText(up).find("\"original_pic\":\"https://"), std::string::npos) << BodyText(up);

  // An unknown token is refused with 403 and its own error code.
  auto bad = load(Post("https://api.weibo.com/2/statuses/update.json?status=x&access_token=nope", "", ""));
  EXPECT_EQ(bad->response.statusCode, 403);
  EXPECT_NE(BodyText(bad).find("\"error_code\":21332"), std::string::npos);
  // A status of 281 characters is refused with its own error code.
  auto tooLong = load(Post("https://api.weibo.com/2/statuses/update.json?status=" + std::string(281, 'a') +
                           "&access_token=" + token, "", ""));
  EXPECT_NE(BodyText(tooLong).find("\"error_code\":20012"), std::string::npos);
  // A file part whose bytes are not an image is refused as unreadable; status and token come from
  // the address again.
  const std::string notImage = "--b\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"file\"\r\n\r\nabc\r\n--b--\r\n";
  auto unreadable = load(Post("https://upload.api.weibo.com/2/statuses/upload.json?status=x&access_token=" + token,
                              "multipart/form-data; boundary=b", notImage));
  EXPECT_NE(BodyText(unreadable).find("\"error_code\":20005"), std::string::npos) << BodyText(unreadable);

  std::ostringstream out;
  // From here the answer switch overrides normal handling in three steps. First a chosen error
  // code arrives with status 400. Then a non-JSON answer reaches the loader as 502. Finally a
  // dropped connection fails the load itself.
  ASSERT_TRUE(services->runCommand({"answer", "error", "20019"}, out).ok());
  auto refused = load(Post("https://api.weibo.com/2/statuses/update.json?status=x&access_token=" + token, "", ""));
  EXPECT_EQ(refused->response.statusCode, 400);
  EXPECT_NE(BodyText(refused).find("\"error_code\":20019"), std::string::npos);
  ASSERT_TRUE(services->runCommand({"answer", "not-json"}, out).ok());
  auto html = load(Post("https://api.weibo.com/2/statuses/update.json?status=x&access_token=" + token, "", ""));
  EXPECT_EQ(html->response.statusCode, 502);
  ASSERT_TRUE(services->runCommand({"answer", "drop"}, out).ok());
  auto dropped = load(Post("https://api.weibo.com/2/statuses/update.json?status=x&access_token=" + token, "", ""));
  EXPECT_FALSE(dropped.ok());
  // An unknown answer mode is refused by the command.
  EXPECT_FALSE(services->runCommand({"answer", "maybe"}, out).ok());

  auto posts = services->posts();
  // Eight posts were recorded, refused ones included, in this order: update, upload, bad token,
  // too long, not an image, forced error, not JSON, dropped.
  ASSERT_EQ(posts.size(), 8u);
  EXPECT_EQ(posts[0].endpoint, "update");
  EXPECT_EQ(posts[0].status, "你好");
  // A text-only update records no picture name.
  EXPECT_FALSE(posts[0].pictureName);
  EXPECT_EQ(posts[1].endpoint, "upload");
  EXPECT_TRUE(posts[1].multipart);
  EXPECT_EQ(posts[1].pictureName, "pic");
  EXPECT_EQ(posts[1].pictureFilename, "file");
  EXPECT_EQ(posts[1].pictureBytes, 12u);
  EXPECT_EQ(posts[1].pictureType, "png");
  // The description puts endpoint, status text, the file part's details, token validity and the
  // answer on one line.
  EXPECT_EQ(DescribePost(posts[1]),
            "upload \"hi\" with file part \"pic\" (filename \"file\", content/unknown, 12 bytes, png), "
            "token valid: answered 200 ok");
  // The third post, sent with a made-up token, is recorded as having an invalid token.
  EXPECT_FALSE(posts[2].tokenValid);
  EXPECT_EQ(posts[5].errorCode, 20019);
  EXPECT_EQ(posts[6].answer, "not-json");
  EXPECT_EQ(posts[7].answer, "drop");
}

TEST_F(WeiboWebServicesTest, LogOutRevokesTheTokenAndInvitationsNeedOne) {
  const std::string token = Token(BodyText(load({.url = kAuthorize})));
  // The invitation's data field is percent-encoded JSON holding a text; the answer names the uid
  // as receiver.
  auto invite = load(Post("https://m.api.weibo.com/2/messages/invite.json?uid=1234&data=%7B%22text%22%3A%22hi%22%7D&access_token=" + token, "", ""));
  EXPECT_NE(BodyText(invite).find("\"receiver_id\":1234"), std::string::npos) << BodyText(invite);
  ASSERT_EQ(services->invitations().size(), 1u);
  // Revoking answers its result as a string, not a JSON boolean.
  EXPECT_EQ(BodyText(load({.url = "https://api.weibo.com/oauth2/revokeoauth2?access_token=" + token})),
            "{\"result\":\"true\"}");
  EXPECT_EQ(services->liveTokens(), 0u);
  auto again = load({.url = "https://api.weibo.com/oauth2/revokeoauth2?access_token=" + token});
  // Revoking the same token again is refused with 403 because it is no longer live.
  EXPECT_EQ(again->response.statusCode, 403);
  // The logged revoke entry has no query, so it holds no token.
  EXPECT_EQ(services->requests().back(), "GET api.weibo.com /oauth2/revokeoauth2");
}

}  // namespace
}  // namespace orvik::peers
