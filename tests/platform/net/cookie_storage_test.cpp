#include "platform/net/cookie_storage.h"

#include <gtest/gtest.h>

#include "platform/device/test_device.h"

namespace platform {
namespace {

constexpr double kNow = ManualClock::kDefaultStart;  // 2026-01-01

TEST(ParseSetCookie, ReadsAttributesAsRFC6265Says) {
  auto c = CookieStorage::ParseSetCookie(
      "sid = abc123 ; Path=/app; Domain=.Example.COM; Secure; HttpOnly; Max-Age=60",
      "https://www.example.com/login", kNow);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "sid");
  EXPECT_EQ(c->value, "abc123");
  EXPECT_EQ(c->domain, "example.com");
  EXPECT_FALSE(c->hostOnly);
  EXPECT_EQ(c->path, "/app");
  EXPECT_TRUE(c->secure);
  EXPECT_TRUE(c->httpOnly);
  EXPECT_EQ(c->expires, kNow + 60);
}

TEST(ParseSetCookie, DefaultsAndRefusals) {
  struct Case {
    const char* text;
    const char* url;
    bool accepted;
    std::string path = "";
    std::optional<double> expires = std::nullopt;
  };
  const Case cases[] = {
      // Default path is the request path's directory.
      {"a=1", "http://h.com/dir/page.html", true, "/dir"},
      {"a=1", "http://h.com/page", true, "/"},
      {"a=1; Path=relative", "http://h.com/dir/x", true, "/dir"},
      // Max-Age wins over Expires; Expires is read as an HTTP date.
      {"a=1; Expires=Thu, 01 Jan 2026 01:00:00 GMT", "http://h.com/", true, "/", kNow + 3600},
      {"a=1; Expires=Thu, 01 Jan 2026 01:00:00 GMT; Max-Age=10", "http://h.com/", true, "/",
       kNow + 10},
      {"a=1; Max-Age=0", "http://h.com/", true, "/", kNow - 1},
      {"a=1; Max-Age=soon", "http://h.com/", true, "/"},
      // Not cookies, or not this host's to set.
      {"novalue", "http://h.com/", false},
      {"=v", "http://h.com/", false},
      {"a=1; Domain=other.com", "http://h.com/", false},
      {"a=1; Domain=com", "http://h.com/", false},
      {"a=1; Domain=b.h.com", "http://h.com/", false},
      {"a=1", "not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto cookie = CookieStorage::ParseSetCookie(c.text, c.url, kNow);
    ASSERT_EQ(cookie.has_value(), c.accepted);
    if (!cookie) continue;
    EXPECT_EQ(cookie->path, c.path);
    EXPECT_EQ(cookie->expires, c.expires);
  }
}

class CookieStorageTest : public ::testing::Test {
 protected:
  TestDevice td;
  CookieStorage jar;

  void store(const std::string& url, std::initializer_list<const char*> setCookies) {
    HTTPHeaders headers;
    for (const char* s : setCookies) headers.add("Set-Cookie", s);
    jar.storeCookiesFromResponse(url, headers);
  }
};

TEST_F(CookieStorageTest, MatchesDomainPathAndScheme) {
  store("http://www.example.com/shop/cart",
        {"host=1", "wide=2; Domain=example.com; Path=/", "deep=3; Path=/shop/cart",
         "safe=4; Secure; Path=/"});
  EXPECT_EQ(jar.cookieHeaderForURL("http://www.example.com/shop/cart/item"), "deep=3; host=1; wide=2");
  EXPECT_EQ(jar.cookieHeaderForURL("https://www.example.com/"), "wide=2; safe=4");
  // Host-only cookies stay with their host; domain cookies reach subdomains.
  EXPECT_EQ(jar.cookieHeaderForURL("http://m.example.com/shop/x"), "wide=2");
  EXPECT_EQ(jar.cookieHeaderForURL("http://example.com/"), "wide=2");
  EXPECT_FALSE(jar.cookieHeaderForURL("http://badexample.com/"));
  // "host" got the default path "/shop", and "/shopping" is not under it.
  EXPECT_EQ(jar.cookieHeaderForURL("http://www.example.com/shopping"), "wide=2");
  EXPECT_EQ(jar.cookieHeaderForURL("http://www.example.com/shop"), "host=1; wide=2");
}

TEST_F(CookieStorageTest, ReplacesByNameDomainPathAndForgetsExpired) {
  store("http://h.com/", {"a=1; Max-Age=100", "b=2"});
  store("http://h.com/", {"a=changed"});
  EXPECT_EQ(jar.cookieHeaderForURL("http://h.com/"), "a=changed; b=2");  // creation order kept
  store("http://h.com/", {"b=gone; Max-Age=0"});
  EXPECT_EQ(jar.cookieHeaderForURL("http://h.com/"), "a=changed");

  store("http://h.com/", {"t=1; Max-Age=10"});
  EXPECT_EQ(jar.cookies().size(), 2u);
  td.clock().advance(11);  // expiry runs on the device clock
  EXPECT_EQ(jar.cookieHeaderForURL("http://h.com/"), "a=changed");
  EXPECT_EQ(jar.cookies().size(), 1u);

  EXPECT_TRUE(jar.deleteCookie("a", "H.com", "/"));
  EXPECT_TRUE(jar.cookies().empty());
}

}  // namespace
}  // namespace platform
