/*
 * Implements the script commands that launch the app and act on its screen, and the helpers other
 * command groups use to launch, end and settle it. LaunchApp first resolves the site, which may
 * mean serving a folder on loopback and reinstalling a copy of the bundle whose config.ov names
 * it. It then runs AppMain with an application loop that returns at once, and keeps an AppSession
 * in the run's services while the app lives. Screen commands reach the app through the launched
 * delegate's window: the app's ViewController as root is the main screen, any other root is a
 * covering screen, and a share-view subview is the open sheet. Taps are simulated at view centres
 * converted for the window, and each report names the view that took the tap.
 */
#include "tools/orvik/app_commands.h"

#include <charconv>
#include <cmath>

#include "app/app_main.h"
#include "app/util/ov_community_config.h"
#include "app/share/ov_share_view.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/json.h"
#include "platform/net/loopback_server.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application_main.h"
#include "platform/ui/pending_animations.h"
#include "platform/ui/touch_simulation.h"
#include "platform/ui/ui_state.h"
#include "platform/ui/window.h"
#include "tools/orvik/app_process.h"
#include "tools/orvik/device_commands.h"
#include "tools/orvik/script_engine.h"
#include "tools/orvik/weibo_commands.h"

namespace orvik::cli {

using platform::Status;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

// What a launch keeps for the run: the app itself, which ends with the run
// so that the next run can launch again.
struct AppSession {
  // Destroying the session terminates the application and resets the shared community
  // configuration. This happens when the run drops the session, when EndApp resets it, or when a
  // failed launch does, so a later launch starts from a reset configuration.
  ~AppSession() {
    platform::TerminateApplication();
    orvik::app::OVCommunityConfig::shareConfig()->reset();
  }
};

namespace {

// Upper bound for WaitUntilSettled, in seconds of main run loop time: 600, ten minutes.
constexpr double kMaxWaitSeconds = 600;

// The run's site, when it is not the bundle's own: --site (an address, or a
// folder served on loopback), or the demo site beside the bundle (the
// example app's). The bundle is then installed again from a copy whose
// config.ov names that site, as a build for that site would.
platform::Result<std::string> PrepareSite(RunContext& ctx) {
  // A relaunch finds the site the first launch served, and the installed
  // bundle already naming it.
  if (ctx.services.site) return ctx.services.site->baseURL() + "/";
  // Returns the base URL with a trailing "/", or an empty string when there is no site to name; a
  // bundle without a path on disk has no site.
  auto bundle = ctx.application->bundle();
  if (!bundle->bundlePath()) return std::string();
  fs::path appDir = *bundle->bundlePath();
  std::string base;
  std::shared_ptr<platform::LoopbackServer> served;
  // --site wins over a site folder, and the folder beside the bundle is tried only when neither
  // option is given; if none of the three yields a site, the bundle stays as installed.
  std::optional<fs::path> folder = ctx.options.siteFolder;
  if (!ctx.options.siteURL && !folder) folder = SiteBesideBundle(appDir);
  if (ctx.options.siteURL) {
    base = *ctx.options.siteURL;
  } else if (folder) {
    // Serving needs the run's serveSite starter, and a failed serve keeps its reason in the error.
    if (!ctx.starters.serveSite) return CliError("launch: this run cannot serve a site folder");
    auto server = ctx.starters.serveSite(*folder);
    if (!server)
      return WithReason("launch: cannot serve " + folder->string(), server.error()).error();
    served = *server;
    base = served->baseURL() + "/";
  } else {
    return std::string();
  }

  // The copy lives in the device's directory under bundles/<bundle identifier>, one per app, so a
  // later install for the same app replaces it.
  fs::path copy = ctx.device->directory() / "bundles" / bundle->bundleIdentifier();
  std::error_code ec;
  // A relaunch runs the copy the first launch made, which names the site
  // already (copying it onto itself would remove it first).
  if (fs::equivalent(appDir, copy, ec)) return base;

  // The copy's config starts from the bundle's config.ov when that parses as a JSON dictionary,
  // otherwise from an empty one; either way only "key" is set, to the base URL.
  platform::Dictionary config;
  if (auto path = bundle->pathForResource_ofType("config", "ov")) {
    if (auto bytes = platform::ReadFileContents(*path)) {
      auto parsed = platform::ParseJSON(platform::StringFromData(*bytes));
      if (parsed && parsed->isDictionary()) config = parsed->asDictionary();
    }
  }
  config.set("key", platform::Value(base));
  auto json = platform::WriteJSON(platform::Value(config));
  if (!json) return json.error();

  // Removes any earlier copy before creating the folder again, so files from an older bundle do
  // not survive; an error from remove_all is ignored, since the folder may not exist yet.
  fs::remove_all(copy, ec);
  // A device's own folders are private (0700), this one as the rest.
  if (auto made = platform::CreateDirectories(copy); !made.ok())
    return CliError("launch: cannot copy the app bundle: " + made.error().localizedDescription());
  fs::copy(appDir, copy, fs::copy_options::recursive, ec);
  if (ec) return CliError("launch: cannot copy the app bundle: " + ec.message());
  // config.ov is written after the recursive copy, so it replaces the bundle's own config.ov in
  // the copy.
  if (!platform::WriteFileAtomically(copy / "config.ov", platform::DataFromString(*json), 0644))
    return CliError("launch: cannot write the site configuration");
  auto installed = ctx.device->installApp(copy);
  if (!installed) return installed.error();
  // The served site is stored only after the install succeeds; with --site nothing was served and
  // the stored site is null.
  ctx.services.site = std::move(served);
  return base;
}

// Null when no application delegate is launched.
std::shared_ptr<platform::Window> ScreenWindow() {
  auto delegate = platform::LaunchedApplicationDelegate();
  return delegate ? delegate->window() : nullptr;
}

// The screen that has taken the window from the app's main screen (the
// Weibo composer, say), if one has.
std::shared_ptr<platform::ViewController> CoveringScreen() {
  // A window whose root is not the app's ViewController counts as covered; with no window nothing
  // covers.
  auto window = ScreenWindow();
  if (!window || LaunchedScreen()) return nullptr;
  return window->rootViewController();
}

// On failure status is set and the null screen is returned, so callers test the pointer and then
// return status; on success status is left untouched.
std::shared_ptr<orvik::app::ViewController> RequireScreen(Status& status) {
  auto screen = LaunchedScreen();
  if (screen) return screen;
  if (auto covering = CoveringScreen()) {
    status = CliError("the app's main screen is covered by " + covering->className() +
                      " (finish with it first)");
  } else {
    status = CliError("the app is not running (launch it first)");
  }
  return screen;
}

// The share sheet on screen, if any.
std::shared_ptr<orvik::app::OVShareView> OpenSheet() {
  // Only the window's direct subviews are searched, and the first OVShareView among them is
  // returned.
  auto window = ScreenWindow();
  if (!window) return nullptr;
  for (const auto& view : window->subviews())
    if (auto sheet = std::dynamic_pointer_cast<orvik::app::OVShareView>(view)) return sheet;
  return nullptr;
}

// For example "Button (tag 3)", only the class name for tag 0, or "nothing" when the tap hit no
// view.
std::string Describe(const std::shared_ptr<platform::View>& view) {
  if (!view) return "nothing";
  std::string text = view->className();
  if (view->tag() != 0) text += " (tag " + std::to_string(view->tag()) + ")";
  return text;
}

// Always returns OK: a tap that lands on an unexpected view is reported, not treated as an error.
Status TapAt(RunContext& ctx, platform::Point point, const std::string& what) {
  auto taken = platform::SimulateTap(ScreenWindow(), point);
  ctx.out() << "tap " << what << " at (" << point.x << ", " << point.y << "): " << Describe(taken)
            << " took it\n";
  return Status::OK();
}

// The bounds' midpoint, converted with a null target view; callers hand the result to SimulateTap
// on the screen window.
platform::Point CenterInWindow(const platform::View& view) {
  auto b = view.bounds();
  return view.convertPoint_toView({b.midX(), b.midY()}, nullptr);
}

// Same whole-string rule as an integer parse: "2" gives 2, "-1" gives -1 for callers to
// range-check, and "2a" or "" give nullopt.
std::optional<int64_t> ParseIndex(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The screen is non-null here, because LaunchApp fails when no screen appears; a page without an
// address prints "(no address)".
Status Launch(RunContext& ctx, const Args&) {
  if (auto s = LaunchApp(ctx); !s.ok()) return s;
  auto screen = LaunchedScreen();
  ctx.out() << "launched " << ctx.application->bundleIdentifier() << " showing "
            << screen->basicUrlString().value_or("(no address)") << "\n";
  return Status::OK();
}

Status Wait(RunContext& ctx, const Args&) { return WaitUntilSettled(ctx); }

Status Scroll(RunContext& ctx, const Args& args) {
  double y = 0;
  // from_chars reads "inf" and "nan" as doubles, so isfinite rejects them, just as the end check
  // rejects trailing text such as "10pt".
  auto [end, ec] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), y);
  if (ec != std::errc() || end != args[0].data() + args[0].size() || !std::isfinite(y))
    return CliError("scroll: \"" + args[0] + "\" is not a number of points");
  Status status;
  auto screen = RequireScreen(status);
  if (!screen) return status;
  auto scroll = screen->ovWebView()->scrollView();
  // Only the vertical offset changes, since the current horizontal offset is passed back; the
  // printed value is the offset read after the drag.
  if (!scroll->dragToContentOffset({scroll->contentOffset().x, y}))
    return CliError("scroll: the page cannot be scrolled");
  ctx.out() << "page offset " << scroll->contentOffset().y << "\n";
  return Status::OK();
}

Status Tap(RunContext& ctx, const Args& args) {
  Status status;
  auto screen = RequireScreen(status);
  if (!screen) return status;
  const auto& what = args[0];
  // Every branch checks its own word count, because the registry admits one or two words for any
  // tap form.
  auto menu = screen->menu();
  if (what == "start") {
    if (args.size() != 1) return CliError("usage: tap start");
    return TapAt(ctx, CenterInWindow(*menu->startButton()), "start");
  }
  if (what == "back") {
    if (args.size() != 1) return CliError("usage: tap back");
    return TapAt(ctx, CenterInWindow(*screen->backButton()), "back");
  }
  if (what == "item") {
    if (args.size() != 2) return CliError("usage: tap item N");
    auto index = ParseIndex(args[1]);
    auto count = static_cast<int64_t>(menu->menusArray().size());
    // Valid indexes run from 0 to count-1: with three items, "3" fails with "(0 to 2)".
    if (!index || *index < 0 || *index >= count)
      return CliError("tap item: \"" + args[1] + "\" is not an item (0 to " +
                      std::to_string(count - 1) + ")");
    const auto& item = menu->menusArray()[*index];
    // An item can be tapped only while the menu is expanding and the item is attached to the menu
    // view.
    if (!menu->isExpanding() || item->superview() != menu)
      return CliError("tap item: the menu is not open (tap start first)");
    return TapAt(ctx, CenterInWindow(*item), "item " + args[1]);
  }
  if (what == "outside") {
    if (args.size() != 1) return CliError("usage: tap outside");
    if (!menu->isExpanding()) return CliError("tap outside: the menu is not open");
    // A point of the menu's bounds clear of its items and start button.
    auto b = menu->bounds();
    // Tries points on the vertical midline from the centre upward in 20-point steps, stopping
    // before the top edge: with bounds 0 to 200 high it tests y = 100, 80, 60, 40 and 20. Frames
    // are compared in the menu's coordinates, and only the chosen point is converted for the tap.
    for (double y = b.midY(); y > b.minY(); y -= 20) {
      platform::Point p{b.midX(), y};
      bool clear = !menu->startButton()->frame().containsPoint(p);
      for (const auto& item : menu->menusArray()) clear = clear && !item->frame().containsPoint(p);
      if (clear) return TapAt(ctx, menu->convertPoint_toView(p, nullptr), "outside");
    }
    return CliError("tap outside: no free point in the menu");
  }
  if (what == "dim") {
    if (args.size() != 1) return CliError("usage: tap dim");
    auto sheet = OpenSheet();
    if (!sheet) return CliError("tap dim: no share sheet is open");
    auto b = sheet->backView()->bounds();
    double top = sheet->frame().minY();
    // The point is horizontally centred in the dimmed view, at half the sheet's top y: a sheet
    // whose top is at 400 gives y 200.
    return TapAt(ctx, sheet->backView()->convertPoint_toView({b.midX(), top / 2}, nullptr), "dim");
  }
  if (what == "link") {
    if (args.size() != 2) return CliError("usage: tap link N|HREF");
    auto web = screen->ovWebView();
    auto links = web->linkURLs();
    auto index = ParseIndex(args[1]);
    // A number that is a valid index clicks that link; anything else, including a number past the
    // end, is tried as an href, so "5" on a page with 3 links looks for href "5".
    Status followed = index && *index >= 0 && static_cast<size_t>(*index) < links.size()
                          ? web->clickLinkAtIndex(static_cast<size_t>(*index))
                          : web->clickLink(args[1]);
    if (!followed.ok())
      return CliError("tap link: the page has no link \"" + args[1] + "\" (it has " +
                      std::to_string(links.size()) + ")");
    ctx.out() << "tap link " << args[1] << "\n";
    return Status::OK();
  }
  return CliError("usage: tap start|item N|back|outside|dim|link N|HREF");
}

Status Share(RunContext& ctx, const Args& args) {
  Status status;
  auto screen = RequireScreen(status);
  if (!screen) return status;
  auto sheet = OpenSheet();
  if (!sheet) return CliError("share: no share sheet is open (tap item 2 first)");
  if (args[0] == "cancel") {
    // Cancel is taken to be the first direct Button subview that has a title.
    for (const auto& view : sheet->subviews())
      if (auto button = std::dynamic_pointer_cast<platform::Button>(view);
          button && button->currentTitle())
        return TapAt(ctx, CenterInWindow(*button), "cancel");
    return CliError("share cancel: the sheet has no Cancel button");
  }
  auto target = ParseIndex(args[0]);
  // Targets are found by view tag, so the number given is matched to a tag from 1 to 4 on the
  // sheet.
  if (!target || *target < 1 || *target > 4)
    return CliError("share: \"" + args[0] + "\" is not a target (1 to 4, or cancel)");
  auto button = sheet->viewWithTag(*target);
  if (!button) return CliError("share: the sheet has no target " + args[0]);
  platform::Point at = CenterInWindow(*button);
  auto taken = platform::SimulateTap(ScreenWindow(), at);
  ctx.out() << "tap share " << args[0] << " at (" << at.x << ", " << at.y
            << "): " << Describe(taken) << " took it\n";
  const auto& content = screen->lastShareContent();
  // The share summary is printed only when the tap reached the target button itself and the
  // screen's last share content names that target; otherwise only the tap line appears.
  if (taken == button && content && content->target == *target) {
    ctx.out() << "share " << content->target << ": title \"" << content->pageTitle << "\", url "
              << (content->pageUrl.empty() ? "(none)" : content->pageUrl) << ", icon "
              << (content->iconJPEG ? std::to_string(content->iconJPEG->size()) + " bytes of JPEG"
                                    : std::string("missing"))
              << "\n";
  }
  return Status::OK();
}

Status Alert(RunContext&, const Args& args) {
  auto index = ParseIndex(args[0]);
  if (!index) return CliError("alert: \"" + args[0] + "\" is not a button index");
  // The parsed index is passed on unchecked, so answerFrontAlert decides what is in range, and its
  // status is returned.
  return platform::AlertView::answerFrontAlert(*index);
}

// true gives "hidden", false gives "shown".
std::string OnOff(bool hidden) { return hidden ? "hidden" : "shown"; }

// Without the main screen, prints one line naming the covering screen or saying that the app is
// not running.
void PrintScreen(std::ostream& out) {
  auto screen = LaunchedScreen();
  if (!screen) {
    if (auto covering = CoveringScreen()) {
      out << "screen       " << covering->className() << " has taken over the window\n";
    } else {
      out << "screen       (the app is not running)\n";
    }
    return;
  }
  auto web = screen->ovWebView();
  auto request = web->request();
  out << "page         " << (request ? request->url : std::string("(none)")) << " \""
      << web->title() << "\"" << (web->isLoading() ? ", loading" : "")
      << (web->isHidden() ? ", hidden" : "") << ", offset " << web->scrollView()->contentOffset().y
      << "\n";
  out << "error image  " << OnOff(screen->errorImageView()->isHidden()) << "\n";
  out << "back button  " << OnOff(screen->backButton()->isHidden()) << ", alpha "
      << screen->backButton()->alpha() << "\n";
  auto menu = screen->menu();
  out << "menu         " << (menu->isExpanding() ? "open" : "closed")
      << (menu->isAnimating() ? " (moving)" : "") << ", alpha " << menu->alpha();
  // Only items attached to the menu are listed, each numbered by its tag minus kItemTagBase.
  for (const auto& item : menu->menusArray())
    if (item->superview() == menu)
      out << ", item " << item->tag() - orvik::app::RadialMenu::kItemTagBase << " at ("
          << item->center().x << ", " << item->center().y << ")";
  out << "\n";
  auto sheet = OpenSheet();
  // "moving" means a sheet is present but not showed.
  out << "share sheet  " << (!sheet ? "none" : sheet->isShowed() ? "shown" : "moving") << "\n";
  for (const auto& alert : platform::AlertView::visibleAlerts())
    out << "alert        " << DumpJson(ValueToJson(alert->summaryJSON())) << "\n";
}

Status Show(RunContext& ctx, const Args& args) {
  // Only "show" and "show json" are accepted; json prints DeviceStateJson alone, while the text
  // form adds PrintScreen only while an app session exists.
  if (!args.empty() && args[0] != "json") return CliError("usage: show [json]");
  if (!args.empty()) {
    ctx.out() << DumpJson(DeviceStateJson(ctx)) << "\n";
    return Status::OK();
  }
  PrintDeviceState(ctx, ctx.out());
  if (ctx.services.app) PrintScreen(ctx.out());
  return Status::OK();
}

// Registered on each successful launch; each reporter yields null JSON, or an empty array for
// alerts, when there is nothing to report, so state can still be read once the app has ended.
void AddScreenReporters(RunContext& ctx) {
  ctx.setStateReporter("alerts", [](RunContext&) {
    Json alerts = Json::array();
    for (const auto& alert : platform::AlertView::visibleAlerts())
      alerts.push_back(ValueToJson(alert->summaryJSON()));
    return alerts;
  });
  ctx.setStateReporter("screen", [](RunContext&) {
    auto window = platform::Window::keyWindow();
    if (!window) return Json(nullptr);
    // Lays out pending changes first, so the serialized frames match what a tap would hit.
    window->layoutIfNeeded();
    return ValueToJson(window->toJSON());
  });
  ctx.setStateReporter("webView", [](RunContext&) {
    auto screen = LaunchedScreen();
    return screen ? ValueToJson(screen->ovWebView()->stateJSON()) : Json(nullptr);
  });
  // The Weibo bridge's own screens, shown when the Weibo app is absent.
  AddWeiboStateReporter(ctx);
}

}  // namespace

std::shared_ptr<orvik::app::ViewController> LaunchedScreen() {
  auto window = ScreenWindow();
  if (!window) return nullptr;
  // Null unless the window's root view controller is the app's own ViewController, which is how a
  // covering screen is told apart.
  return std::dynamic_pointer_cast<orvik::app::ViewController>(window->rootViewController());
}

Status LaunchApp(RunContext& ctx) {
  // Either a launched delegate or a held session is enough to refuse a second launch.
  if (platform::LaunchedApplicationDelegate() || ctx.services.app)
    return CliError("launch: the app is already running");
  if (!ctx.application) return CliError("launch: no app is installed");
  // The site is settled before any app state is touched, so a failure here leaves no session
  // behind.
  auto base = PrepareSite(ctx);
  if (!base) return base.error();
  orvik::app::OVCommunityConfig::shareConfig()->reset();
  // The session exists before AppMain runs, so that resetting it on failure terminates whatever
  // part of the app started.
  ctx.services.app = std::make_shared<AppSession>();
  PrepareAppProcess(ctx);
  // The script drives the run loop: the application loop returns at once.
  platform::SetApplicationLoop([] { return 0; });
  // The app's main gets a one-word argument vector ending in a null pointer, as argc 1 requires.
  char name[] = "orvik";
  char* argv[] = {name, nullptr};
  int status = orvik::app::AppMain(1, argv);
  // A zero status is not enough: without the main screen in the window the launch counts as failed
  // and the session is dropped.
  if (status != 0 || !LaunchedScreen()) {
    ctx.services.app.reset();
    return CliError("launch: the app did not start (status " + std::to_string(status) + ")");
  }
  AddScreenReporters(ctx);
  return Status::OK();
}

void EndApp(RunContext& ctx) {
  // Resetting the session runs AppSession's destructor, which terminates the application and
  // resets the configuration; the site kept in ctx.services.site stays for the next launch.
  ctx.services.app.reset();
  platform::TerminateApplication();
}

// A false result from settle means work was still pending when the ten-minute limit ran out,
// reported with the limit in whole seconds.
Status WaitUntilSettled(RunContext&) {
  // Page loads, menu sequences and animations hold the main loop's settle.
  if (!platform::RunLoop::main().settle(kMaxWaitSeconds))
    return CliError("wait: the app is still busy after " +
                    std::to_string(static_cast<int>(kMaxWaitSeconds)) + " seconds");
  return Status::OK();
}

// The two numbers after the help text are the minimum and maximum word counts after the command
// name; tap admits two for item N and link, and show one for json.
void AddAppCommands(CommandRegistry& registry) {
  registry.add(
      {"launch", "launch", "start the app (its site served on loopback, or --site)", 0, 0, Launch});
  registry.add({"wait", "wait", "run until no page load, menu sequence or animation is pending", 0,
                0, Wait});
  registry.add({"scroll", "scroll Y", "drag the page to the vertical offset Y", 1, 1, Scroll});
  registry.add({"tap", "tap start|item N|back|outside|dim|link N|HREF",
                "tap the menu's start button, item N (0 Home, 1 Refresh, 2 Share), the back "
                "button, the open menu away from its items, the share sheet's dimmed area, or "
                "a link of the page (by index or href)",
                1, 2, Tap});
  registry.add({"share", "share N|cancel",
                "tap share target N (1 Moments, 2 WeChat, 3 Weibo, 4 QQ) or Cancel on the sheet", 1,
                1, Share});
  registry.add(
      {"alert", "alert INDEX", "answer the alert in front with button INDEX", 1, 1, Alert});
  registry.add({"show", "show [json]",
                "print the device state and the screen (json: one JSON object)", 0, 1, Show});
}

}  // namespace orvik::cli
