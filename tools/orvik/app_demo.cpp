// What a person sees when they open the app, scroll, go back, use the menu,
// lose the network and share.
#include "tools/orvik/app_demo.h"

#include <cmath>
#include <sstream>

#include "app/share/ov_share_view.h"
#include "platform/ui/application_main.h"
#include "platform/ui/touch_simulation.h"
#include "platform/ui/window.h"
#include "tools/orvik/app_commands.h"

namespace orvik::cli {

using platform::Status;

namespace {

// Turns a road's failure into one of the command line's own errors (domain "orvik", code 1),
// carrying the message that the demo reports.
Status Broken(const std::string& why) { return CliError(why); }

// Rounds to two decimals for printing: 12.3456 becomes round(1234.56) / 100 = 12.35. The stream's
// default format drops trailing zeros, so 20.0 prints as "20".
std::string Num(double v) {
  std::ostringstream os;
  os << std::round(v * 100) / 100;
  return os.str();
}

// Looks for the share sheet among the direct subviews of the launched app's window and returns the
// first OVShareView found. It returns null when there is no delegate, no window or no sheet, and
// the roads read null as "sheet closed".
std::shared_ptr<orvik::app::OVShareView> Sheet() {
  auto delegate = platform::LaunchedApplicationDelegate();
  if (!delegate || !delegate->window()) return nullptr;
  for (const auto& v : delegate->window()->subviews())
    if (auto s = std::dynamic_pointer_cast<orvik::app::OVShareView>(v)) return s;
  return nullptr;
}

// Each step is a finger on the screen followed by the screen settling.
Status Tap(DemoContext& demo, const std::shared_ptr<platform::View>& view) {
  platform::SimulateTapOnView(view);
  return WaitUntilSettled(demo.run);
}

// Launches the app only when no screen exists yet. In both cases it waits for the run to settle
// and then reads the screen again, so the caller gets the screen as it stands afterwards. A failed
// launch is reported with this road's own message, not the launch's status.
Status Screen(DemoContext& demo, std::shared_ptr<orvik::app::ViewController>& screen) {
  screen = LaunchedScreen();
  if (!screen && !LaunchApp(demo.run).ok()) return Broken("the app did not launch");
  if (auto s = WaitUntilSettled(demo.run); !s.ok()) return s;
  screen = LaunchedScreen();
  return screen ? Status::OK() : Broken("the app has no screen");
}

// Launches the app even when it is already running, then takes the screen through Screen. The
// first page must have a readable, non-empty title, and the back button must stay hidden there.
Status LaunchRoad(DemoContext& demo) {
  if (auto s = LaunchApp(demo.run); !s.ok()) return s;
  std::shared_ptr<orvik::app::ViewController> screen;
  if (auto s = Screen(demo, screen); !s.ok()) return s;
  auto web = screen->ovWebView();
  std::string title = web->stringByEvaluatingJavaScriptFromString("document.title");
  demo.say("launched on " + (web->request() ? web->request()->url : "?") + ": \"" + title + "\"");
  if (title.empty()) return Broken("the site's first page has no readable title");
  if (!screen->backButton()->isHidden()) return Broken("the back button shows on the first page");
  demo.say("web view at y 20 (" + Num(web->frame().height()) +
           " points high), back button hidden on the first page");
  demo.keyScreen("first page");
  return Status::OK();
}

// Follows a link so that a back button is expected, checks that the radial menu fades while
// scrolling, then goes back and expects the history to be at its first page again.
Status ScrollRoad(DemoContext& demo) {
  std::shared_ptr<orvik::app::ViewController> screen;
  if (auto s = Screen(demo, screen); !s.ok()) return s;
  auto web = screen->ovWebView();
  if (auto s = web->clickLink("news.html"); !s.ok()) return s;
  if (auto s = WaitUntilSettled(demo.run); !s.ok()) return s;
  demo.say("followed a link to \"" + web->title() + "\"; back button " +
           (screen->backButton()->isHidden() ? "hidden" : "shown"));
  if (screen->backButton()->isHidden()) return Broken("no back button after following a link");
  // The first drag goes down to offset 200 and the second comes back up to 120, so the second one
  // is an upward scroll of 80 points. The menu's alpha is read after each drag once the run has
  // settled.
  web->scrollView()->dragToContentOffset({0, 200});
  if (auto s = WaitUntilSettled(demo.run); !s.ok()) return s;
  double down = screen->menu()->alpha();
  demo.keyScreen("scrolled down");
  web->scrollView()->dragToContentOffset({0, 120});
  if (auto s = WaitUntilSettled(demo.run); !s.ok()) return s;
  double up = screen->menu()->alpha();
  demo.say("scrolled down: menu alpha " + Num(down) + "; scrolled up: menu alpha " + Num(up));
  // The comparison is exact: the menu counts as faded only at alpha 0 and as shown again only at
  // alpha 1, so an alpha still part way through a fade fails the road.
  if (down != 0 || up != 1) return Broken("the menu did not fade out and back in");
  if (auto s = Tap(demo, screen->backButton()); !s.ok()) return s;
  demo.say("back to \"" + web->title() + "\"; back button " +
           (screen->backButton()->isHidden() ? "hidden" : "shown"));
  // Returning to the first page is judged by the history: after the tap there must be nothing left
  // to go back to.
  if (web->canGoBack()) return Broken("the back button did not return to the first page");
  return Status::OK();
}

// Opens the menu with its start button and checks that every item rests on an arc of radius 65
// around the start point, within 0.001 points. It then taps the second item, which the road treats
// as Refresh, and only reports the result.
Status MenuRoad(DemoContext& demo) {
  std::shared_ptr<orvik::app::ViewController> screen;
  if (auto s = Screen(demo, screen); !s.ok()) return s;
  auto menu = screen->menu();
  if (auto s = Tap(demo, menu->startButton()); !s.ok()) return s;
  if (!menu->isExpanding()) return Broken("the start button did not open the menu");
  std::string line = "menu open; items at";
  auto start = menu->startPoint();
  for (const auto& item : menu->menusArray()) {
    auto c = item->center();
    double r = std::hypot(c.x - start.x, c.y - start.y);
    // This is the angle from the direction of decreasing y, turning toward increasing x. An item
    // at dx 65, dy 0 gives atan2(65, 0) = 90°, and one straight above the start point gives 0°.
    double deg = std::atan2(c.x - start.x, start.y - c.y) * 180 / M_PI;
    line += " (" + Num(c.x) + ", " + Num(c.y) + ") r " + Num(r) + " at " + Num(deg) + "°;";
    if (std::abs(r - 65) > 1e-3) return Broken("an item rests off the arc of radius 65");
  }
  demo.say(line);
  demo.keyScreen("menu open");
  if (auto s = Tap(demo, menu->menusArray()[1]); !s.ok()) return s;
  demo.say(std::string("Refresh: menu ") + (menu->isExpanding() ? "open" : "closed") + ", page \"" +
           screen->ovWebView()->title() + "\" loaded again");
  return Status::OK();
}

Status FailureRoad(DemoContext& demo) {
  std::shared_ptr<orvik::app::ViewController> screen;
  if (auto s = Screen(demo, screen); !s.ok()) return s;
  auto& device = *demo.run.device;
  // Home means two taps: the start button opens the menu, then the first item is tapped.
  auto home = [&]() -> Status {
    if (auto s = Tap(demo, screen->menu()->startButton()); !s.ok()) return s;
    return Tap(demo, screen->menu()->menusArray()[0]);
  };
  if (auto s = device.setNetworkState(platform::NetworkState::kOff); !s.ok()) return s;
  Status failed = home();
  // The network is put back on Wi-Fi before the result of the tap is checked. A failed tap
  // therefore never leaves the device offline for later steps.
  if (auto s = device.setNetworkState(platform::NetworkState::kWifi); !s.ok()) return s;
  if (!failed.ok()) return failed;
  demo.say(std::string("network off, Home: error image ") +
           (screen->errorImageView()->isHidden() ? "hidden" : "shown") + ", web view " +
           (screen->ovWebView()->isHidden() ? "hidden" : "shown"));
  if (screen->errorImageView()->isHidden()) return Broken("a failed load shows no error image");
  demo.keyScreen("load error");
  // With the network back, Home must load the page and hide the error image again.
  if (auto s = home(); !s.ok()) return s;
  demo.say(std::string("network back, Home: error image ") +
           (screen->errorImageView()->isHidden() ? "hidden" : "shown") + ", \"" +
           screen->ovWebView()->title() + "\"");
  if (!screen->errorImageView()->isHidden()) return Broken("the error image stayed");
  return Status::OK();
}

Status ShareRoad(DemoContext& demo) {
  std::shared_ptr<orvik::app::ViewController> screen;
  if (auto s = Screen(demo, screen); !s.ok()) return s;
  auto menu = screen->menu();
  if (auto s = Tap(demo, menu->startButton()); !s.ok()) return s;
  // The third menu item opens the share sheet, and the sheet must then be found in the window and
  // report that it is showing.
  if (auto s = Tap(demo, menu->menusArray()[2]); !s.ok()) return s;
  auto sheet = Sheet();
  if (!sheet || !sheet->isShowed()) return Broken("Share did not open the sheet");
  std::string xs;
  for (int64_t tag = 1; tag <= 4; ++tag) xs += " " + Num(sheet->viewWithTag(tag)->frame().minX());
  demo.say("share sheet at y " + Num(sheet->frame().minY()) + ", buttons at x" + xs);
  demo.keyScreen("share sheet");
  // The button tagged 1 is the one the road reports as WeChat Moments. The screen's last share
  // content must be filled in after the tap.
  if (auto s = Tap(demo, sheet->viewWithTag(1)); !s.ok()) return s;
  const auto& content = screen->lastShareContent();
  if (!content) return Broken("picking WeChat Moments gathered nothing");
  demo.say("WeChat Moments: \"" + content->pageTitle + "\" " + content->pageUrl + ", icon " +
           (content->iconJPEG ? std::to_string(content->iconJPEG->size()) + " bytes of JPEG"
                              : std::string("missing")) +
           "; sheet " + (Sheet() ? "open" : "closed"));
  // The sheet is opened a second time straight through the screen's shareApp, without going
  // through the menu.
  screen->shareApp();
  if (auto s = WaitUntilSettled(demo.run); !s.ok()) return s;
  sheet = Sheet();
  if (!sheet) return Broken("the sheet did not open again");
  // Taps the dimmed area above the sheet, centred horizontally and halfway down to the sheet's top
  // edge. A sheet whose top is at y 400 is tapped at y 200.
  platform::SimulateTap(sheet->window(), {sheet->frame().midX(), sheet->frame().minY() / 2});
  if (auto s = WaitUntilSettled(demo.run); !s.ok()) return s;
  demo.say(std::string("a tap on the dimmed area: sheet ") + (Sheet() ? "open" : "closed"));
  if (Sheet()) return Broken("the dimmed area did not close the sheet");
  return Status::OK();
}

}  // namespace

// Screen launches the app whenever no screen exists, so a road after the first does not depend on
// LaunchRoad having succeeded.
std::vector<DemoRoad> AppDemoRoads() {
  return {
      {"the app on the demo site", LaunchRoad},
      {"scrolling, links and back", ScrollRoad},
      {"the radial menu", MenuRoad},
      {"a failed load and Home", FailureRoad},
      {"the share sheet", ShareRoad},
  };
}

}  // namespace orvik::cli
