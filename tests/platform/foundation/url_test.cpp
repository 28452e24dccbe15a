#include "platform/foundation/url.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Opt = std::optional<std::string>;
constexpr std::nullopt_t kAbsent = std::nullopt;

TEST(URLTest, ParsesTheShapesTheBridgesUse) {
  struct Case {
    const char* text;
    Opt scheme, user, password, host;
    std::optional<int> port;
    std::string path;
    Opt query, fragment;
  };
  const Case cases[] = {
      {"weixin://app/wx123/sendreq/?",
       "weixin",
       kAbsent,
       kAbsent,
       "app",
       {},
       "/wx123/sendreq/",
       "",
       kAbsent},
      {"wb123://response?id=1&x=%E4%BD%A0",
       "wb123",
       kAbsent,
       kAbsent,
       "response",
       {},
       "",
       "id=1&x=%E4%BD%A0",
       kAbsent},
      {"mqqapi://share/to_fri?version=1&title=5Lit#top",
       "mqqapi",
       kAbsent,
       kAbsent,
       "share",
       {},
       "/to_fri",
       "version=1&title=5Lit",
       "top"},
      {"http://user:pa%20ss@Example.com:8080/a/b.html?q#", "http", "user", "pa%20ss", "Example.com",
       8080, "/a/b.html", "q", ""},
      {"http://[::1]:9000/x", "http", kAbsent, kAbsent, "::1", 9000, "/x", kAbsent, kAbsent},
      {"https://[2001:db8::7]/",
       "https",
       kAbsent,
       kAbsent,
       "2001:db8::7",
       {},
       "/",
       kAbsent,
       kAbsent},
      {"file:///tmp/a%20b.txt",
       "file",
       kAbsent,
       kAbsent,
       "",
       {},
       "/tmp/a%20b.txt",
       kAbsent,
       kAbsent},
      {"mailto:someone@example.com",
       "mailto",
       kAbsent,
       kAbsent,
       kAbsent,
       {},
       "someone@example.com",
       kAbsent,
       kAbsent},
      {"/relative/path?x=1",
       kAbsent,
       kAbsent,
       kAbsent,
       kAbsent,
       {},
       "/relative/path",
       "x=1",
       kAbsent},
      {"//cdn.example.com/lib.js",
       kAbsent,
       kAbsent,
       kAbsent,
       "cdn.example.com",
       {},
       "/lib.js",
       kAbsent,
       kAbsent},
      {"http://example.com:", "http", kAbsent, kAbsent, "example.com", {}, "", kAbsent, kAbsent},
      {"tencent123://qzapp/mqzone/0?generalpastboard=1",
       "tencent123",
       kAbsent,
       kAbsent,
       "qzapp",
       {},
       "/mqzone/0",
       "generalpastboard=1",
       kAbsent},
  };
  for (const auto& c : cases) {
    auto url = URL::Parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->user(), c.user) << c.text;
    EXPECT_EQ(url->password(), c.password) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->port(), c.port) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
    EXPECT_EQ(url->query(), c.query) << c.text;
    EXPECT_EQ(url->fragment(), c.fragment) << c.text;
  }
}

TEST(URLTest, RefusesTextThatIsNotAURL) {
  for (const char* bad : {"", " http://a", "http://a b", "http://a/\x01", "http://例子.com",
                          "1http://x", ":nothing", "http://a:99999", "http://a:8x", "http://[::1",
                          "http://[zz]/", "http://a]/", "http://a/100%", "http://a/%zz",
                          "http://a/{x}", "http://a/\"q\"", "http://a/|", "ht tp://x"}) {
    EXPECT_FALSE(URL::Parse(bad)) << bad;
  }
}

TEST(URLTest, DerivedParts) {
  auto wx = *URL::Parse("weixin://app/wx123/sendreq/?");
  EXPECT_EQ(wx.origin(), "weixin://app");
  EXPECT_EQ(wx.lastPathComponent(), "sendreq");
  EXPECT_EQ(wx.resourceSpecifier(), "//app/wx123/sendreq/?");
  EXPECT_EQ(URL::Parse("http://[::1]:9000/x")->origin(), "http://[::1]:9000");
  EXPECT_EQ(URL::Parse("mailto:a@b.c")->origin(), "");
  EXPECT_EQ(URL::Parse("file:///tmp/a%20b.txt")->lastPathComponent(), "a b.txt");
  EXPECT_EQ(URL::Parse("http://a/")->lastPathComponent(), "/");
  EXPECT_EQ(URL::Parse("http://a")->lastPathComponent(), "");
  EXPECT_EQ(URL::Parse("/x/%FF")->lastPathComponent(), "%FF") << "kept when it does not decode";
}

TEST(URLTest, ResolvesRFC3986Examples) {
  const auto base = *URL::Parse("http://a/b/c/d;p?q");
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // The abnormal examples.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [relative, expected] : cases) {
    auto r = URL::Resolve(base, relative);
    ASSERT_TRUE(r) << relative;
    EXPECT_EQ(r->absoluteString(), expected) << relative;
  }
  EXPECT_EQ(URL::Resolve(*URL::Parse("weixin://app/wx123/"), "sendreq/?x=1")->absoluteString(),
            "weixin://app/wx123/sendreq/?x=1");
  EXPECT_EQ(URL::Resolve(*URL::Parse("http://h:8080"), "p")->absoluteString(), "http://h:8080/p");
  EXPECT_FALSE(URL::Resolve(base, "a b"));
  EXPECT_FALSE(URL::Resolve(*URL::Parse("/no/scheme"), "g"));
}

TEST(URLTest, PercentEscaping) {
  EXPECT_EQ(PercentEscape("a b&c=d/中%", "&="), "a%20b%26c%3Dd/%E4%B8%AD%25");
  EXPECT_EQ(PercentEscapeAllowing("a+b/c~", kUnreservedCharacters), "a%2Bb%2Fc~");
  EXPECT_EQ(PercentEscapeAllowing("100% ok", "%ok0123456789"), "100%%20ok");
  std::string all;
  for (int c = 0; c < 128; ++c) all.push_back(static_cast<char>(c));
  all += "中文";
  EXPECT_EQ(PercentEscape(all, kURLIllegalCharacters),
            PercentEscapeAllowing(all, kURLLegalCharacters));
  // What the platform's legal-URL escaping gives: reserved characters pass.
  EXPECT_EQ(PercentEscape("q=a&b=c+d/e:f?\"<>{}|", kURLIllegalCharacters),
            "q=a&b=c+d/e:f?%22%3C%3E%7B%7D%7C");
}

TEST(URLTest, PercentDecoding) {
  EXPECT_EQ(PercentDecode("%E4%BD%A0%e5%a5%bd+x"), "你好+x");
  EXPECT_EQ(FormDecode("a+b%2B"), "a b+");
  EXPECT_EQ(PercentDecode(""), "");
  for (const char* bad : {"%", "%4", "%zz", "abc%", "%FF", "%C3", "%C3%28"}) {
    EXPECT_FALSE(PercentDecode(bad)) << bad;
  }
}

TEST(URLTest, SplitQueryKeepsOrderAndRawValues) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(SplitQuery("a=1&b=&c&&d=x=y&e=%E4%BD%A0&"),
            (Pairs{{"a", "1"}, {"b", ""}, {"c", ""}, {"d", "x=y"}, {"e", "%E4%BD%A0"}}));
  EXPECT_TRUE(SplitQuery("").empty());
  EXPECT_EQ(SplitQuery("=v"), (Pairs{{"", "v"}}));
}

TEST(URLTest, RedactsEveryURLInALogLine) {
  struct Case {
    const char* line;
    const char* logged;
  };
  const Case cases[] = {
      {"no URL here", "no URL here"},
      {"WeiboSDK handleOpenURL wb123://response?id=1&code=abc&access_token=xyz",
       "WeiboSDK handleOpenURL wb123://response?id=1&code=<redacted>&access_token=<redacted>"},
      {"two: http://a/x?sign=s1 and https://u:p@b/y?key=k2#f",
       "two: http://a/x?sign=<redacted> and https://b/y?key=<redacted>#f"},
      {"quoted \"http://h/p?token=t\" ends at the quote",
       "quoted \"http://h/p?token=<redacted>\" ends at the quote"},
      {"no scheme ://h/p?token=t stays", "no scheme ://h/p?token=t stays"},
      {"URL:weixin://app/wx1/?secret=s", "URL:weixin://app/wx1/?secret=<redacted>"},
      {"fragment wb1://r#access_token=t", "fragment wb1://r#access_token=<redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactURLsInText(c.line), c.logged) << c.line;
}

}  // namespace
}  // namespace platform
