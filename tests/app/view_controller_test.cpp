/*
 * Tests the main ViewController against the fixture's test site. The tests cover the launch
 * layout, the fallback base address, the menu fading while scrolling, the back button and the
 * toolbar spin, failed loads, refreshes, and the share sheet with the content it gathers. Each
 * test launches onto the site with launchOnSite, drives taps, scrolls and menu selections, and
 * lets work finish with settle or runUntilIdle. It then checks views, traced events and
 * lastShareContent.
 */
#include "app/view_controller.h"

#include "app/share/ov_share_view.h"
#include "platform/ui/touch_simulation.h"
#include "tests/app/app_fixture.h"

namespace orvik::app {
namespace {

using ScreenTest = AppTest;

// Counts the events whose given field equals value as a string, for example callbacks named
// webViewDidStartLoad:.
size_t Count(const std::vector<platform::TraceEvent>& events, const std::string& field,
             const std::string& value) {
  size_t n = 0;
  for (const auto& e : events)
    if (e.fields.get(field) == platform::Value(value)) ++n;
  return n;
}

// Finds the share sheet among the window's direct subviews, or returns null once the sheet has
// been removed.
std::shared_ptr<OVShareView> SheetIn(const std::shared_ptr<platform::Window>& window) {
  for (const auto& v : window->subviews())
    if (auto s = std::dynamic_pointer_cast<OVShareView>(v)) return s;
  return nullptr;
}

TEST_F(ScreenTest, LaunchShowsTheSiteUnderTheStatusBar) {
  auto vc = launchOnSite();
  ASSERT_TRUE(vc);
  EXPECT_TRUE(window()->isKeyWindow());
  auto web = vc->ovWebView();
  EXPECT_EQ(web->request()->url, site_.baseURL() + "/");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Orvik 社区");
  // The web view starts 20 points down, below the status bar, and fills the rest of the 568-point
  // screen: 568 − 20 = 548.
  EXPECT_EQ(web->frame(), platform::Rect(0, 20, 320, 548));
  EXPECT_EQ(vc->bgView()->frame(), web->frame());
  // The error image is centred across the width: (320 − 170) / 2 = 75.
  EXPECT_EQ(vc->errorImageView()->frame(), platform::Rect(75, 194, 170, 160));
  // Subviews run back to front: the background, the web view, the error image, the back button,
  // and the menu on top.
  const auto& order = vc->view()->subviews();
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], vc->bgView());
  EXPECT_EQ(order[1], web);
  EXPECT_EQ(order[2], vc->errorImageView());
  EXPECT_EQ(order[3], vc->backButton());
  EXPECT_EQ(order[4], vc->menu());
  EXPECT_TRUE(vc->backButton()->isHidden()) << "nothing to go back to";
  EXPECT_EQ(vc->menu()->startPoint(), (platform::Point{160, 530}));
  EXPECT_EQ(vc->preferredStatusBarStyle(), platform::StatusBarStyle::kLightContent);
}

TEST_F(ScreenTest, OlderSystemsKeepTheWebViewAtTheTop) {
  ASSERT_TRUE(td.device().setSystemVersion("6.1").ok());
  auto vc = launchOnSite();
  // On system 6.1 the web view sits at y 0, with the same 548 height.
  EXPECT_EQ(vc->ovWebView()->frame(), platform::Rect(0, 0, 320, 548));
  EXPECT_EQ(vc->bgView()->frame(), vc->ovWebView()->frame());
}

TEST_F(ScreenTest, BaseAddressFallsBackWithoutAReadableConfiguration) {
  struct Case {
    std::optional<std::string> config;
    std::optional<std::string> base;
  } cases[] = {
      {std::nullopt, "http://www.orvik.example"},
      {"{broken", "http://www.orvik.example"},
      {"{\"site_id\": \"1\"}", std::nullopt},
      {"[\"http://a.example/\"]", std::nullopt},
      {"{\"key\": \"http://a.example/\"}", "http://a.example/"},
  };
  // A missing or broken file falls back to the default address. A readable file without "key", or
  // one that is not an object, gives no base address. A "key" value is used exactly as written.
  install();
  for (const auto& c : cases) {
    writeConfig(c.config);
    // A fresh controller is built for each case, so it reads the configuration just written.
    ViewController vc;
    EXPECT_EQ(vc.basicUrlString(), c.base) << c.config.value_or("(none)");
  }
}

TEST_F(ScreenTest, ScrollingFadesTheMenuOnceEachWay) {
  auto vc = launchOnSite();
  // Following a link gives the web view a history, so the back button appears.
  ASSERT_TRUE(vc->ovWebView()->clickLink("news.html").ok());
  settle();
  EXPECT_FALSE(vc->backButton()->isHidden()) << "a page to go back to";
  auto scroll = vc->ovWebView()->scrollView();
  td.clearEvents();
  // Dragging down to 100 hides the menu and starts a 0.5 s opacity fade.
  scroll->dragToContentOffset({0, 100});
  EXPECT_FALSE(vc->menuVisiable());
  auto fade = vc->menu()->layer().animationForKey("opacity");
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->duration(), 0.5);
  scroll->dragToContentOffset({0, 300});
  // Further drags while the menu is hidden do not hide it again, so only one "menu hidden" event
  // is traced.
  scroll->dragToContentOffset({0, 300});
  td.advance(0.5);
  EXPECT_EQ(vc->menu()->alpha(), 0);
  EXPECT_EQ(vc->backButton()->alpha(), 0);
  EXPECT_EQ(Count(td.events("screen"), "what", "menu hidden"), 1u);
  // Scrolling back up from 300 to 250 shows the menu again and makes 250 the new begin point.
  scroll->dragToContentOffset({0, 250});
  EXPECT_TRUE(vc->menuVisiable());
  td.advance(0.5);
  EXPECT_EQ(vc->menu()->alpha(), 1);
  EXPECT_EQ(vc->backButton()->alpha(), 1);
  EXPECT_EQ(vc->beginPoint().y, 250);
}

TEST_F(ScreenTest, GoingBackDoesNotSpinTheToolbarButStopsIt) {
  auto vc = launchOnSite();
  auto bar = OVToolBar::initWithFrame({0, 0, 320, 44});
  vc->setOvToolBar(bar);
  auto& spinLayer = bar->viewWithTag(OVToolBar::kRefreshTag)->layer();
  ASSERT_TRUE(vc->ovWebView()->clickLink("about.html").ok());
  // After runUntilIdle the load is under way and the refresh button spins; after settle the load
  // has finished and the spin is gone.
  td.runUntilIdle();
  EXPECT_TRUE(spinLayer.animationForKey("startAnimation")) << "a load spins the button";
  settle();
  EXPECT_FALSE(spinLayer.animationForKey("startAnimation"));
  // Tapping back sets isBack until the back load finishes. That load does not spin, and it returns
  // to the root page with the back button hidden again.
  platform::SimulateTapOnView(vc->backButton());
  EXPECT_TRUE(vc->isBack());
  td.runUntilIdle();
  EXPECT_FALSE(spinLayer.animationForKey("startAnimation")) << "no spin for going back";
  settle();
  EXPECT_FALSE(vc->isBack());
  EXPECT_TRUE(vc->backButton()->isHidden());
  EXPECT_EQ(vc->ovWebView()->request()->url, site_.baseURL() + "/");
  vc.reset();
  platform::TerminateApplication();
  EXPECT_FALSE(bar->clickBlock()) << "teardown clears the handler";
}

TEST_F(ScreenTest, AFailedLoadShowsTheErrorImageUntilTheNextLoadStarts) {
  auto vc = launchOnSite();
  // With the network off, Home at index 0 fails, and the error image takes the web view's place.
  ASSERT_TRUE(td.device().setNetworkState(platform::NetworkState::kOff).ok());
  vc->radialMenu_didSelectIndex(*vc->menu(), 0);  // Home
  settle();
  EXPECT_FALSE(vc->errorImageView()->isHidden());
  EXPECT_TRUE(vc->ovWebView()->isHidden());
  ASSERT_TRUE(td.device().setNetworkState(platform::NetworkState::kWifi).ok());
  vc->radialMenu_didSelectIndex(*vc->menu(), 0);
  td.runUntilIdle();
  EXPECT_TRUE(vc->errorImageView()->isHidden()) << "hidden as soon as the load starts";
  EXPECT_FALSE(vc->ovWebView()->isHidden());
  settle();
  EXPECT_EQ(vc->ovWebView()->title(), "Orvik 社区");
}

TEST_F(ScreenTest, RefreshDuringALoadDoesNotRestartIt) {
  auto vc = launchOnSite();
  td.clearEvents();
  // Index 0 starts loading Home, and index 1 during that load is ignored, so there is a single
  // start and no failure. Once idle, index 1 reloads and index 7 does nothing, which makes two
  // starts in all.
  vc->radialMenu_didSelectIndex(*vc->menu(), 0);
  ASSERT_TRUE(vc->ovWebView()->isLoading());
  vc->radialMenu_didSelectIndex(*vc->menu(), 1);
  settle();
  EXPECT_EQ(Count(td.events("callback"), "name", "webViewDidStartLoad:"), 1u);
  EXPECT_EQ(Count(td.events("callback"), "name", "webView:didFailLoadWithError:"), 0u);
  vc->radialMenu_didSelectIndex(*vc->menu(), 1);  // idle: reloads
  vc->radialMenu_didSelectIndex(*vc->menu(), 7);  // not an entry
  settle();
  EXPECT_EQ(Count(td.events("callback"), "name", "webViewDidStartLoad:"), 2u);
}

TEST_F(ScreenTest, TheShareSheetOpensFromTheMenuAndClosesFromCancelOrTheDimmedArea) {
  auto vc = launchOnSite();
  auto win = window();
  platform::SimulateTapOnView(vc->menu()->startButton());
  settle();
  // Opening the menu and tapping its third item puts the share sheet into the window.
  platform::SimulateTapOnView(vc->menu()->menusArray()[2]);
  auto sheet = SheetIn(win);
  ASSERT_TRUE(sheet);
  settle();
  EXPECT_TRUE(sheet->isShowed());
  // The sheet is 210 high and sits at the bottom of the screen: 568 − 210 = 358.
  EXPECT_EQ(sheet->frame(), platform::Rect(0, 358, 320, 210));
  for (int64_t tag = 1; tag <= 4; ++tag)
    EXPECT_EQ(sheet->viewWithTag(tag)->frame().minX(), 16 + (tag - 1) * 76.0) << tag;
  // The dimmed backdrop has alpha 0.5, compared as float.
  EXPECT_EQ(sheet->backView()->alpha(), static_cast<float>(0.5));
  platform::SimulateTap(win, {160, 100});  // the dimmed area
  settle();
  EXPECT_FALSE(SheetIn(win));
  EXPECT_EQ(sheet->backView()->superview(), nullptr);
  EXPECT_EQ(vc->lastShareContent(), std::nullopt) << "nothing shared";

  vc->shareApp();
  settle();
  sheet = SheetIn(win);
  std::shared_ptr<platform::View> cancel;
  // The last titled button among the sheet's subviews is taken as cancel; target buttons are found
  // by tag instead.
  for (const auto& v : sheet->subviews())
    if (auto b = std::dynamic_pointer_cast<platform::Button>(v); b && b->currentTitle()) cancel = b;
  ASSERT_TRUE(cancel);
  // Cancel spans the width less 16 on each side: 320 − 32 = 288.
  EXPECT_EQ(cancel->frame(), platform::Rect(16, 145, 288, 40));
  platform::SimulateTapOnView(cancel);
  settle();
  EXPECT_FALSE(SheetIn(win));
}

TEST_F(ScreenTest, ATargetGathersThePageAndClosesTheSheet) {
  auto vc = launchOnSite();
  vc->shareApp();
  settle();
  auto sheet = SheetIn(window());
  // Tapping target 3 gathers the page title, the address and the icon, together with a JPEG that
  // decodes to the icon's width.
  platform::SimulateTapOnView(sheet->viewWithTag(3));
  ASSERT_TRUE(vc->lastShareContent());
  const auto& content = *vc->lastShareContent();
  EXPECT_EQ(content.target, 3);
  EXPECT_EQ(content.pageTitle, "Orvik 社区");
  EXPECT_EQ(content.pageUrl, site_.baseURL() + "/");
  ASSERT_TRUE(content.iconJPEG);
  auto decoded = platform::Image::imageWithData(*content.iconJPEG);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), content.icon->pixelWidth());
  settle();
  EXPECT_FALSE(SheetIn(window()));
}

TEST_F(ScreenTest, ATargetTappedWhileTheSheetAppearsIsSharedButTheSheetStays) {
  auto vc = launchOnSite();
  vc->shareApp();
  auto sheet = SheetIn(window());
  td.advance(0.1);
  // Target 1 is tapped 0.1 s into the sheet's appearance. The content is gathered anyway, but the
  // sheet only goes once dismiss is called after it has fully appeared.
  sheet->shareButtonClick(*sheet->viewWithTag(1));
  EXPECT_EQ(vc->lastShareContent()->target, 1);
  settle();
  EXPECT_TRUE(SheetIn(window())) << "dismiss ignored until shown";
  sheet->dismiss();
  settle();
  EXPECT_FALSE(SheetIn(window()));
}

TEST_F(ScreenTest, APageWithoutATitleGathersEmptyTexts) {
  auto vc = launchOnSite();
  vc->ovWebView()->loadHTMLString_baseURL("<p>no title</p>", "http://x.example/");
  settle();
  // Index 5 opens no app but still records the content; a page with no title gives an empty page
  // title.
  vc->shareAppWithIndex(5);
  EXPECT_EQ(vc->lastShareContent()->pageTitle, "");
  EXPECT_EQ(vc->lastShareContent()->target, 5);
}

}  // namespace
}  // namespace orvik::app
