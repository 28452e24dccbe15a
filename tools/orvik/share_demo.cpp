/*
 * Defines demo roads that drive the app's share sheet with simulated taps and check what the
 * simulated WeChat, Weibo and QQ apps receive and how the app reacts. Each road notes the length
 * of demo.events before acting, then counts the log, open-url and callback events recorded after
 * that mark. The peer's received list shows what the app sent. The order from ShareDemoRoads
 * matters: the install-alert road needs a device without QQ, so it runs before the QQ road
 * installs it. Roads return the first failure as an error and report progress through demo.say.
 */
#include "tools/orvik/share_demo.h"

#include <algorithm>

#include "app/share/ov_share_view.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application_main.h"
#include "platform/ui/touch_simulation.h"
#include "platform/ui/window.h"
#include "tools/orvik/app_commands.h"
#include "tools/peers/qq_peer.h"
#include "tools/peers/wechat_peer.h"
#include "tools/peers/weibo_peer.h"

namespace orvik::cli {

using platform::Status;
using platform::Value;

namespace {

Status Broken(const std::string& why) { return CliError(why); }

// Settling after each tap lets the animations and URL hand-offs the tap starts finish before the
// next step inspects the screen.
Status TapAndSettle(DemoContext& demo, const std::shared_ptr<platform::View>& view) {
  platform::SimulateTapOnView(view);
  return WaitUntilSettled(demo.run);
}

// The app on screen, launched if an earlier road did not.
Status Screen(DemoContext& demo, std::shared_ptr<orvik::app::ViewController>& screen) {
  if (!LaunchedScreen()) {
    if (auto s = LaunchApp(demo.run); !s.ok()) return s;
  }
  if (auto s = WaitUntilSettled(demo.run); !s.ok()) return s;
  screen = LaunchedScreen();
  return screen ? Status::OK() : Broken("the app has no screen");
}

// Menu, Share, then the target's button, as a finger does it.
Status ShareFromTheSheet(DemoContext& demo, int64_t target) {
  std::shared_ptr<orvik::app::ViewController> screen;
  if (auto s = Screen(demo, screen); !s.ok()) return s;
  auto menu = screen->menu();
  // The start button is tapped only when the menu is not already expanding, so a road that finds
  // the menu open goes straight to its entries.
  if (!menu->isExpanding()) {
    if (auto s = TapAndSettle(demo, menu->startButton()); !s.ok()) return s;
  }
  // The menu's third entry is expected to add the share sheet as a subview of the window; if
  // several match, the last one found is used.
  if (auto s = TapAndSettle(demo, menu->menusArray()[2]); !s.ok()) return s;
  std::shared_ptr<orvik::app::OVShareView> sheet;
  for (const auto& v : screen->view()->window()->subviews())
    if (auto found = std::dynamic_pointer_cast<orvik::app::OVShareView>(v)) sheet = found;
  if (!sheet) return Broken("Share did not open the sheet");
  // Targets are found by view tag; in these roads 1 and 2 are WeChat Moments and chat, 3 is Weibo
  // and 4 is QQ.
  auto button = sheet->viewWithTag(target);
  if (!button) return Broken("the sheet has no target " + std::to_string(target));
  return TapAndSettle(demo, button);
}

// Counts the log events after the mark whose text equals the given text exactly.
size_t LogsSince(const DemoContext& demo, size_t mark, const std::string& text) {
  auto logs = demo.eventsSince(mark, "log");
  return static_cast<size_t>(std::count_if(logs.begin(), logs.end(), [&](const auto& e) {
    return e.fields.get("text") == Value(text);
  }));
}

std::string Text(const platform::Dictionary& d, const char* key) {
  const auto* s = d.get(key).stringIf();
  // A missing or non-string value reads as "(none)", so the message still prints and a comparison
  // with an expected value fails.
  return s ? *s : "(none)";
}

Status WeChatRoad(DemoContext& demo) {
  auto peer = peers::WeChatPeer::Install(demo.run.device);
  if (!peer.ok()) return peer.error();
  struct Target {
    int64_t number;
    const char* name;
    const char* scene;
  };
  // Each target must bring exactly one new record carrying the expected scene value, and exactly
  // one success log entry after its mark.
  for (const Target& t : {Target{1, "Moments", "1"}, Target{2, "chat", "0"}}) {
    size_t before = (*peer)->received().size();
    size_t mark = demo.events.size();
    if (auto s = ShareFromTheSheet(demo, t.number); !s.ok()) return s;
    auto got = (*peer)->received();
    if (got.size() != before + 1) return Broken("WeChat received nothing for " + std::string(t.name));
    const auto& r = got.back();
    if (r.refusal) return Broken("WeChat refused the " + std::string(t.name) + " share: " + *r.refusal);
    demo.say(std::string("WeChat ") + t.name + ": " + r.url + " with record " +
             Text(r.record, "command") + ", scene " + Text(r.record, "scene") + ", title \"" +
             Text(r.record, "title") + "\", description \"" + Text(r.record, "description") +
             "\", page " + Text(r.record, "mediaUrl"));
    if (Text(r.record, "scene") != t.scene) return Broken("the record's scene is not " + std::string(t.scene));
    if (LogsSince(demo, mark, "分享微信成功") != 1) return Broken("WeChat's answer was not logged");
    demo.say("WeChat answered 0: the app logged 分享微信成功");
  }
  // Sets the peer's answer to -2 for one share, then restores 0 so that later shares succeed. No
  // success log may follow the cancelled share.
  if (auto s = (*peer)->runCommand({"answer", "-2"}); !s.ok()) return s;
  size_t mark = demo.events.size();
  if (auto s = ShareFromTheSheet(demo, 1); !s.ok()) return s;
  if (auto s = (*peer)->runCommand({"answer", "0"}); !s.ok()) return s;
  if (LogsSince(demo, mark, "分享微信成功") != 0) return Broken("a cancelled share was logged");
  demo.say("WeChat answered -2 (cancelled): nothing logged");
  return Status::OK();
}

Status WeiboRoad(DemoContext& demo) {
  auto peer = peers::WeiboPeer::Install(demo.run.device);
  if (!peer.ok()) return peer.error();
  size_t mark = demo.events.size();
  if (auto s = ShareFromTheSheet(demo, 3); !s.ok()) return s;
  auto got = (*peer)->received();
  if (got.empty()) return Broken("Weibo received nothing");
  const auto& r = got.back();
  if (r.refusal) return Broken("Weibo refused the share: " + *r.refusal);
  // The request's content must hold a message dictionary; whether it carries an image object is
  // only reported, not required.
  const auto* message = r.content.get("message").dictionaryIf();
  if (!message) return Broken("the request carries no message");
  demo.say("Weibo: " + r.url + " with " + r.objectClass.value_or("?") + ", text \"" +
           Text(*message, "text") + "\", " +
           (message->get("imageObject").isDictionary() ? "the icon as image" : "no image"));
  if (LogsSince(demo, mark, "分享微博成功") != 1) return Broken("Weibo's answer was not logged");
  demo.say("Weibo answered 0: the app logged 分享微博成功");

  // As in the WeChat road, a -1 answer is set for one share and then reset to 0, and no success
  // log may follow.
  if (auto s = (*peer)->runCommand({"answer", "-1"}); !s.ok()) return s;
  mark = demo.events.size();
  if (auto s = ShareFromTheSheet(demo, 3); !s.ok()) return s;
  if (auto s = (*peer)->runCommand({"answer", "0"}); !s.ok()) return s;
  if (LogsSince(demo, mark, "分享微博成功") != 0) return Broken("a failed share was logged");
  demo.say("Weibo answered -1: nothing logged");
  return Status::OK();
}

size_t OpensSince(const DemoContext& demo, size_t mark, const std::string& prefix) {
  auto opens = demo.eventsSince(mark, "open-url");
  return static_cast<size_t>(std::count_if(opens.begin(), opens.end(), [&](const auto& e) {
    const auto* url = e.fields.get("url").stringIf();
    // Only opens whose URL starts with the prefix and whose result is true are counted, so a
    // failed open is not taken for one that reached its target.
    return url && url->starts_with(prefix) && e.fields.get("result") == Value(true);
  }));
}

// Runs before the QQ road installs QQ: the demo's device starts without it.
Status QQInstallAlertRoad(DemoContext& demo) {
  // The road refuses to run when the device can already open the QQ scheme, since the alert
  // appears only without QQ.
  if (demo.run.device->canOpenURL("mqqapi://"))
    return Broken("QQ is already on this device (a kept device from an earlier demo?)");
  size_t mark = demo.events.size();
  if (auto s = ShareFromTheSheet(demo, 4); !s.ok()) return s;
  auto alerts = platform::AlertView::visibleAlerts();
  if (alerts.empty()) return Broken("no install alert without QQ");
  const auto summary = alerts.back()->summaryJSON().asDictionary();
  demo.say("without QQ: alert \"" + Text(summary, "title") + "\" \"" + Text(summary, "message") + "\"");
  demo.keyScreen("qq install alert");
  // Answers the front alert with button index 1, which the road expects to log and open the
  // install page. The settle lets that open happen before the counts.
  if (auto s = platform::AlertView::answerFrontAlert(1); !s.ok()) return s;
  if (auto s = WaitUntilSettled(demo.run); !s.ok()) return s;
  const std::string install = "https://itunes.apple.com/cn/app/id444934666";
  if (LogsSince(demo, mark, "qqUrl " + install) != 1) return Broken("OK did not log qqUrl");
  if (OpensSince(demo, mark, install) != 1) return Broken("OK did not open the install page");
  demo.say("OK opened " + install + " and logged \"qqUrl " + install + "\"");
  return Status::OK();
}

Status QQRoad(DemoContext& demo) {
  auto peer = peers::QQPeer::Install(demo.run.device);
  if (!peer.ok()) return peer.error();
  size_t mark = demo.events.size();
  if (auto s = ShareFromTheSheet(demo, 4); !s.ok()) return s;
  auto got = (*peer)->received();
  if (got.empty()) return Broken("QQ received nothing");
  const auto& r = got.back();
  if (r.what != "share") return Broken("QQ was opened without a share: " + r.url);
  if (r.refusal) return Broken("QQ refused the share: " + *r.refusal);
  demo.say("QQ: mqqapi://share/to_fri, title \"" + Text(r.items, "title") + "\", page " +
           Text(r.items, "url") + ", answer to " + Text(r.items, "callback_name") + ", " +
           (r.largeData && r.largeData->get("previewimagedata").isData()
                ? "the icon in the large-data slot"
                : "no preview in the large-data slot"));
  // Answering 0 to the last share sends the response back to the app.
  if (auto s = (*peer)->answerLastShare("0"); !s.ok()) return s;
  if (auto s = WaitUntilSettled(demo.run); !s.ok()) return s;
  // The app is expected to be opened on the callback scheme QQ was given, and its share delegate
  // to hear exactly one onResp: callback.
  const std::string callback = Text(r.items, "callback_name") + "://response_from_qq";
  if (OpensSince(demo, mark, callback) != 1) return Broken("the app did not take QQ's answer");
  auto callbacks = demo.eventsSince(mark, "callback");
  if (std::count_if(callbacks.begin(), callbacks.end(), [](const auto& e) {
        return e.fields.get("name") == Value("onResp:");
      }) != 1)
    return Broken("QQ's answer did not reach the share delegate");
  demo.say("QQ answered 0: the app took " + callback + " and its share delegate heard onResp:");
  return Status::OK();
}

}  // namespace

std::vector<DemoRoad> ShareDemoRoads() {
  return {
      {"sharing to WeChat Moments and chat", WeChatRoad},
      {"sharing to Weibo", WeiboRoad},
      {"the QQ install alert on a device without QQ", QQInstallAlertRoad},
      {"sharing to QQ", QQRoad},
  };
}

}  // namespace orvik::cli
