/*
 * Drives the Weibo bridge's web path on a device without the Weibo app, for both the command line
 * and the demo. WeiboCommand dispatches each `weibo` word: allow and deny follow the authorisation
 * page's link back carrying access_token or error, close and the composer buttons are simulated
 * taps, type and clear edit the composer text, and service hands the remaining words to the
 * loopback Weibo web services. The Require helpers check the page or the composer phase first and
 * turn a wrong state into an error that says what to do. ComposerRoad runs three shares in a row
 * (allow then send, deny, and allow against a service set to answer errors) and checks each
 * outcome against the trace events recorded since a mark.
 */
#include "tools/orvik/weibo_commands.h"

#include <algorithm>

#include "app/share/ov_share_view.h"
#include "bridges/weibo/wb_authorize_web_view.h"
#include "bridges/weibo/wb_composer_view_controller.h"
#include "bridges/weibo/weibo_sdk.h"
#include "platform/foundation/url.h"
#include "platform/net/cookie_storage.h"
#include "platform/ui/application_main.h"
#include "platform/ui/touch_simulation.h"
#include "platform/ui/window.h"
#include "tools/orvik/app_commands.h"
#include "tools/peers/weibo_web_services.h"

namespace orvik::cli {

using platform::Status;
using platform::Value;
using Args = std::vector<std::string>;
namespace wb = orvik::weibo;

namespace {

constexpr const char* kUsage =
    "usage: weibo allow|deny|close | weibo type TEXT|clear|send|cancel|keyboard | weibo show | "
    "weibo service answer ok|error [CODE]|not-json|drop|posts|requests";

// The names of the cookies the app holds for the authorisation page's host.
std::vector<std::string> PageCookieNames() {
  // Returns an empty list when the device has no shared cookie storage. The URL is the https
  // origin of the SDK's open-platform web host plus a slash, so only the cookies the storage
  // returns for that URL are counted.
  std::vector<std::string> names;
  auto storage = platform::CookieStorage::shared();
  if (!storage) return names;
  const std::string url =
      wb::WeiboServiceHosts::httpsOrigin(wb::WeiboSDK::serviceHosts().openPlatformWebHost) + "/";
  for (const auto& cookie : storage->cookiesForURL(url)) names.push_back(cookie.name);
  return names;
}

Value PageState(const std::shared_ptr<wb::WBAuthorizeWebView>& page) {
  if (!page) return Value();
  // If there is no request, url becomes a null value. links is the number of link URLs the web
  // view reports.
  auto request = page->webView()->request();
  return platform::Dictionary{
      {"url", request ? Value(platform::RedactURLForTrace(request->url)) : Value()},
      {"title", Value(page->webView()->title())},
      {"loading", Value(page->webView()->isLoading())},
      {"links", Value(static_cast<int64_t>(page->webView()->linkURLs().size()))}};
}

Json WeiboStateJson() {
  Json cookies = Json::array();
  for (const auto& name : PageCookieNames()) cookies.push_back(name);
  // Every member is rebuilt on each call: the visible page (null when there is none), the
  // composer's last recorded state, and the cookie names.
  return Json{{"authorizePage", ValueToJson(PageState(wb::WBAuthorizeWebView::visiblePage()))},
              {"composer", ValueToJson(wb::WBComposerViewController::lastStateJSON())},
              {"pageCookies", cookies}};
}

std::shared_ptr<wb::WBAuthorizeWebView> RequirePage(Status& status) {
  auto page = wb::WBAuthorizeWebView::visiblePage();
  // A page that exists but has no current page yet is reset to null, so callers only need to test
  // the pointer. The status tells them which of the two cases happened.
  if (!page) {
    status = CliError("no Weibo authorisation page is open (share to Weibo without the Weibo app)");
  } else if (!page->webView()->currentPage()) {
    status = CliError("the authorisation page has not loaded yet (wait first)");
    page.reset();
  }
  return page;
}

std::shared_ptr<wb::WBComposerViewController> RequireComposer(Status& status) {
  auto composer = wb::WBComposerViewController::current();
  // Answered and cancelled composers count as not open. Posting and authorising composers cannot
  // take input, and each gets its own hint. Only a composer in some other phase is returned.
  if (!composer || composer->phase() == wb::WBComposerViewController::Phase::kAnswered ||
      composer->phase() == wb::WBComposerViewController::Phase::kCancelled) {
    status = CliError("the Weibo composer is not open (share to Weibo without the Weibo app)");
    return nullptr;
  }
  if (composer->phase() == wb::WBComposerViewController::Phase::kPosting) {
    status = CliError("the Weibo composer has sent its post and is waiting for the answer (wait)");
    return nullptr;
  }
  if (composer->phase() == wb::WBComposerViewController::Phase::kAuthorizing) {
    status = CliError("the authorisation page is over the composer (weibo allow|deny|close first)");
    return nullptr;
  }
  return composer;
}

Status Tap(RunContext& ctx, const std::shared_ptr<platform::View>& view, const std::string& what) {
  // Reports the class of the view the simulated tap landed on, or "nothing". It returns OK either
  // way, so a tap that hits nothing is not an error.
  auto taken = platform::SimulateTapOnView(view);
  ctx.out() << "weibo " << what << ": tapped " << (taken ? taken->className() : "nothing") << "\n";
  return Status::OK();
}

Status FollowLinkBack(RunContext& ctx, const std::string& what, const std::string& parameter,
                      const std::string& label) {
  Status status;
  auto page = RequirePage(status);
  if (!page) return status;
  // linkBackWith looks for a link back to the app carrying the parameter: allow passes
  // access_token and deny passes error. If the click fails, its own status is returned unchanged.
  auto link = page->linkBackWith(parameter);
  if (!link) return CliError("weibo " + what + ": the page has no " + label + " link back to the app");
  if (auto s = page->webView()->clickLink(*link); !s.ok()) return s;
  ctx.out() << "weibo " << what << ": followed the page's " << label << " link to "
            << platform::RedactURLForTrace(*link) << "\n";
  return Status::OK();
}

void PrintState(RunContext& ctx) {
  auto page = wb::WBAuthorizeWebView::visiblePage();
  if (page) {
    auto request = page->webView()->request();
    ctx.out() << "authorize page  "
              << (request ? platform::RedactURLForTrace(request->url) : std::string("(loading)"))
              << " \"" << page->webView()->title() << "\"" << (page->webView()->isLoading() ? ", loading" : "")
              << "\n";
  } else {
    ctx.out() << "authorize page  none\n";
  }
  // The composer's last state is read as a dictionary. A missing phase or picture prints as "?", a
  // missing count as 0, and statusCode is printed only when it is present.
  const Value state = wb::WBComposerViewController::lastStateJSON();
  if (const auto* d = state.dictionaryIf()) {
    ctx.out() << "composer        " << d->get("phase").toString().value_or("?") << ", count "
              << d->get("count").toInteger().value_or(0) << ", picture "
              << d->get("picture").toString().value_or("?");
    if (auto code = d->get("statusCode").toInteger()) ctx.out() << ", answered " << *code;
    ctx.out() << "\n                \"" << d->get("text").toString().value_or("") << "\"\n";
  } else {
    ctx.out() << "composer        none\n";
  }
  auto cookies = PageCookieNames();
  // With no cookies the line reads "none"; otherwise the names follow, separated by commas.
  ctx.out() << "page cookies    " << (cookies.empty() ? std::string("none") : "") ;
  for (size_t i = 0; i < cookies.size(); ++i) ctx.out() << (i ? ", " : "") << cookies[i];
  ctx.out() << "\n";
}

Status WeiboCommand(RunContext& ctx, const Args& args) {
  const std::string& what = args[0];
  // only(n) makes each word take an exact word count, args[0] included. A wrong count falls
  // through to the usage error; for example, `weibo type` with no text gives usage.
  auto only = [&](size_t n) { return args.size() == n; };
  if (what == "allow" && only(1)) return FollowLinkBack(ctx, "allow", "access_token", "授权 (allow)");
  if (what == "deny" && only(1)) return FollowLinkBack(ctx, "deny", "error", "取消 (deny)");
  if (what == "close" && only(1)) {
    auto page = wb::WBAuthorizeWebView::visiblePage();
    if (!page) return CliError("weibo close: no Weibo authorisation page is open");
    return Tap(ctx, page->closeButton(), "close");
  }
  if (what == "show" && only(1)) {
    PrintState(ctx);
    return Status::OK();
  }
  // service accepts any number of further words. The services parse them and write to the same
  // output stream.
  if (what == "service") {
    if (!ctx.services.weiboWeb) return CliError("weibo service: the Weibo web services are not running");
    return ctx.services.weiboWeb->runCommand(Args(args.begin() + 1, args.end()), ctx.out());
  }
  Status status;
  if (what == "type" && only(2)) {
    auto composer = RequireComposer(status);
    if (!composer) return status;
    composer->textView()->typeText(args[1]);
    ctx.out() << "weibo type: the count shows " << composer->countLabel()->text().value_or("")
              << (composer->countWBWord() < 0 ? " in red" : "") << "\n";
    return Status::OK();
  }
  if (what == "clear" && only(1)) {
    auto composer = RequireComposer(status);
    if (!composer) return status;
    composer->textView()->clearTextAsTyped();
    ctx.out() << "weibo clear: the count shows " << composer->countLabel()->text().value_or("") << "\n";
    return Status::OK();
  }
  if ((what == "send" || what == "cancel" || what == "keyboard") && only(1)) {
    auto composer = RequireComposer(status);
    if (!composer) return status;
    // The button is chosen by the word. All three go through Tap, so a tap that misses is reported
    // but does not fail.
    auto button = what == "send"     ? composer->sendButton()
                  : what == "cancel" ? composer->cancelButton()
                                     : composer->keyboardButton();
    return Tap(ctx, button, what);
  }
  return CliError(kUsage);
}

// ---- The demo's road.

Status Broken(const std::string& why) { return CliError(why); }

// Each demo step waits until the run has settled before checking anything, so the checks see the
// effects of a tap.
Status Settle(DemoContext& demo) { return WaitUntilSettled(demo.run); }

Status Tapped(DemoContext& demo, const std::shared_ptr<platform::View>& view) {
  platform::SimulateTapOnView(view);
  return Settle(demo);
}

// Menu, Share, Weibo on the sheet, as a finger does it.
Status ShareToWeibo(DemoContext& demo) {
  // The app is launched only when no screen is up, so a later share can start from whatever screen
  // an earlier share left.
  if (!LaunchedScreen()) {
    if (auto s = LaunchApp(demo.run); !s.ok()) return s;
  }
  if (auto s = Settle(demo); !s.ok()) return s;
  auto screen = LaunchedScreen();
  if (!screen) return Broken("the app has no screen");
  auto menu = screen->menu();
  // The menu is opened only when it is not already expanding. Then menu entry 2 is tapped, which
  // the road expects to put the share sheet into the window.
  if (!menu->isExpanding()) {
    if (auto s = Tapped(demo, menu->startButton()); !s.ok()) return s;
  }
  if (auto s = Tapped(demo, menu->menusArray()[2]); !s.ok()) return s;
  std::shared_ptr<orvik::app::OVShareView> sheet;
  // The sheet is searched for among the window's direct subviews. If several match, the last one
  // wins.
  for (const auto& v : screen->view()->window()->subviews())
    if (auto found = std::dynamic_pointer_cast<orvik::app::OVShareView>(v)) sheet = found;
  if (!sheet) return Broken("Share did not open the sheet");
  auto button = sheet->viewWithTag(3);
  if (!button) return Broken("the sheet has no Weibo target");
  return Tapped(demo, button);
}

// The composer's answer as the trace told it, since `mark`.
std::optional<platform::Dictionary> ComposerAnswer(const DemoContext& demo, size_t mark) {
  // Returns the fields of the first screen event since mark that comes from the Weibo composer
  // with state answered. Taking a fresh mark before each share keeps earlier answers out.
  for (const auto& e : demo.eventsSince(mark, "screen"))
    if (e.fields.get("what") == Value("weibo-composer") && e.fields.get("state") == Value("answered"))
      return e.fields;
  return std::nullopt;
}

// Counts the log events since mark whose text is exactly equal to text. The road expects exactly
// one after an accepted post and none after a refused one, so a duplicate log also fails.
size_t Logged(const DemoContext& demo, size_t mark, const std::string& text) {
  auto logs = demo.eventsSince(mark, "log");
  return static_cast<size_t>(std::count_if(logs.begin(), logs.end(), [&](const auto& e) {
    return e.fields.get("text") == Value(text);
  }));
}

// Follows the open page's link back with `parameter`, as a tap on it does.
Status FollowBack(DemoContext& demo, const std::string& parameter) {
  auto page = wb::WBAuthorizeWebView::visiblePage();
  if (!page) return Broken("no authorisation page is open");
  auto link = page->linkBackWith(parameter);
  if (!link) return Broken("the page has no link back with " + parameter);
  if (auto s = page->webView()->clickLink(*link); !s.ok()) return s;
  return Settle(demo);
}

Status ComposerRoad(DemoContext& demo) {
  RunContext& ctx = demo.run;
  if (!ctx.services.weiboWeb) return Broken("the Weibo web services are not running");
  // The road is for a device without the Weibo app (a kept device may have
  // it from an earlier demo).
  ctx.device->uninstallApp("com.sina.weibo");
  auto services = ctx.services.weiboWeb;

  // mark is the number of events before this share, so the later checks read only what this share
  // produced.
  size_t mark = demo.events.size();
  if (auto s = ShareToWeibo(demo); !s.ok()) return s;
  auto page = wb::WBAuthorizeWebView::visiblePage();
  auto composer = wb::WBComposerViewController::current();
  if (!composer) return Broken("without Weibo the share did not open the composer");
  if (!page || !page->webView()->currentPage()) return Broken("the composer did not open the authorisation page");
  demo.say("without Weibo: the composer \"" + composer->textView()->text() + "\" under the page \"" +
           page->webView()->title() + "\", cookies of the page's host: " +
           std::to_string(PageCookieNames().size()));
  demo.keyScreen("weibo authorize page");
  if (auto s = FollowBack(demo, "access_token"); !s.ok()) return s;
  if (wb::WBAuthorizeWebView::visiblePage()) return Broken("the page stayed after allow");
  if (!PageCookieNames().empty()) return Broken("the page's cookies outlived it");
  demo.say("allow: the page closed with a token and its cookies gone; the count shows " +
           composer->countLabel()->text().value_or(""));
  demo.keyScreen("weibo composer");
  // posts() is read only after the run settles. An empty list means the status never reached the
  // service.
  platform::SimulateTapOnView(composer->sendButton());
  if (auto s = Settle(demo); !s.ok()) return s;
  auto posts = services->posts();
  if (posts.empty()) return Broken("the status did not reach the service");
  demo.say("send: " + peers::DescribePost(posts.back()));
  if (!posts.back().pictureName || *posts.back().pictureName != "pic")
    return Broken("the picture was not the file part \"pic\"");
  if (Logged(demo, mark, "分享微博成功") != 1) return Broken("the accepted post was not logged");
  demo.say("the app logged 分享微博成功");

  // Second share: following the link back with error must make the composer answer with statusCode
  // -3.
  mark = demo.events.size();
  if (auto s = ShareToWeibo(demo); !s.ok()) return s;
  if (auto s = FollowBack(demo, "error"); !s.ok()) return s;
  auto denied = ComposerAnswer(demo, mark);
  if (!denied || denied->get("statusCode") != Value(-3)) return Broken("deny did not answer -3");
  demo.say("deny: the app was answered -3 (error " +
           denied->get("userInfo")["error"].toString().value_or("?") + "), nothing logged");

  // Third share: the service is set to error answers before sharing and set back to ok once the
  // send has settled. The composer answer must then be -8, and the success text must not be
  // logged.
  services->setAnswer(peers::WeiboWebServices::Answer::kError);
  mark = demo.events.size();
  if (auto s = ShareToWeibo(demo); !s.ok()) return s;
  if (auto s = FollowBack(demo, "access_token"); !s.ok()) return s;
  auto again = wb::WBComposerViewController::current();
  if (!again) return Broken("the composer went away after allow");
  platform::SimulateTapOnView(again->sendButton());
  if (auto s = Settle(demo); !s.ok()) return s;
  services->setAnswer(peers::WeiboWebServices::Answer::kOk);
  auto refused = ComposerAnswer(demo, mark);
  if (!refused || refused->get("statusCode") != Value(-8)) return Broken("a refused post did not answer -8");
  if (Logged(demo, mark, "分享微博成功") != 0) return Broken("a refused post was logged");
  demo.say("the service answered error_code " +
           std::to_string(refused->get("userInfo")["error_code"].toInteger().value_or(0)) +
           ": the app was answered -8 with the reply, nothing logged");
  return Status::OK();
}

}  // namespace

// Stores the running services in the context, where the weibo command and ComposerRoad look for
// them. A start failure is wrapped with the services' name.
Status StartWeiboWebServices(RunContext& context) {
  auto services = peers::WeiboWebServices::Start(context.device);
  if (!services.ok()) return WithReason("the Weibo web services", services.error());
  context.services.weiboWeb = *services;
  return Status::OK();
}

void AddWeiboStateReporter(RunContext& context) {
  // The reporter ignores its argument and rebuilds the state on each call.
  context.setStateReporter("weibo", [](RunContext&) { return WeiboStateJson(); });
}

void AddWeiboCommands(CommandRegistry& registry) {
  registry.add(Command{
      "weibo", "weibo allow|deny|close|type TEXT|clear|send|cancel|keyboard|show|service ...",
      "drive Weibo without the Weibo app: the authorisation page (allow, deny, close), the "
      "composer (type, clear, send, cancel, keyboard), their state (show) and the Weibo web "
      "services on loopback (service answer ok|error [CODE]|not-json|drop, service posts, service requests)",
      1, 4, WeiboCommand});
}

std::vector<DemoRoad> WeiboWebDemoRoads() {
  return {{"sharing to Weibo without the Weibo app: authorisation page and composer", ComposerRoad}};
}

}  // namespace orvik::cli
