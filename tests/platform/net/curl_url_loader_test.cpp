// The real loader against a loopback server: what goes on the wire, what
// comes back, and how every failure is reported.
#include "platform/net/curl_url_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include "platform/device/test_device.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/loopback_server.h"
#include "platform/net/url_cache.h"
#include "platform/runtime/run_loop.h"
#include "tests/platform/net/net_test_support.h"
#include "tests/platform/net/raw_loopback_server.h"

namespace platform {
namespace {

using testing::BodyText;
using testing::ErrorCode;
using testing::Gate;
using testing::LoadAndWait;
using testing::Recorder;

constexpr int kParallel = 6;

class CurlURLLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.server();
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Reply", "yes");
      res.set_content(req.method + "|" + req.body + "|" + req.get_header_value("X-Test") + "|" +
                          req.get_header_value("Cookie") + "|" + req.get_header_value("Content-Type"),
                      "text/plain; charset=utf-8");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n == 0 ? "/echo" : "/r/" + std::to_string(n - 1), 302);
    });
    for (int status : {301, 303, 307}) {
      s.Post("/moved/" + std::to_string(status), [status](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/echo", status);
      });
    }
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://example.com/file");
    });
    s.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=abc; Path=/");
      res.set_redirect("/echo");
    });
    s.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      arrived_.open();
      release_.wait();
      res.set_content("late", "text/plain");
    });
    s.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
      // Not a text type, so that the server does not compress (and buffer) it.
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        sink.write("first", 5);
        release_.wait();
        sink.write("second", 6);
        sink.done();
        return true;
      });
    });
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 5; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a slow peer
          sink.write("x", 1);
        }
        sink.done();
        return true;
      });
    });
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(slowMu_);
      maxActive_ = std::max(maxActive_, ++active_);
      slowCv_.notify_all();
      // Held until every expected request is in, so that serial loading
      // shows up as a maximum of one rather than as a hang.
      slowCv_.wait_for(lock, std::chrono::seconds(5), [&] { return maxActive_ >= kParallel; });
      --active_;
      res.set_content("ok", "text/plain");
    });
    s.Get("/counter", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.has_param("cc")) res.set_header("Cache-Control", req.get_param_value("cc"));
      res.set_content(std::to_string(++counter_), "text/plain");
    });
    s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++hits_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    ASSERT_TRUE(server_.start().ok());
    loader_ = CurlURLLoader::Create({.cookies = cookies_, .cache = cache_, .maxRedirects = 5});
  }

  void TearDown() override {
    release_.open();
    loader_.reset();  // closes kept-alive connections, so the server stops at once
    server_.stop();
  }

  std::string url(const std::string& path) const { return server_.baseURL() + path; }
  Result<URLLoadResult> get(const std::string& path, URLRequest request = {}) {
    request.url = url(path);
    return LoadAndWait(*loader_, std::move(request));
  }

  TestDevice td_;
  std::shared_ptr<CookieStorage> cookies_ = std::make_shared<CookieStorage>();
  std::shared_ptr<URLCache> cache_ = std::make_shared<URLCache>();
  LoopbackServer server_;
  std::shared_ptr<CurlURLLoader> loader_;
  std::atomic<int> hits_{0};
  std::atomic<int> counter_{0};
  Gate arrived_, release_;
  std::mutex slowMu_;
  std::condition_variable slowCv_;
  int active_ = 0, maxActive_ = 0;  // guarded by slowMu_
};

TEST_F(CurlURLLoaderTest, SendsMethodBodyAndHeadersAndReadsTheAnswer) {
  // Asked for no compression, so the announced length is the body's.
  auto got = get("/echo", {.headers = {{"X-Test", "hello"}, {"Accept-Encoding", "identity"}}});
  ASSERT_TRUE(got.ok()) << got.error().localizedDescription();
  EXPECT_EQ(BodyText(got), "GET||hello||");
  const HTTPURLResponse& r = got->response;
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.url, url("/echo"));
  EXPECT_EQ(r.headers.get("x-REPLY"), "yes");
  EXPECT_EQ(r.mimeType(), "text/plain");
  EXPECT_EQ(r.textEncodingName(), "utf-8");
  EXPECT_EQ(r.expectedContentLength(), static_cast<int64_t>(got->body.size()));

  auto posted = get("/echo", {.method = "POST",
                              .headers = {{"Content-Type", "application/json"}},
                              .body = DataFromString(R"({"a":1})")});
  EXPECT_EQ(BodyText(posted), R"(POST|{"a":1}|||application/json)");
  auto put = get("/echo", {.method = "PUT", .body = DataFromString("x")});
  EXPECT_EQ(BodyText(put).substr(0, 6), "PUT|x|");

  // An HTTP error status is an answer, not a failure.
  auto missing = get("/nowhere");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->response.statusCode, 404);
}

TEST_F(CurlURLLoaderTest, StreamsOnOneWorkerThreadInOrder) {
  Recorder rec;
  loader_->start({.url = url("/echo")}, rec.callbacks());
  ASSERT_TRUE(rec.waitComplete());
  auto events = rec.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.front(), "response 200");
  EXPECT_EQ(events.back(), "complete ok");
  auto ids = rec.threads();
  std::set<std::thread::id> threads(ids.begin(), ids.end());
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST_F(CurlURLLoaderTest, FollowsRedirectsAndReportsTheFinalURL) {
  auto got = get("/r/3");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->response.url, url("/echo"));
  EXPECT_EQ(BodyText(got), "GET||||");
}

TEST_F(CurlURLLoaderTest, RedirectsRewriteTheMethodAsAPhoneDoes) {
  struct Case {
    int status;
    std::string echoed;
  };
  const Case cases[] = {
      {301, "GET||||"},
      {303, "GET||||"},
      {307, "POST|body|||text/plain"},  // resent as it was
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto got = get("/moved/" + std::to_string(c.status),
                   {.method = "POST",
                    .headers = {{"Content-Type", "text/plain"}},
                    .body = DataFromString("body")});
    EXPECT_EQ(BodyText(got), c.echoed);
  }
}

TEST_F(CurlURLLoaderTest, BadRedirectsFail) {
  EXPECT_EQ(ErrorCode(get("/loop")), kURLErrorHTTPTooManyRedirects);
  auto ftp = get("/to-ftp");
  EXPECT_EQ(ErrorCode(ftp), kURLErrorUnsupportedURL);
}

TEST_F(CurlURLLoaderTest, CookiesSetOnARedirectAreSentOnTheNextHop) {
  // Without cookie handling nothing is kept or sent.
  EXPECT_EQ(BodyText(get("/login", {.shouldHandleCookies = false})), "GET||||");
  EXPECT_TRUE(cookies_->cookies().empty());

  EXPECT_EQ(BodyText(get("/login")), "GET|||sid=abc|");
  ASSERT_EQ(cookies_->cookies().size(), 1u);
  EXPECT_EQ(cookies_->cookies()[0].domain, "127.0.0.1");
  EXPECT_EQ(BodyText(get("/echo")), "GET|||sid=abc|");
  // A cookie the caller sets itself goes out instead of the stored ones.
  EXPECT_EQ(BodyText(get("/echo", {.headers = {{"Cookie", "mine=1"}}})), "GET|||mine=1|");
}

TEST_F(CurlURLLoaderTest, TimesOutWhenTheServerStaysSilent) {
  auto got = get("/hang", {.timeoutInterval = 0.3});
  ASSERT_EQ(ErrorCode(got), kURLErrorTimedOut);
  EXPECT_EQ(got.error().domain(), kURLErrorDomain);
  EXPECT_EQ(got.error().userInfo().get(kURLErrorFailingURLStringErrorKey), Value(url("/hang")));
}

TEST_F(CurlURLLoaderTest, AnAnswerWithinTheTimeOutArrivesWhole) {
  // Five bytes over half a second, inside a two-second time-out.
  EXPECT_EQ(BodyText(get("/trickle", {.timeoutInterval = 2})), "xxxxx");
}

// Servers that answer every way a server can: the load ends within its
// time-out (which bounds the whole load, not a silence), refuses answers
// longer than the loader accepts before reading them whole, and reports
// text that is not HTTP as a bad answer.
TEST(CurlURLLoaderHostileServers, EveryLoadEndsWithinItsTimeOutAndLimits) {
  using testing::RawConnection;
  constexpr double kTimeout = 0.5;
  constexpr uint64_t kLimit = 1 << 20;
  auto trickle = [](RawConnection& c, const std::string& prefix) {
    if (!c.readHead() || !c.send(prefix)) return;
    while (!c.clientGoneWithin(50) && c.send("x")) {
    }
  };
  struct Case {
    const char* name;
    std::function<void(RawConnection&)> serve;
    int64_t code;
  };
  const Case cases[] = {
      {"says nothing", [](RawConnection& c) { c.holdSilently(); }, kURLErrorTimedOut},
      {"trickles its head", [&](RawConnection& c) { trickle(c, "HTTP/1.1 200 OK\r\nX-Slow: "); },
       kURLErrorTimedOut},
      {"trickles its body",
       [&](RawConnection& c) { trickle(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"); },
       kURLErrorTimedOut},
      {"announces 200 MB",
       [](RawConnection& c) {
         if (c.readHead() && c.send("HTTP/1.1 200 OK\r\nContent-Length: 209715200\r\n\r\n")) {
           c.holdSilently();
         }
       },
       kURLErrorDataLengthExceedsMaximum},
      {"streams without end",
       [](RawConnection& c) {
         if (!c.readHead() || !c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
         const std::string block(64 * 1024, 'x');
         while (c.send(block)) {
         }
       },
       kURLErrorDataLengthExceedsMaximum},
      {"is not HTTP",
       [](RawConnection& c) {
         if (c.readHead()) c.send("SSH-2.0-OpenSSH_9.2\r\n");
       },
       kURLErrorBadServerResponse},
      {"hangs up at once", [](RawConnection&) {}, kURLErrorNetworkConnectionLost},
  };
  TestDevice td;
  auto loader = CurlURLLoader::Create({.cookies = std::make_shared<CookieStorage>(),
                                       .cache = std::make_shared<URLCache>(),
                                       .maxResponseBytes = kLimit});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RawLoopbackServer server(c.serve);
    ASSERT_TRUE(server.ok());
    auto began = std::chrono::steady_clock::now();
    auto got = LoadAndWait(*loader, {.url = server.baseURL() + "/x", .timeoutInterval = kTimeout});
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(ErrorCode(got), c.code) << BodyText(got);
    EXPECT_LT(took.count(), kTimeout + 1.0);
    if (c.code == kURLErrorDataLengthExceedsMaximum) {
      EXPECT_NE(got.error().localizedDescription().find("maximum size"), std::string::npos);
    }
  }
}

// A 204 or 304 ends at its head, whatever the head announces. A server that
// still sends bytes after one (here only once the next request arrived, so
// the connection looked idle when it was kept) must not have them read as
// the answer to the next request: that request goes on a connection of its
// own and gets its own answer.
TEST(CurlURLLoaderHostileServers, BytesAfterABodilessAnswerAreNeverTheNextAnswer) {
  using testing::RawConnection;
  const std::string smuggled = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nsmuggled";
  for (const char* status : {"204 No Content", "304 Not Modified"}) {
    SCOPED_TRACE(status);
    std::atomic<int> connections{0};
    testing::RawLoopbackServer server([&](RawConnection& c) {
      if (connections++ > 0) {
        if (c.readHead()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh");
        c.holdSilently();
        return;
      }
      if (!c.readHead()) return;
      c.send("HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " +
             std::to_string(smuggled.size()) + "\r\n\r\n");
      if (c.readHead()) c.send(smuggled);
      c.holdSilently();
    });
    ASSERT_TRUE(server.ok());
    TestDevice td;
    auto loader = CurlURLLoader::Create({.cookies = std::make_shared<CookieStorage>(),
                                         .cache = std::make_shared<URLCache>()});
    auto first = LoadAndWait(*loader, {.url = server.baseURL() + "/a", .timeoutInterval = 5});
    ASSERT_TRUE(first.ok()) << first.error().localizedDescription();
    EXPECT_EQ(first->response.statusCode, std::atoi(status));
    EXPECT_TRUE(first->body.empty());
    auto second = LoadAndWait(*loader, {.url = server.baseURL() + "/b", .timeoutInterval = 5});
    EXPECT_EQ(BodyText(second), "fresh");
  }
}

TEST_F(CurlURLLoaderTest, RefusedConnectionCannotConnect) {
  LoopbackServer closed;
  ASSERT_TRUE(closed.start().ok());
  std::string gone = closed.baseURL() + "/";
  closed.stop();
  EXPECT_EQ(ErrorCode(LoadAndWait(*loader_, {.url = gone})), kURLErrorCannotConnectToHost);
}

TEST_F(CurlURLLoaderTest, NetworkOffFailsAtOnceWithoutReachingTheServer) {
  ASSERT_TRUE(td_.device().setNetworkState(NetworkState::kOff).ok());
  EXPECT_EQ(ErrorCode(get("/echo")), kURLErrorNotConnectedToInternet);
  EXPECT_EQ(hits_, 0);
  ASSERT_TRUE(td_.device().setNetworkState(NetworkState::kCellular).ok());
  EXPECT_TRUE(get("/echo").ok());
  EXPECT_EQ(hits_, 1);
}

TEST_F(CurlURLLoaderTest, RefusesBadInputBeforeTheNetwork) {
  struct Case {
    URLRequest request;
    int64_t code;
  };
  const Case cases[] = {
      {{.url = "not a url"}, kURLErrorBadURL},
      {{.url = ""}, kURLErrorBadURL},
      {{.url = "ftp://127.0.0.1/x"}, kURLErrorUnsupportedURL},
      {{.url = url("/echo"), .headers = {{"X-Test", "a\r\nInjected: 1"}}}, kURLErrorBadURL},
      {{.url = url("/echo"), .headers = {{"Bad Name", "1"}}}, kURLErrorBadURL},
      {{.url = url("/echo"), .method = "GET /x"}, kURLErrorBadURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.url);
    EXPECT_EQ(ErrorCode(LoadAndWait(*loader_, c.request)), c.code);
  }
  EXPECT_EQ(hits_, 0);
}

TEST_F(CurlURLLoaderTest, CachePoliciesDecideBetweenCacheAndNetwork) {
  using P = URLRequestCachePolicy;
  // Nothing cached yet: dont-load fails without asking the server.
  EXPECT_EQ(ErrorCode(get("/counter", {.cachePolicy = P::kReturnCacheDataDontLoad})),
            kURLErrorResourceUnavailable);
  EXPECT_EQ(hits_, 0);

  EXPECT_EQ(BodyText(get("/counter")), "1");  // stored on the way
  EXPECT_EQ(BodyText(get("/counter", {.cachePolicy = P::kReturnCacheDataElseLoad})), "1");
  EXPECT_EQ(BodyText(get("/counter", {.cachePolicy = P::kReturnCacheDataDontLoad})), "1");
  EXPECT_EQ(hits_, 1);
  // The protocol policy goes to the network when the answer set no max-age.
  EXPECT_EQ(BodyText(get("/counter")), "2");
  EXPECT_EQ(BodyText(get("/counter", {.cachePolicy = P::kReloadIgnoringCacheData})), "3");
  EXPECT_EQ(BodyText(get("/counter", {.cachePolicy = P::kReturnCacheDataElseLoad})), "3");

  // Cached answers can be read in flight mode; nothing else can.
  ASSERT_TRUE(td_.device().setNetworkState(NetworkState::kOff).ok());
  auto offline = get("/counter", {.cachePolicy = P::kReturnCacheDataDontLoad});
  EXPECT_EQ(BodyText(offline), "3");
  EXPECT_EQ(offline->response.statusCode, 200);
  EXPECT_EQ(ErrorCode(get("/counter")), kURLErrorNotConnectedToInternet);

  // Only GET answers are kept.
  ASSERT_TRUE(td_.device().setNetworkState(NetworkState::kWifi).ok());
  EXPECT_TRUE(get("/echo", {.method = "POST"}).ok());
  EXPECT_EQ(ErrorCode(get("/echo", {.method = "POST", .cachePolicy = P::kReturnCacheDataDontLoad})),
            kURLErrorResourceUnavailable);
}

TEST_F(CurlURLLoaderTest, ProtocolPolicyServesFreshAnswersUntilMaxAgeOnTheDeviceClock) {
  const std::string path = "/counter?cc=max-age%3D60";
  EXPECT_EQ(BodyText(get(path)), "1");
  EXPECT_EQ(BodyText(get(path)), "1");
  td_.clock().advance(61);
  EXPECT_EQ(BodyText(get(path)), "2");
  EXPECT_EQ(BodyText(get("/counter?cc=no-store")), "3");
  EXPECT_EQ(ErrorCode(get("/counter?cc=no-store",
                          {.cachePolicy = URLRequestCachePolicy::kReturnCacheDataDontLoad})),
            kURLErrorResourceUnavailable);
}

TEST_F(CurlURLLoaderTest, CancelBeforeTheAnswerCompletesOnceWithCancelled) {
  Recorder rec;
  auto handle = loader_->start({.url = url("/hang")}, rec.callbacks());
  ASSERT_TRUE(arrived_.wait());
  handle->cancel();
  handle->cancel();
  ASSERT_TRUE(rec.waitComplete());
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"complete -999"}));
  EXPECT_TRUE(handle->isFinished());
  release_.open();
  // Whatever the server still sends is not delivered.
  EXPECT_TRUE(get("/echo").ok());
  EXPECT_EQ(rec.completions(), 1);
}

TEST_F(CurlURLLoaderTest, CancelFromInsideACallbackStopsTheBody) {
  Recorder rec;
  rec.handle = loader_->start(
      {.url = url("/stream")}, rec.callbacks([](Recorder& r, std::span<const uint8_t>) { r.handle->cancel(); }));
  ASSERT_TRUE(rec.waitComplete());
  release_.open();
  EXPECT_EQ(rec.events(),
            (std::vector<std::string>{"response 200", "data first", "complete -999"}));
}

TEST_F(CurlURLLoaderTest, LoadsRunInParallel) {
  std::vector<std::future<Result<URLLoadResult>>> results;
  for (int i = 0; i < kParallel; ++i) {
    results.push_back(std::async(std::launch::async, [this] { return get("/slow"); }));
  }
  for (auto& r : results) EXPECT_EQ(BodyText(r.get()), "ok");
  std::lock_guard lock(slowMu_);
  EXPECT_EQ(maxActive_, kParallel);
}

TEST_F(CurlURLLoaderTest, TracesEachLoadWithoutHeadersOrBodies) {
  td_.clearEvents();
  get("/echo?access_token=s3cret&page=2",
      {.method = "POST", .headers = {{"Authorization", "Bearer s3cret"}}, .body = DataFromString("s3cret")});
  get("/hang", {.timeoutInterval = 0.2});
  auto events = td_.events("http");
  ASSERT_EQ(events.size(), 2u);
  const Dictionary& ok = events[0].fields;
  EXPECT_EQ(ok.keys(), (std::vector<std::string>{"method", "url", "status", "ms"}));
  EXPECT_EQ(ok.get("method"), Value("POST"));
  EXPECT_EQ(ok.get("url"), Value(url("/echo?access_token=<redacted>&page=2")));
  EXPECT_EQ(ok.get("status"), Value(200));
  EXPECT_TRUE(ok.get("ms").isInteger());
  EXPECT_EQ(events[1].fields.get("error"), Value(kURLErrorTimedOut));
  EXPECT_FALSE(events[1].fields.contains("status"));
}

TEST_F(CurlURLLoaderTest, ManualClockWaitsForTheAnswerWithoutMovingTime) {
  double start = td_.clock().now();
  bool done = false;
  loader_->load({.url = url("/echo")}, [&done](Result<URLLoadResult> result) {
    bool ok = result.ok();
    RunLoop::main().post([&done, ok] { done = ok; });
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 10.0));
  EXPECT_EQ(td_.clock().now(), start);
}

TEST(LoopbackServer, ServesADirectory) {
  TestDevice td;
  auto dir = td.device().directory() / "site";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "index.html") << "<title>Hi</title>";
  LoopbackServer server;
  EXPECT_FALSE(server.serveDirectory((dir / "missing").string()).ok());
  ASSERT_TRUE(server.serveDirectory(dir.string()).ok());
  ASSERT_TRUE(server.start().ok());
  EXPECT_TRUE(server.isRunning());
  auto loader = CurlURLLoader::Create({.cookies = std::make_shared<CookieStorage>(),
                                       .cache = std::make_shared<URLCache>()});
  auto got = LoadAndWait(*loader, {.url = server.baseURL() + "/index.html"});
  EXPECT_EQ(BodyText(got), "<title>Hi</title>");
  EXPECT_EQ(got->response.mimeType(), "text/html");
  loader.reset();
  server.stop();
  server.stop();
  EXPECT_FALSE(server.isRunning());
}

}  // namespace
}  // namespace platform
