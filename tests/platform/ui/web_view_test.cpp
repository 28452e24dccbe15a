/*
 * Exercises WebView end to end against a loopback HTTP server whose routes SetUp registers. Each
 * test drives loads through loadRequest, link clicks, history moves or reload, then pumps the main
 * run loop in Wait until the WebLog delegate has counted another finished or failed load. WebLog
 * turns every delegate callback into a short string, so tests can compare the exact order of
 * should, start, finish and fail events. The fixture's loader has its own cookie storage and
 * cache, so cookie and cache tests see only what earlier loads in the same test stored. Later
 * tests attach a ReadingPainter to the device to check that an engine's reading replaces the
 * parser's, and a separate test checks TLS certificate verification.
 */
#include "platform/ui/web_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/net/cookie_storage.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/loopback_server.h"
#include "platform/net/self_signed_certificate.h"
#include "platform/net/url_cache.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/web_page_painter.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace platform {
namespace {

// Maps a navigation type to the word WebLog writes after "should"; any value not named in the
// switch reads as "form".
const char* TypeName(WebViewNavigationType t) {
  switch (t) {
    case WebViewNavigationType::kLinkClicked:
      return "link";
    case WebViewNavigationType::kBackForward:
      return "back-forward";
    case WebViewNavigationType::kReload:
      return "reload";
    case WebViewNavigationType::kOther:
      return "other";
    default:
      return "form";
  }
}

// Turns each callback into one log line and counts ended loads; both finish and fail increment
// ends, so Wait stops on either outcome.
class WebLog : public WebViewDelegate {
 public:
  bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const URLRequest& r,
                                                         WebViewNavigationType t) override {
    // Keeps only the path and query. The search for '/' starts at index 8, past the scheme's "//",
    // so for base + "/a.html" it finds the slash before "a.html" and yields "/a.html". With no
    // slash, find returns npos and min clamps it to the size, giving "".
    std::string path = r.url.substr(std::min(r.url.size(), r.url.find('/', 8)));
    log.push_back(std::string("should ") + TypeName(t) + " " + path);
    // Returning allow lets TheDelegateCanRefuseANavigation block every load by setting it to
    // false.
    return allow;
  }
  void webViewDidStartLoad(WebView& w) override {
    // " idle" is appended only when isLoading is already false at start, so each expected bare
    // "start" also asserts that the view counts as loading by then.
    log.push_back(std::string("start") + (w.isLoading() ? "" : " idle"));
  }
  void webViewDidFinishLoad(WebView& w) override {
    // Reads the title through JavaScript evaluation, so the log checks that path as well; a page
    // without a title logs "finish " with a trailing space.
    log.push_back("finish " + w.stringByEvaluatingJavaScriptFromString("document.title"));
    ++ends;
  }
  void webView_didFailLoadWithError(WebView&, const Error& e) override {
    log.push_back("fail " + std::to_string(e.code()));
    errors.push_back(e);
    ++ends;
  }
  std::vector<std::string> log;
  std::vector<Error> errors;
  int ends = 0;
  bool allow = true;
};

class WebViewTest : public UITest {
 protected:
  // Registers every route before the server starts, then builds a loader with a fresh cookie jar
  // and cache so nothing carries over between tests.
  void SetUp() override {
    auto& s = server.server();
    // Wraps a title and body in a minimal HTML document. The home page's title has padding spaces,
    // an entity and a newline, so the tests show they are collapsed and decoded to "Home &
    // Garden".
    auto page = [](std::string title, std::string body) {
      return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body +
             "</body></html>";
    };
    // The links mix a relative href, a single-quoted absolute path with a query, and an absolute
    // URL on another port; linkURLs must resolve all three against base, in document order.
    s.Get("/", [=](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("  Home &amp;\n  Garden ",
                           "<a href=\"a.html\">A</a> <a href='/b?x=1'>B</a>"
                           "<a href=\"http://127.0.0.1:1/offsite\">off</a>"),
                      "text/html; charset=utf-8");
    });
    s.Get("/a.html", [=](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Page A", "<a href=\"/\">home</a>"), "text/html");
    });
    s.Get("/b", [=](const httplib::Request&, httplib::Response& res) {
      // 4000 characters make the page tall enough that its content height exceeds the 548-point
      // view by more than 1000.
      res.set_content(page("Page B", "<p>" + std::string(4000, 'x') + "</p>"), "text/html");
    });
    s.Get("/old",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/a.html"); });
    // An HTTP error that still carries an HTML body, so the load finishes as a page rather than
    // failing.
    s.Get("/missing", [=](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(page("Not Found", ""), "text/html");
    });
    s.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      // The body looks like a title, but the text/plain type means it must not be read as HTML.
      res.set_content("<title>not html</title>", "text/plain");
    });
    s.Get("/gbk", [](const httplib::Request&, httplib::Response& res) {
      // "微博" in GBK, declared only inside the page.
      res.set_content(
          "<html><head><meta charset=\"gbk\"><title>\xCE\xA2\xB2\xA9</title></head></html>",
          "text/html");
    });
    s.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      // The cookie is scoped to path "/" on the serving host; /whoami echoes the Cookie header
      // back as its title.
      res.set_header("Set-Cookie", "sid=s3cret; Path=/");
      res.set_content("<title>in</title>", "text/html");
    });
    s.Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<title>" + req.get_header_value("Cookie") + "</title>", "text/html");
    });
    // hits counts only requests that reach the server; max-age=600 lets the cache answer repeat
    // loads without incrementing it.
    s.Get("/counter", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "max-age=600");
      res.set_content("<title>" + std::to_string(++hits) + "</title>", "text/html");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Sleeps longer than the 0.3 second timeout used below, and long enough for a second load to
      // overtake it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("<title>slow</title>", "text/html");
    });
    ASSERT_TRUE(server.start().ok());
    base = server.baseURL();
    URLLoaderOptions options;
    options.cookies = std::make_shared<CookieStorage>();
    options.cache = std::make_shared<URLCache>();
    loader = CurlURLLoader::Create(options);
    // The scroll view's frame is later expected at origin 0,0 and 320 by 548, inside this frame
    // whose y is 20.
    web = std::make_shared<WebView>(Rect(0, 20, 320, 548), loader);
    web->setDelegate(log);
  }

  // Runs the main loop until the current navigation has ended.
  void Wait(int ends = 1) {
    // The target is relative to the current count, so Wait(2) waits for two more ends, as when a
    // cancelled load and its replacement both report.
    int target = log->ends + ends;
    bool done = RunLoop::main().runUntil([&] { return log->ends >= target; }, 120, 20);
    ASSERT_TRUE(done) << "the load did not end";
    // Drains callbacks still queued after the load ended, so the log is complete before the test
    // asserts.
    td.runUntilIdle();
  }
  void Load(const std::string& path) {
    web->loadRequest(URLRequest{.url = base + path});
    Wait();
  }
  // The URL of the page shown, "" without one.
  std::string ShownURL() const { return web->request() ? web->request()->url : ""; }

  LoopbackServer server;
  std::string base;
  std::atomic<int> hits{0};
  std::shared_ptr<URLLoader> loader;
  std::shared_ptr<WebView> web;
  // Created with the fixture so SetUp can hand it to the view before any load.
  std::shared_ptr<WebLog> log = std::make_shared<WebLog>();
};

TEST_F(WebViewTest, LoadsAPageAndReadsItsTitle) {
  web->loadRequest(URLRequest{.url = base + "/"});
  // The should call and isLoading happen synchronously inside loadRequest; start arrives only once
  // the run loop runs.
  EXPECT_TRUE(web->isLoading());
  EXPECT_EQ(log->log, std::vector<std::string>{"should other /"});
  Wait();
  EXPECT_EQ(log->log,
            (std::vector<std::string>{"should other /", "start", "finish Home & Garden"}));
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(ShownURL(), base + "/");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(" document.title; "), "Home & Garden");
  // document.URL and alert(1) both evaluate to "", while the title expression is answered even
  // with a leading space and a trailing semicolon.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.URL"), "");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("alert(1)"), "");
  EXPECT_FALSE(web->canGoBack());
  EXPECT_EQ(web->linkURLs(), (std::vector<std::string>{base + "/a.html", base + "/b?x=1",
                                                       "http://127.0.0.1:1/offsite"}));
  Value state = web->stateJSON();
  EXPECT_EQ(state["url"], Value(base + "/"));
  EXPECT_EQ(state["title"], Value("Home & Garden"));
  EXPECT_EQ(state["loading"], Value(false));
  // The delegate calls are traced as callbacks.
  EXPECT_EQ(td.events("callback").size(), 2u);
}

TEST_F(WebViewTest, FollowsLinksAndGoesBackAndForward) {
  Load("/");
  ASSERT_TRUE(web->clickLink("a.html").ok());
  Wait();
  EXPECT_EQ(web->title(), "Page A");
  EXPECT_TRUE(web->canGoBack());
  // Clicking "home" from Page A pushes a new history entry for "/", rather than stepping back.
  ASSERT_TRUE(web->clickLinkAtIndex(0).ok());  // back home, as a new page
  Wait();
  ASSERT_TRUE(web->clickLink(base + "/b?x=1").ok());
  Wait();
  EXPECT_EQ(ShownURL(), base + "/b?x=1");
  // Back from Page B lands on the home page entered by that click, not on Page A.
  web->goBack();
  Wait();
  EXPECT_EQ(web->title(), "Home & Garden");
  EXPECT_TRUE(web->canGoForward());
  web->goForward();
  Wait();
  EXPECT_EQ(web->title(), "Page B");
  EXPECT_FALSE(web->canGoForward());
  std::vector<std::string> shoulds;
  // Keeps only the should lines; history moves are logged with type back-forward, the first load
  // as other.
  for (const auto& line : log->log)
    if (line.starts_with("should")) shoulds.push_back(line);
  EXPECT_EQ(shoulds,
            (std::vector<std::string>{"should other /", "should link /a.html", "should link /",
                                      "should link /b?x=1", "should back-forward /",
                                      "should back-forward /b?x=1"}));
}

TEST_F(WebViewTest, LinkErrorsLoadNothing) {
  // Fails because no page is shown yet.
  EXPECT_FALSE(web->clickLinkAtIndex(0).ok());
  Load("/");
  // The home page has three links, so valid indices are 0 to 2 and the error text names the count.
  Status outOfRange = web->clickLinkAtIndex(3);
  ASSERT_FALSE(outOfRange.ok());
  EXPECT_NE(outOfRange.error().localizedDescription().find("has 3"), std::string::npos);
  EXPECT_FALSE(web->clickLink("nowhere.html").ok());
  EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, RedirectsErrorPagesAndOtherContent) {
  Load("/old");
  // The shown URL is the redirect's target, not the requested /old.
  EXPECT_EQ(ShownURL(), base + "/a.html");
  EXPECT_EQ(web->title(), "Page A");
  Load("/missing");  // an HTTP error is still a page
  EXPECT_EQ(log->log.back(), "finish Not Found");
  ASSERT_TRUE(web->currentPage());
  EXPECT_EQ(web->currentPage()->statusCode, 404);
  Load("/plain");
  // text/plain has no title, so the finish line ends after its space.
  EXPECT_EQ(log->log.back(), "finish ");
  ASSERT_TRUE(web->currentPage());
  EXPECT_EQ(web->currentPage()->mimeType, "text/plain");
  Load("/gbk");
  EXPECT_EQ(web->title(), "微博");
}

TEST_F(WebViewTest, FailuresReportAnErrorAndKeepThePage) {
  Load("/a.html");
  LoopbackServer closed;
  ASSERT_TRUE(closed.start().ok());
  // Starting and then stopping a server yields a local URL on which nothing listens, so connecting
  // is refused.
  std::string gone = closed.baseURL() + "/";
  closed.stop();
  struct Case {
    std::string what;
    std::function<void()> before;
    std::string url;
    int64_t code;
  };
  // The network-off case comes last because its before step leaves the device network off for the
  // rest of the loop.
  std::vector<Case> cases = {
      {"refused connection", [] {}, gone, kURLErrorCannotConnectToHost},
      {"no address", [] {}, "", kURLErrorBadURL},
      {"unsupported scheme", [] {}, "ftp://127.0.0.1/file", kURLErrorUnsupportedURL},
      {"network off", [&] { td.device().setNetworkState(NetworkState::kOff); }, base + "/",
       kURLErrorNotConnectedToInternet},
  };
  for (const Case& c : cases) {
    c.before();
    log->log.clear();
    web->loadRequest(URLRequest{.url = c.url});
    Wait();
    EXPECT_EQ(log->log,
              (std::vector<std::string>{log->log[0], "start", "fail " + std::to_string(c.code)}))
        << c.what;
    EXPECT_EQ(web->title(), "Page A") << c.what;
    EXPECT_FALSE(web->isLoading()) << c.what;
  }
  // Failed loads add no history, so after a single good page there is still nothing to go back to.
  EXPECT_FALSE(web->canGoBack());
}

TEST_F(WebViewTest, TheRequestTimeOutIsHonoured) {
  // The 0.3 second limit is shorter than the 1.5 second sleep in /slow, so the load fails with the
  // timeout code.
  web->loadRequest(URLRequest{.url = base + "/slow", .timeoutInterval = 0.3});
  Wait();
  EXPECT_EQ(log->log.back(), "fail " + std::to_string(kURLErrorTimedOut));
}

TEST_F(WebViewTest, ANewLoadCancelsTheOneInProgress) {
  web->loadRequest(URLRequest{.url = base + "/slow"});
  // The second call cancels the first: both should lines come first, then the /slow load starts
  // and fails with -999 before /a.html starts.
  web->loadRequest(URLRequest{.url = base + "/a.html"});
  Wait(2);
  EXPECT_EQ(log->log, (std::vector<std::string>{"should other /slow", "should other /a.html",
                                                "start", "fail -999", "start", "finish Page A"}));
  web->loadRequest(URLRequest{.url = base + "/slow"});
  // stopLoading clears isLoading at once, but the cancelled load's failure still arrives through
  // the run loop, which Wait catches.
  web->stopLoading();
  EXPECT_FALSE(web->isLoading());
  Wait();
  EXPECT_EQ(log->log.back(), "fail -999");
  EXPECT_EQ(web->title(), "Page A");
}

TEST_F(WebViewTest, TheDelegateCanRefuseANavigation) {
  // A refused navigation produces no start callback, no loading state and no recorded request.
  log->allow = false;
  web->loadRequest(URLRequest{.url = base + "/"});
  EXPECT_FALSE(web->isLoading());
  td.runUntilIdle();
  EXPECT_EQ(log->log, std::vector<std::string>{"should other /"});
  EXPECT_FALSE(web->request());
}

TEST_F(WebViewTest, CookiesGoBackToTheirHostOnly) {
  Load("/login");
  Load("/whoami");
  EXPECT_EQ(web->title(), "sid=s3cret");
  // "localhost" is another host to the cookie jar.
  web->loadRequest(
      URLRequest{.url = "http://localhost:" + std::to_string(server.port()) + "/whoami"});
  Wait();
  // localhost receives no Cookie header, so the echoed title is empty.
  EXPECT_EQ(log->log.back(), "finish ");
}

TEST_F(WebViewTest, CachePolicyIsHonouredAndReloadBypassesTheCache) {
  Load("/counter");
  EXPECT_EQ(web->title(), "1");
  Load("/counter");  // fresh in the cache: not fetched again
  EXPECT_EQ(web->title(), "1");
  // This policy forces a network fetch even though the entry is fresh, so hits becomes 2.
  web->loadRequest(URLRequest{.url = base + "/counter",
                              .cachePolicy = URLRequestCachePolicy::kReloadIgnoringCacheData});
  Wait();
  EXPECT_EQ(web->title(), "2");
  // Reload also bypasses the cache and is logged with type reload, giving 3.
  web->reload();
  Wait();
  EXPECT_EQ(web->title(), "3");
  // The should line is third from the end, before start and finish.
  EXPECT_EQ(log->log[log->log.size() - 3], "should reload /counter");
  // Four loads, three server hits: only the second load was answered from the cache.
  EXPECT_EQ(hits, 3);
}

TEST_F(WebViewTest, ReloadAfterAFailedFirstLoadTriesAgain) {
  td.device().setNetworkState(NetworkState::kOff);
  // The load fails with the network off, so request() stays empty afterwards.
  Load("/a.html");
  EXPECT_FALSE(web->request());
  td.device().setNetworkState(NetworkState::kWifi);
  // Reload still retries /a.html, so the view keeps the attempted request even though request() is
  // empty.
  web->reload();
  Wait();
  EXPECT_EQ(web->title(), "Page A");
}

class ScrollLog : public ScrollViewDelegate {
 public:
  // Records the y offset at each scroll callback.
  void scrollViewDidScroll(ScrollView& s) override { offsets.push_back(s.contentOffset().y); }
  std::vector<double> offsets;
};

TEST_F(WebViewTest, TheScrollViewSpansThePageAndANewPageStartsAtTheTop) {
  auto scrolls = std::make_shared<ScrollLog>();
  web->scrollView()->setDelegate(scrolls);
  EXPECT_EQ(web->scrollView()->superview(), web);
  EXPECT_EQ(web->scrollView()->frame(), Rect(0, 0, 320, 548));
  Load("/b?x=1");
  Size content = web->scrollView()->contentSize();
  EXPECT_GT(content.height, 548 + 1000);  // 4000 characters of text
  // A drag to 700 is allowed because the content is far taller than the view.
  EXPECT_TRUE(web->scrollView()->dragToContentOffset({0, 700}));
  Load("/a.html");
  EXPECT_EQ(web->scrollView()->contentOffset(), (Point{0, 0}));
  EXPECT_EQ(web->scrollView()->contentSize().height, 548);  // never less than the view
  // One callback for the drag to 700 and one when the new page resets the offset to 0.
  EXPECT_EQ(scrolls->offsets, (std::vector<double>{700, 0}));
}

// A browser engine stand-in: reads every page as the same laid-out page,
// and records what it was given.
class ReadingPainter : public WebPagePainter {
 public:
  // paint returns an empty bitmap. read records each request, then either fails or returns a fixed
  // title, one link and the configured height.
  Result<Bitmap> paint(const WebPagePaintRequest&) override { return Bitmap{}; }
  Result<WebPageReading> read(const WebPagePaintRequest& request) override {
    requests.push_back(request);
    if (fail) return Error::WithMessage("test", 1, "the engine cannot read it");
    return WebPageReading{"Laid out", {"/laid/out.html"}, height};
  }
  std::vector<WebPagePaintRequest> requests;
  double height = 3000;
  bool fail = false;
};

TEST_F(WebViewTest, AnAttachedEngineReadsTitleLinksAndHeightInsteadOfTheParser) {
  Load("/b?x=1");  // read by the parser before any engine runs
  ASSERT_EQ(web->title(), "Page B");
  // Sets an offset that must survive the taller reading and be clamped by the shorter one.
  web->scrollView()->dragToContentOffset({0, 1400});
  double parsed = web->scrollView()->contentSize().height;

  auto painter = std::make_shared<ReadingPainter>();
  DevicePagePainter::ofDevice(td.device())->attach(painter);
  // A page shown before the engine started is read again on request; the
  // offset stays within the new height.
  web->readPageAgain();
  EXPECT_EQ(web->title(), "Laid out");
  EXPECT_EQ(web->linkURLs(), std::vector<std::string>{base + "/laid/out.html"});
  EXPECT_EQ(web->scrollView()->contentSize().height, 3000);
  // 1400 fits within the 3000-point content, since the maximum is 3000 - 548 = 2452.
  EXPECT_EQ(web->scrollView()->contentOffset().y, 1400);
  painter->height = 1000;
  web->readPageAgain();
  // With a 1000-point page the maximum offset is 1000 - 548 = 452, so 1400 is clamped to 452.
  EXPECT_EQ(web->scrollView()->contentOffset().y, 1000 - 548);

  // New pages are read as they arrive, from the bytes and type received.
  Load("/gbk");
  // Three reads: the two readPageAgain calls and the /gbk load.
  ASSERT_EQ(painter->requests.size(), 3u);
  const WebPagePaintRequest& r = painter->requests.back();
  EXPECT_EQ(r.url, base + "/gbk");
  // The engine receives the raw received bytes, not text converted from the declared charset.
  EXPECT_NE(r.html.find("\xCE\xA2\xB2\xA9"), std::string::npos);
  EXPECT_EQ(r.contentType, "text/html");
  EXPECT_EQ(r.viewport, (Size{320, 548}));
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Laid out");
  Load("/plain");  // not HTML: nothing for the engine to read
  // No read request is made for the text/plain page.
  EXPECT_EQ(painter->requests.size(), 3u);

  // An engine that cannot read a page leaves the parser's reading.
  painter->fail = true;
  Load("/a.html");
  // The engine's failure leaves the parser's title in place.
  EXPECT_EQ(web->title(), "Page A");
  // Once the engine is gone the parser reads again.
  painter->fail = false;
  painter.reset();
  Load("/b?x=1");
  EXPECT_EQ(web->title(), "Page B");
  // The parser's height for the same page matches the height recorded before any engine was
  // attached.
  EXPECT_EQ(web->scrollView()->contentSize().height, parsed);
}

TEST_F(WebViewTest, HTMLStringsShowAsPagesAtTheirBaseURL) {
  // The logged path /dir/ comes from the base URL, and the relative link x/y resolves against it.
  web->loadHTMLString_baseURL("<title>Local</title><a href='x/y'>y</a>",
                              "http://site.example/dir/");
  EXPECT_TRUE(web->isLoading());
  Wait();
  EXPECT_EQ(log->log, (std::vector<std::string>{"should other /dir/", "start", "finish Local"}));
  EXPECT_EQ(web->linkURLs(), std::vector<std::string>{"http://site.example/dir/x/y"});
}

TEST_F(WebViewTest, FindsTheWebViewInAScreen) {
  auto root = std::make_shared<View>();
  auto holder = std::make_shared<View>();
  root->addSubview(holder);
  // findInTree searches nested subviews, so the view is found only once it sits under holder.
  EXPECT_EQ(WebView::findInTree(root), nullptr);
  holder->addSubview(web);
  EXPECT_EQ(WebView::findInTree(root), web);
  Value form = web->toJSON();
  EXPECT_EQ(form["class"], Value("UIWebView"));
  EXPECT_EQ(form["canGoBack"], Value(false));
  EXPECT_EQ(form["subviews"].asArray()[0]["class"], Value("UIScrollView"));
}

TEST_F(WebViewTest, TheInterfaceFormShowsAlertsScreenAndWebView) {
  Dictionary empty = UserInterfaceJSON();
  // Before any window is shown the screen is null and no webView key is present.
  EXPECT_TRUE(empty.get("screen").isNull());
  EXPECT_FALSE(empty.contains("webView"));

  auto window = std::make_shared<Window>(Rect(0, 0, 320, 568));
  window->makeKeyAndVisible();
  window->addSubview(web);
  Load("/a.html");
  auto alert = std::make_shared<AlertView>("t", "m", std::weak_ptr<AlertViewDelegate>{}, "OK",
                                           std::vector<std::string>{});
  alert->show();
  Dictionary form = UserInterfaceJSON();
  EXPECT_EQ(form.get("alerts"),
            Value(Array{Dictionary{{"title", "t"}, {"message", "m"}, {"buttons", Array{"OK"}}}}));
  EXPECT_EQ(form.get("screen")["class"], Value("UIWindow"));
  EXPECT_EQ(form.get("webView")["title"], Value("Page A"));
  EXPECT_EQ(form.get("webView")["url"], Value(base + "/a.html"));
}

// ---- Certificates.

TEST_F(UITest, CertificatesAreVerified) {
  // The key and the certificate are written under the device directory for the TLS server to load.
  auto dir = td.device().directory() / "tls";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(WriteSelfSignedCertificate(dir / "cert.pem", dir / "key.pem").ok());
  LoopbackServer tls(
      LoopbackServerOptions{.tlsCertFile = dir / "cert.pem", .tlsKeyFile = dir / "key.pem"});
  tls.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<title>secure</title>", "text/html");
  });
  ASSERT_TRUE(tls.start().ok());

  auto log = std::make_shared<WebLog>();
  // A loader with default options does not trust the self-signed certificate; the failure may be
  // reported with either of two codes.
  auto untrusting = std::make_shared<WebView>(Rect(0, 0, 320, 480), CurlURLLoader::Create());
  untrusting->setDelegate(log);
  untrusting->loadRequest(URLRequest{.url = tls.baseURL() + "/"});
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return log->ends > 0; }, 60, 20));
  ASSERT_EQ(log->errors.size(), 1u);
  EXPECT_TRUE(log->errors[0].code() == kURLErrorServerCertificateUntrusted ||
              log->errors[0].code() == kURLErrorSecureConnectionFailed)
      << log->errors[0].code();

  // The same server is trusted once its certificate is.
  auto trusting = std::make_shared<WebView>(
      Rect(0, 0, 320, 480), CurlURLLoader::Create({}, CurlOptions{.caFile = (dir / "cert.pem").string()}));
  trusting->setDelegate(log);
  trusting->loadRequest(URLRequest{.url = tls.baseURL() + "/"});
  // The log is shared with the first view, so the second load is the second end.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return log->ends > 1; }, 60, 20));
  EXPECT_EQ(trusting->title(), "secure");
}

}  // namespace
}  // namespace platform
