// The scripted loader other layers test with: rules, recording, device-time
// delays, and the loader behaviour it shares with the real one.
#include "platform/net/scripted_url_loader.h"

#include <gtest/gtest.h>

#include "platform/device/test_device.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/url_cache.h"
#include "platform/runtime/run_loop.h"
#include "tests/platform/net/net_test_support.h"

namespace platform {
namespace {

using testing::BodyText;
using testing::ErrorCode;
using testing::LoadAndWait;
using testing::Recorder;

// td_ is declared before loader_, so it is constructed first and destroyed last; the delay tests
// move time forward on its clock. The loader gets its own cookie storage and cache, so cookies set
// in one test do not leak into another.
class ScriptedURLLoaderTest : public ::testing::Test {
 protected:
  // Starts a load whose outcome lands on the main loop, as callers do it.
  void startOnMain(URLRequest request) {
    loader_->load(std::move(request), [this](Result<URLLoadResult> result) {
      // outcome_ is only written by work run on the main loop, so a test sees it change only while
      // it runs that loop; advancing the device clock alone leaves it empty.
      RunLoop::main().post([this, result = std::move(result)] { outcome_ = result; });
    });
  }

  TestDevice td_;
  std::shared_ptr<ScriptedURLLoader> loader_ = ScriptedURLLoader::Create(
      {.cookies = std::make_shared<CookieStorage>(), .cache = std::make_shared<URLCache>()});
  std::optional<Result<URLLoadResult>> outcome_;
};

// Rule methods match without regard to case, "*" matches any method, and a rule's URL matches as a
// prefix, which is why the POST to /1/classes/Post takes the first rule.
TEST_F(ScriptedURLLoaderTest, FirstMatchingRuleAnswersAndRequestsAreRecorded) {
  loader_->on("POST", "https://api.example.com/1/classes", ScriptedAnswer::JSON(201, R"({"objectId":"a"})"));
  loader_->on("*", "https://api.example.com/", ScriptedAnswer::Text(200, "any"));
  loader_->on("get", "https://api.example.com/once", ScriptedAnswer::Text(200, "first"), /*once=*/true);

  auto created = LoadAndWait(*loader_, {.url = "https://api.example.com/1/classes/Post",
                                        .method = "POST",
                                        .headers = {{"X-Key", "k"}},
                                        .body = DataFromString("{}")});
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->response.statusCode, 201);
  // The JSON answer sets the Content-Type, from which the media type is read.
  EXPECT_EQ(created->response.mimeType(), "application/json");
  EXPECT_EQ(BodyText(created), R"({"objectId":"a"})");
  // The earlier, wider rule wins over the later one-shot rule.
  EXPECT_EQ(BodyText(LoadAndWait(*loader_, {.url = "https://api.example.com/once"})), "any");

  // The load that took the one-shot rule's URL is recorded like any other, giving two requests;
  // header lookup ignores case and lastRequest matches by URL prefix.
  auto sent = loader_->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("x-key"), "k");
  EXPECT_EQ(StringFromData(sent[0].body), "{}");
  EXPECT_EQ(loader_->lastRequest("https://api.example.com/1")->url, "https://api.example.com/1/classes/Post");
  EXPECT_FALSE(loader_->lastRequest("http://other/"));
  loader_->clearRequests();
  EXPECT_TRUE(loader_->requests().empty());
}

TEST_F(ScriptedURLLoaderTest, OnceRulesAreUsedUpAndUnmatchedRequestsCannotConnect) {
  // Two rules match the same URL: the one-shot 503 answers first and is then used up, leaving the
  // second rule, whose answer is built from the request.
  loader_->on("GET", "http://h/", ScriptedAnswer::Text(503, "busy"), /*once=*/true);
  loader_->on("GET", "http://h/", [](const URLRequest& r) { return ScriptedAnswer::Text(200, "echo " + r.url); });
  EXPECT_EQ(LoadAndWait(*loader_, {.url = "http://h/x"})->response.statusCode, 503);
  EXPECT_EQ(BodyText(LoadAndWait(*loader_, {.url = "http://h/x"})), "echo http://h/x");

  // A URL that no rule matches fails as if the host refused the connection, until a fallback
  // supplies another answer.
  auto unmatched = LoadAndWait(*loader_, {.url = "http://elsewhere/"});
  EXPECT_EQ(ErrorCode(unmatched), kURLErrorCannotConnectToHost);
  loader_->setFallback([](const URLRequest&) { return ScriptedAnswer::Failure(kURLErrorCannotFindHost); });
  EXPECT_EQ(ErrorCode(LoadAndWait(*loader_, {.url = "http://elsewhere/"})), kURLErrorCannotFindHost);
}

TEST_F(ScriptedURLLoaderTest, RedirectsAndCookiesBehaveAsWithTheRealLoader) {
  ScriptedAnswer login;
  login.status = 302;
  login.headers = {{"Location", "/home"}, {"Set-Cookie", "sid=1; Path=/"}};
  loader_->on("POST", "http://site/login", login);
  loader_->on("GET", "http://site/home", ScriptedAnswer::Text(200, "home"));

  // The relative Location is resolved against the login URL, and the final response reports the
  // URL it came from.
  auto got = LoadAndWait(*loader_, {.url = "http://site/login", .method = "POST", .body = DataFromString("u=1")});
  EXPECT_EQ(BodyText(got), "home");
  EXPECT_EQ(got->response.url, "http://site/home");
  auto sent = loader_->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].method, "GET");  // 302 after POST
  EXPECT_TRUE(sent[1].body.empty());
  // The cookie came from the Set-Cookie header of the redirect response itself.
  EXPECT_EQ(sent[1].header("Cookie"), "sid=1");
}

TEST_F(ScriptedURLLoaderTest, CredentialsStayWithTheirOriginAndHTTPSNeverTurnsPlain) {
  struct Case {
    const char* from;
    const char* to;
    bool crossOrigin;
    int64_t code;  // 0: followed
  };
  // A redirect counts as cross-origin whenever the scheme, host or port changes, including an
  // upgrade from http to https; going from https to plain http fails before the second request is
  // sent.
  const Case cases[] = {
      {"http://site/a", "/b", false, 0},
      {"http://site/a", "http://other/b", true, 0},
      {"http://site/a", "http://site:8080/b", true, 0},
      {"http://site/a", "https://site/b", true, 0},
      {"https://site/a", "https://site/b", false, 0},
      {"https://site/a", "http://site/b", false, kURLErrorAppTransportSecurityRequiresSecureConnection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    // Rules and recorded requests are reset for each case, so the counts below only see this
    // case's redirect.
    loader_->clearRules();
    loader_->clearRequests();
    ScriptedAnswer moved;
    moved.status = 302;
    moved.headers = {{"Location", c.to}};
    loader_->on("GET", c.from, moved, /*once=*/true);
    // An empty URL prefix matches every URL, so whatever the redirect leads to answers "arrived".
    loader_->on("GET", "", ScriptedAnswer::Text(200, "arrived"));
    auto got = LoadAndWait(*loader_, {.url = c.from,
                                      .headers = {{"Authorization", "Basic c2VjcmV0"},
                                                  {"Proxy-Authorization", "Basic cHJveHk="},
                                                  {"X-Sign", "s1gn"},
                                                  {"X-App-Id", "app"},
                                                  {"X-Plain", "kept"}},
                                      .originBoundHeaders = {"x-sign", "X-App-Id"}});
    auto sent = loader_->requests();
    if (c.code != 0) {
      EXPECT_EQ(ErrorCode(got), c.code);
      EXPECT_EQ(sent.size(), 1u) << "the plain URL is never asked";
      continue;
    }
    EXPECT_EQ(BodyText(got), "arrived");
    ASSERT_EQ(sent.size(), 2u);
    const URLRequest& next = sent[1];
    EXPECT_EQ(next.header("X-Plain"), "kept");
    for (const char* secret : {"Authorization", "Proxy-Authorization", "X-Sign", "X-App-Id"}) {
      EXPECT_EQ(next.headers.contains(secret), !c.crossOrigin) << secret;
    }
  }
}

TEST_F(ScriptedURLLoaderTest, DelaysRunOnTheDeviceClock) {
  ScriptedAnswer slow = ScriptedAnswer::Text(200, "slow");
  slow.delay = 5;
  loader_->on("GET", "http://h/", slow);
  startOnMain({.url = "http://h/slow"});
  // At 4.9 of the 5 seconds nothing has arrived yet.
  td_.advance(4.9);
  EXPECT_FALSE(outcome_);
  // The one-second allowance covers the last 0.1 s, and the clock ends at exactly 5 s, so running
  // the loop moves time to the answer's due time and no further.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome_.has_value(); }, 1.0));
  EXPECT_EQ(BodyText(*outcome_), "slow");
  EXPECT_NEAR(td_.clock().now() - ManualClock::kDefaultStart, 5.0, 1e-6);
}

TEST_F(ScriptedURLLoaderTest, ADelayBeyondTheTimeOutTimesOutAtTheTimeOut) {
  ScriptedAnswer slow = ScriptedAnswer::Text(200, "slow");
  slow.delay = 30;
  loader_->on("GET", "http://h/", slow);
  startOnMain({.url = "http://h/", .timeoutInterval = 2});
  // With a 30-second delay and a 2-second time-out, the load fails at 2 s; the 60-second allowance
  // is larger than both, so the time-out is what ends the wait.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome_.has_value(); }, 60.0));
  EXPECT_EQ(ErrorCode(*outcome_), kURLErrorTimedOut);
  EXPECT_NEAR(td_.clock().now() - ManualClock::kDefaultStart, 2.0, 1e-6);
}

TEST_F(ScriptedURLLoaderTest, CancelDuringADelayCompletesOnceAndNothingArrivesLater) {
  ScriptedAnswer slow = ScriptedAnswer::Text(200, "slow");
  slow.delay = 5;
  loader_->on("GET", "http://h/", slow);
  Recorder rec;
  auto handle = loader_->start({.url = "http://h/"}, rec.callbacks());
  // Cancelling before the delay has passed gives exactly one completion, with the cancellation
  // code, and no response or data.
  handle->cancel();
  ASSERT_TRUE(rec.waitComplete());
  // Moving past the 5-second delay and draining the loader shows that the abandoned answer never
  // arrives, and that no main-loop work is left behind.
  td_.advance(10);
  loader_->drain();
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"complete -999"}));
  EXPECT_EQ(RunLoop::main().outstandingWork(), 0);
}

TEST_F(ScriptedURLLoaderTest, NetworkOffFailsWithoutSendingAndTraces) {
  loader_->on("GET", "http://h/", ScriptedAnswer::Text(200, "x"));
  ASSERT_TRUE(td_.device().setNetworkState(NetworkState::kOff).ok());
  // Clearing the events first means the single http event counted below belongs to this load.
  td_.clearEvents();
  EXPECT_EQ(ErrorCode(LoadAndWait(*loader_, {.url = "http://h/?token=abc"})), kURLErrorNotConnectedToInternet);
  EXPECT_TRUE(loader_->requests().empty());
  auto events = td_.events("http");
  ASSERT_EQ(events.size(), 1u);
  // The traced URL has its token redacted, as RedactURLForTrace does.
  EXPECT_EQ(events[0].fields.get("url"), Value("http://h/?token=<redacted>"));
  EXPECT_EQ(events[0].fields.get("error"), Value(kURLErrorNotConnectedToInternet));
}

TEST_F(ScriptedURLLoaderTest, SharedLoaderCanBeReplacedAndRestored) {
  URLLoader::setShared(loader_);
  EXPECT_EQ(URLLoader::shared(), loader_);
  // Passing nullptr restores a default shared loader, which is a curl-based loader and not the
  // scripted one.
  URLLoader::setShared(nullptr);
  auto fallback = URLLoader::shared();
  EXPECT_NE(fallback, loader_);
  EXPECT_NE(std::dynamic_pointer_cast<CurlURLLoader>(fallback), nullptr);
}

}  // namespace
}  // namespace platform
