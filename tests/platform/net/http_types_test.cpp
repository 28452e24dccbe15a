/*
 * Checks the plain value types of URL loading without any network: header lookup and editing,
 * request defaults, Content-Type parsing, the expected body length of a response, URL redaction
 * for traces, URL error construction and the size-bounded response cache. Each test builds values
 * directly and compares them with the results written out in its cases, so a table row is a
 * complete worked example of one rule.
 */
#include <gtest/gtest.h>

#include "platform/net/http_url_response.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_loader.h"
#include "platform/net/url_request.h"

namespace platform {
namespace {

TEST(HTTPHeaders, LookupAndReplaceIgnoreCaseAndKeepOrder) {
  // The three fields are given in wire order, which the index checks below rely on.
  HTTPHeaders h{{"Content-Type", "text/plain"}, {"X-One", "1"}, {"Accept", "*/*"}};
  EXPECT_EQ(h.get("content-type"), "text/plain");
  EXPECT_FALSE(h.get("Missing").has_value());

  // The name is matched without regard to case, yet the field keeps its first spelling and place,
  // and the count stays 3.
  h.set("CONTENT-TYPE", "application/json");
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h.fields()[0], (HTTPHeaders::Field{"Content-Type", "application/json"}));

  // add appends a second field rather than replacing, so get joins both values with ", " while all
  // returns them separately.
  h.add("x-one", "2");
  EXPECT_EQ(h.get("X-ONE"), "1, 2");
  EXPECT_EQ(h.all("x-One"), (std::vector<std::string>{"1", "2"}));
  // A second field keeps the first one's spelling for the wire.
  EXPECT_EQ(h.fields().back().first, "X-One");

  h.set("X-One", "3");  // collapses the duplicates at the first one's place
  EXPECT_EQ(h.all("X-One"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(h.fields()[1].first, "X-One");

  // remove reports whether anything was removed, so a second call on the same name returns false
  // and leaves the size at 2.
  EXPECT_TRUE(h.remove("accept"));
  EXPECT_FALSE(h.remove("accept"));
  EXPECT_EQ(h.size(), 2u);
}

TEST(URLRequest, DefaultsAreAPhonesDefaults) {
  URLRequest r{.url = "http://example.com/"};
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.timeoutInterval, 60.0);
  EXPECT_EQ(r.cachePolicy, URLRequestCachePolicy::kUseProtocolCachePolicy);
  EXPECT_TRUE(r.shouldHandleCookies);
}

TEST(ContentType, ParsesMediaTypeAndCharset) {
  struct Case {
    const char* value;
    std::optional<std::string> mime, charset;
  };
  // Each row traces one rule: the media type and charset come out lower-cased, quotes and
  // surrounding spaces are dropped, a charset is found after other parameters, an empty charset
  // counts as none, and a value without a slash yields no media type.
  const Case cases[] = {
      {"text/html", "text/html", std::nullopt},
      {"Text/HTML; Charset=UTF-8", "text/html", "utf-8"},
      {"application/json;charset=\"GBK\"", "application/json", "gbk"},
      {"text/plain; format=flowed; charset=iso-8859-1", "text/plain", "iso-8859-1"},
      {"  text/css  ", "text/css", std::nullopt},
      {"garbage", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"text/html; charset=", "text/html", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ContentType t = ParseContentType(c.value);
    EXPECT_EQ(t.mimeType, c.mime);
    EXPECT_EQ(t.charset, c.charset);
  }
}

TEST(HTTPURLResponse, ExpectedContentLength) {
  struct Case {
    HTTPHeaders headers;
    int64_t expected;
  };
  // A missing, non-numeric or negative Content-Length gives -1, as does any encoding other than
  // identity.
  const Case cases[] = {
      {{{"Content-Length", "42"}}, 42},
      {{}, -1},
      {{{"Content-Length", "abc"}}, -1},
      {{{"Content-Length", "-5"}}, -1},
      {{{"Content-Length", "12"}, {"Content-Encoding", "gzip"}}, -1},  // decoded for the caller
      {{{"Content-Length", "12"}, {"Content-Encoding", "identity"}}, 12},
  };
  for (const auto& c : cases) {
    HTTPURLResponse r{.url = "http://x/", .statusCode = 200, .headers = c.headers};
    EXPECT_EQ(r.expectedContentLength(), c.expected);
  }
  // A response built with no headers has no media type.
  HTTPURLResponse none;
  EXPECT_FALSE(none.mimeType().has_value());
}

TEST(RedactURLForTrace, HidesCredentialsAndSecretParameters) {
  struct Case {
    const char* in;
    const char* out;
  };
  // User credentials are dropped from the authority; secret parameters keep their names but lose
  // their values, while parameters without values and other parameters are left as they are, in
  // the query and in the fragment alike.
  const Case cases[] = {
      {"http://example.com/a?b=1", "http://example.com/a?b=1"},
      {"https://user:pw@example.com/x", "https://example.com/x"},
      {"https://api.weibo.com/2/statuses?access_token=abc&count=5",
       "https://api.weibo.com/2/statuses?access_token=<redacted>&count=5"},
      {"http://h/p?appKey=k&sign=s#frag", "http://h/p?appKey=<redacted>&sign=<redacted>#frag"},
      {"http://h/p?flag&x=", "http://h/p?flag&x="},
      // Web authorisation answers put their tokens in the fragment.
      {"wb123://response#access_token=t&expires_in=5&code=c",
       "wb123://response#access_token=<redacted>&expires_in=5&code=<redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactURLForTrace(c.in), c.out);
}

TEST(MakeURLError, CarriesDomainMessageAndFailingURL) {
  // The error carries its domain and code, a readable message, and the failing URL under its own
  // userInfo key.
  Error e = MakeURLError(kURLErrorNotConnectedToInternet, "http://x/");
  EXPECT_TRUE(e.is(kURLErrorDomain, -1009));
  EXPECT_EQ(e.localizedDescription(), "The Internet connection appears to be offline.");
  EXPECT_EQ(e.userInfo().get(kURLErrorFailingURLStringErrorKey), Value("http://x/"));
}

// A 200 response with an empty header set and a body of bodySize bytes.
CachedURLResponse Entry(size_t bodySize) {
  return CachedURLResponse{HTTPURLResponse{.url = "u", .statusCode = 200, .headers = {}},
                           Data(bodySize, 'x'), 0};
}

TEST(URLCache, EvictsLeastRecentlyUsedAndDeclinesLargeEntries) {
  URLCache cache(1000);  // entries up to 100 bytes
  EXPECT_FALSE(cache.storeCachedResponse("big", Entry(200)));
  EXPECT_FALSE(cache.cachedResponse("big"));

  // Nine 90-byte bodies fill most of the capacity; reading k0 afterwards moves it ahead of k1 in
  // recency.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(cache.storeCachedResponse("k" + std::to_string(i), Entry(90)));
  ASSERT_TRUE(cache.cachedResponse("k0"));  // k0 is now the most recently used
  ASSERT_TRUE(cache.storeCachedResponse("k9", Entry(90)));
  // By the time k10 is stored, the total has gone past capacity, so the least recently used
  // entries go first: k1 is evicted, while k0 survives because it was read.
  ASSERT_TRUE(cache.storeCachedResponse("k10", Entry(90)));
  EXPECT_TRUE(cache.cachedResponse("k0"));
  EXPECT_FALSE(cache.cachedResponse("k1"));
  EXPECT_LE(cache.currentMemoryUsage(), cache.memoryCapacity());

  // Replacing an entry with one too large drops the old one too.
  EXPECT_FALSE(cache.storeCachedResponse("k0", Entry(500)));
  EXPECT_FALSE(cache.cachedResponse("k0"));
  // Emptying the cache brings the usage count back to zero, not just the entry count.
  cache.removeAllCachedResponses();
  EXPECT_EQ(cache.currentMemoryUsage(), 0u);
}

}  // namespace
}  // namespace platform
