"""Runs the app on the demo site through a script and checks what `show json`
and the trace saw: the page, the menu's arc, the share sheet's layout, and
that a site given with --site replaces the configured one."""
import json
import math
import os

from e2e_support import Orvik, check, read_trace

orvik = Orvik()
trace = orvik.path("trace.jsonl")
done = orvik.run("run", "--app", orvik.app, "--trace", trace,
                 "--script", os.path.join(orvik.scripts, "app_shell.orvik"))
states = [json.loads(l) for l in done.stdout.splitlines() if l.startswith("{")]
check(len(states) == 7, "seven `show json` objects: %r" % done.stdout)
first, opened, sheet, closed, down, up, back = states


def find(view, cls):
    if view.get("class") == cls:
        return [view]
    return [v for sub in view.get("subviews", []) for v in find(sub, cls)]


web = first["webView"]
check(web["url"].startswith("http://127.0.0.1:") and web["title"] == "Orvik 社区"
      and web["loading"] is False and web["canGoBack"] is False, "first page %r" % web)
screen = first["screen"]
check(screen["class"] == "UIWindow", "the key window is the screen: %r" % screen["class"])
check(find(screen, "UIWebView")[0]["frame"] == [0, 20, 320, 548], "web view under the status bar")
menu = find(opened["screen"], "RadialMenu")[0]
check(menu["menu"]["expanding"] is True and menu["menu"]["animating"] is False, "open %r" % menu)
for item, degrees in zip(menu["menu"]["items"], (-60, 0, 60)):
    x, y = item["center"]
    check(abs(math.hypot(x - 160, y - 530) - 65) < 1e-3, "item on radius 65: %r" % item)
    check(abs(math.degrees(math.atan2(x - 160, 530 - y)) - degrees) < 1e-3,
          "item at %d degrees: %r" % (degrees, item))
share = find(sheet["screen"], "OVShareView")
check(len(share) == 1 and share[0]["frame"] == [0, 358, 320, 210] and share[0]["isShowed"],
      "the sheet is up: %r" % share)
buttons = [v for v in share[0]["subviews"] if v["class"] == "UIButton" and v["tag"]]
check([b["frame"][0] for b in buttons] == [16, 92, 168, 244], "buttons %r" % buttons)
check(not find(closed["screen"], "OVShareView"), "QQ closed the sheet")
check(find(closed["screen"], "RadialMenu")[0]["menu"]["expanding"] is False,
      "tap outside closed the menu")


def back_button(state):
    return [v for v in find(state["screen"], "UIButton") if v.get("image") == "back_normal"][0]


check(back_button(first)["hidden"] is True, "no back button on the first page")
check(down["webView"]["canGoBack"] and back_button(down)["hidden"] is False,
      "a followed link shows the back button: %r" % down["webView"])
check(find(down["screen"], "RadialMenu")[0]["alpha"] == 0 and back_button(down)["alpha"] == 0,
      "scrolling down faded the menu and the back button out")
check(find(up["screen"], "RadialMenu")[0]["alpha"] == 1 and back_button(up)["alpha"] == 1,
      "scrolling up faded them in")
check(back["webView"]["title"] == "Orvik 社区" and back_button(back)["hidden"] is True,
      "back on the first page: %r" % back["webView"])
check("share 4: title \"Orvik 社区\"" in done.stdout, "the share gathered the page: %r" % done.stdout)

events = read_trace(trace)
names = [e["name"] for e in events if e["event"] == "callback"]
for name in ("application:didFinishLaunchingWithOptions:", "webViewDidStartLoad:",
             "webViewDidFinishLoad:", "radialMenu:didSelectIndex:",
             "radialMenuDidFinishAnimationOpen:", "radialMenuDidFinishAnimationClose:"):
    check(name in names, "traced %s: %r" % (name, names))
logs = [e["text"] for e in events if e["event"] == "log"]
check("Menu is open!" in logs and "Menu was closed!" in logs, "menu logs %r" % logs)
screens = [e["what"] for e in events if e["event"] == "screen"]
check("share sheet shown" in screens and "share sheet closed" in screens, "screens %r" % screens)

# --site replaces the configured address for the run; a refused connection
# shows the error image.
done = orvik.run("run", "--app", orvik.app, "--site", "http://127.0.0.1:9/", "--script", "-",
                 stdin="launch\nwait\nshow json\n")
state = json.loads([l for l in done.stdout.splitlines() if l.startswith("{")][0])
check("showing http://127.0.0.1:9/" in done.stdout, "launch names the site: %r" % done.stdout)
error = [v for v in find(state["screen"], "UIImageView") if v.get("image") == "load_err"]
check(error and error[0]["hidden"] is False, "the error image shows: %r" % error)
check(find(state["screen"], "UIWebView")[0]["hidden"] is True, "the web view is hidden")

# Bad lines name their line; nothing crashes before a launch.
for script, message in [
        ("launch\nwait\ntap item 7\n", "line 3: tap item: \"7\" is not an item (0 to 2)"),
        ("launch\nwait\ntap item 1\n", "line 3: tap item: the menu is not open"),
        ("launch\nshare 2\n", "line 2: share: no share sheet is open"),
        ("scroll 10\n", "line 1: the app is not running"),
        ("launch\nalert 0\n", "line 2: "),
        ("launch\nlaunch\n", "line 2: launch: the app is already running")]:
    done = orvik.run("run", "--app", orvik.app, "--script", "-", stdin=script, expect=1)
    check(message in done.stderr, "%r should say %r: %r" % (script, message, done.stderr))
print("ok")
