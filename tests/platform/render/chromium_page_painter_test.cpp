// The browser engine against a small local page: it draws the document the
// web view received (not a second fetch), with what the page loads coming
// through the device's network (a host routed to loopback included), lays it
// out at the phone's size and scale, scrolls it, runs its scripts and reads
// its title, links and height. One browser serves the whole test, as a
// browser start costs about a second.
#include "platform/render/chromium_page_painter.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include "platform/device/test_device.h"
#include "platform/net/host_routes.h"
#include "platform/net/loopback_server.h"

namespace platform {
namespace {

using Pixel = Bitmap::Pixel;

bool BrowserInstalled() { return ::access(ChromiumProcess::kDefaultExecutable, X_OK) == 0; }

// The colour at a point of a picture at scale 2.
Pixel At(const Bitmap& b, double x, double y) {
  return b.pixelAt(static_cast<size_t>(x * 2), static_cast<size_t>(y * 2));
}

::testing::AssertionResult Is(Pixel got, Pixel want) {
  if (std::abs(got.r - want.r) <= 6 && std::abs(got.g - want.g) <= 6 && std::abs(got.b - want.b) <= 6)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rgb(" << int(got.r) << "," << int(got.g) << ","
                                       << int(got.b) << ")";
}

const Pixel kRed{220, 0, 0, 255}, kGreen{0, 200, 0, 255}, kBlue{0, 0, 220, 255},
    kYellow{240, 220, 0, 255}, kWhite{255, 255, 255, 255};

// Four bands of 100 points, then 1500 more: 1900 points in all.
const char* kPage = R"(<!DOCTYPE html><html><head>
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>As served</title>
<link rel="stylesheet" href="/style.css">
<link rel="stylesheet" href="http://assets.orvik.test/routed.css">
<style>body { margin: 0 } div { height: 100px } #red { background: rgb(220,0,0) }</style>
</head><body>
<div id="red"></div><div id="green"></div><div id="blue"></div>
<div><a href="a.html">A</a> <a href='/b?x=1'>B</a></div>
<div style="height: 1500px"></div>
<script>document.title = 'Titled by its script';</script>
</body></html>)";

TEST(ChromiumPagePainterTest, DrawsScrollsAndReadsThePageTheWebViewShows) {
  if (!BrowserInstalled())
    GTEST_SKIP() << "no browser engine to test: " << ChromiumProcess::kDefaultExecutable
                 << " is not installed (scripts/bootstrap installs the chromium package)";
  TestDevice td;
  LoopbackServer server;
  std::atomic<int> documentFetches{0};
  server.server().Get("/page.html", [&](const httplib::Request&, httplib::Response& res) {
    ++documentFetches;
    res.set_content("<body style='background: black'>fetched again</body>", "text/html");
  });
  server.server().Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("#green { background: rgb(0,200,0) }", "text/css");
  });
  server.server().Get("/routed.css", [](const httplib::Request& req, httplib::Response& res) {
    // Only reached through the device's route, under the host's own name.
    if (req.get_header_value("Host") != "assets.orvik.test") return;
    res.set_content("#blue { background: rgb(0,0,220) }", "text/css");
  });
  ASSERT_TRUE(server.start().ok());
  HostRoutes::ofDevice(td.device())->addRoute("assets.orvik.test", 80, server.port());

  auto started = ChromiumPagePainter::Start();
  ASSERT_TRUE(started) << started.error().localizedDescription();
  auto painter = *started;

  WebPagePaintRequest request;
  request.url = server.baseURL() + "/page.html";
  request.html = kPage;
  request.contentType = "text/html; charset=utf-8";
  request.viewport = {320, 548};
  request.scale = 2;

  auto reading = painter->read(request);
  ASSERT_TRUE(reading) << reading.error().localizedDescription();
  EXPECT_EQ(reading->title, "Titled by its script");
  EXPECT_EQ(reading->links, (std::vector<std::string>{"a.html", "/b?x=1"}));
  EXPECT_DOUBLE_EQ(reading->contentHeight, 1900);

  auto top = painter->paint(request);
  ASSERT_TRUE(top) << top.error().localizedDescription();
  ASSERT_EQ(top->width, 640u);
  ASSERT_EQ(top->height, 1096u);
  EXPECT_TRUE(Is(At(*top, 160, 50), kRed));
  EXPECT_TRUE(Is(At(*top, 160, 150), kGreen)) << "the page's own style sheet";
  EXPECT_TRUE(Is(At(*top, 160, 250), kBlue)) << "the style sheet of the routed host";

  request.contentOffset = {0, 100};
  auto scrolled = painter->paint(request);
  ASSERT_TRUE(scrolled) << scrolled.error().localizedDescription();
  EXPECT_TRUE(Is(At(*scrolled, 160, 50), kGreen));
  EXPECT_TRUE(Is(At(*scrolled, 160, 150), kBlue));
  EXPECT_EQ(documentFetches.load(), 0) << "the document comes from the web view, not a new fetch";

  // Another document at the same address (a reload) replaces the one shown.
  request.html =
      "<meta name='viewport' content='width=device-width'><body style='margin:0'>"
      "<div style='height:60px; background: rgb(240,220,0)'></div>";
  request.contentOffset = {};
  auto reloaded = painter->paint(request);
  ASSERT_TRUE(reloaded) << reloaded.error().localizedDescription();
  EXPECT_TRUE(Is(At(*reloaded, 160, 30), kYellow));
  EXPECT_TRUE(Is(At(*reloaded, 160, 100), kWhite));

  // The bytes keep the charset the answer named: "微博" in GBK.
  request.url = server.baseURL() + "/gbk.html";
  request.html = "<title>\xCE\xA2\xB2\xA9</title>";
  request.contentType = "text/html; charset=gbk";
  reading = painter->read(request);
  ASSERT_TRUE(reading) << reading.error().localizedDescription();
  EXPECT_EQ(reading->title, "微博");

  // Pages that cannot be laid out are errors, and the browser still serves.
  request.url = "";
  EXPECT_FALSE(painter->paint(request));
  request.url = server.baseURL() + "/page.html";
  request.viewport = {};
  EXPECT_FALSE(painter->paint(request));

  painter->close();
  request.viewport = {320, 548};
  auto closed = painter->paint(request);
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().localizedDescription().find("closed"), std::string::npos);
}

TEST(ChromiumPagePainterTest, AMissingBrowserIsAClearError) {
  auto painter = ChromiumPagePainter::Start({.executable = "/nonexistent/chromium", .loader = nullptr});
  ASSERT_FALSE(painter);
  EXPECT_NE(painter.error().localizedDescription().find("/nonexistent/chromium is not installed"),
            std::string::npos)
      << painter.error().localizedDescription();
}

}  // namespace
}  // namespace platform
