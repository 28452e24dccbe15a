"""Weibo without the Weibo app, tried as a new user would: share 3 opens the
built-in composer under Weibo's authorisation page (served on loopback);
allow and send post the status with the picture as the file part "pic" and
the app logs 分享微博成功; deny answers -3, close -1, a refused post -8 with
the service's reply; the page's cookies are gone once it closes; no token
appears in the clear in the trace or on the terminal."""
import json
import re

from e2e_support import Orvik, check, read_trace

orvik = Orvik()
SHARE = ["tap start", "wait", "tap item 2", "wait", "share 3", "wait"]


def run(name, lines):
    device, trace = orvik.path(name), orvik.path(name + ".jsonl")
    path = orvik.path(name + ".orvik")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(["launch", "wait"] + lines) + "\n")
    done = orvik.run("run", "--app", orvik.app, "--device", device, "--trace", trace,
                     "--script", path)
    return done, read_trace(trace)


def states(stdout):
    """Every `show json` line of the run, parsed."""
    return [json.loads(line) for line in stdout.splitlines() if line.startswith("{")]


def answers(events):
    return [e for e in events if e["event"] == "screen" and e.get("what") == "weibo-composer"
            and e.get("state") == "answered"]


def logs(events, text):
    return [e for e in events if e["event"] == "log" and e["text"] == text]


def no_token_in_the_clear(done, events):
    # Weibo's tokens look like "2.00" and 32 hexadecimal digits.
    token = re.compile(r"2\.00[0-9a-f]{32}")
    for where, text in (("stdout", done.stdout), ("stderr", done.stderr),
                        ("trace", json.dumps(events, ensure_ascii=False))):
        check(not token.search(text), "a token in the clear on %s: %s" % (where, token.search(text)))


# Allow, then send: the composer shows the page's text and the icon; the
# service gets the status with the picture as "pic"; the app logs success.
done, events = run("allow", SHARE + [
    "show json", "weibo allow", "show json", "weibo type \" #orvik\"", "weibo send", "wait",
    "show json", "weibo service posts"])
before, allowed, after = states(done.stdout)
weibo = before["weibo"]
check(weibo["composer"]["phase"] == "authorizing", "the composer waits for the page: %r" % weibo)
check(weibo["composer"]["picture"] == "shown", "the icon is shown: %r" % weibo)
check(re.fullmatch(r"Orvik 社区 http://127\.0\.0\.1:\d+/", weibo["composer"]["text"]), weibo)
page = weibo["authorizePage"]
check(page and page["title"] == "微博 - 应用授权" and page["links"] == 2, "the page: %r" % page)
check(page["url"].startswith("https://open.weibo.cn/oauth2/authorize?response_type=code&display=mobile"
                             "&client_id=2045436852&redirect_uri=http%3A%2F%2Fcommunity.orvik.example"),
      page["url"])
check("key_hash=<redacted>" in page["url"], "the hash key stays out of the trace: %s" % page["url"])
check(weibo["pageCookies"] == ["SUB"], "the page logged the browser in: %r" % weibo)
screen = json.dumps(before["screen"], ensure_ascii=False)
check('"class": "UIWebView"' in screen.replace('":"', '": "') or "UIWebView" in screen,
      "the page is in the screen's view tree")
check("UITextView" in screen and "分享到微博" in screen and "发送" in screen,
      "the composer's views are in the screen's view tree")
check(allowed["weibo"]["authorizePage"] is None and allowed["weibo"]["pageCookies"] == [],
      "the page and its cookies are gone after allow: %r" % allowed["weibo"])
check(allowed["weibo"]["composer"]["phase"] == "composing", allowed["weibo"])
check(after["weibo"]["composer"]["phase"] == "answered" and
      after["weibo"]["composer"]["statusCode"] == 0, after["weibo"])
posts = [l for l in done.stdout.splitlines() if l.startswith("upload ")]
check(len(posts) == 1, "one post reached the service: %s" % done.stdout)
check(' #orvik" with file part "pic" (filename "file", content/unknown, ' in posts[0] and
      "jpeg), token valid: answered 200 ok" in posts[0], posts[0])
check(len(logs(events, "分享微博成功")) == 1, "the app logged the success once")
check([a["statusCode"] for a in answers(events)] == [0], "answered once: %r" % answers(events))
opened = [e for e in events if e["event"] == "open-url" and e["url"].startswith("wb2045436852://response?id=")]
check(len(opened) == 1 and opened[0]["from"] == "com.sina.weibo", "answered as Weibo: %r" % opened)
no_token_in_the_clear(done, events)

# Deny: -3 with Weibo's error; close: -1 with nothing; neither is logged.
done, events = run("deny_close", SHARE + ["weibo deny", "wait"] + SHARE + ["weibo close", "wait",
                                                                           "show json"])
got = answers(events)
check([a["statusCode"] for a in got] == [-3, -1], "deny then close: %r" % got)
check(got[0]["userInfo"]["error"] == "access_denied" and got[0]["userInfo"]["error_code"] == "21330",
      got[0])
check(got[1]["userInfo"] is None, got[1])
check(not logs(events, "分享微博成功"), "nothing logged")
last = states(done.stdout)[-1]
check(last["weibo"]["pageCookies"] == [] and last["weibo"]["authorizePage"] is None, last["weibo"])
check("UITextView" not in json.dumps(last["screen"]), "the composer left the window")

# The service answers with an error_code: -8 with the reply; then a status
# over the limit, which the count shows in red and the service refuses.
done, events = run("refused", ["weibo service answer error 20019"] + SHARE + [
    "weibo allow", "weibo send", "wait", "weibo service answer ok"] + SHARE + [
    "weibo allow", "weibo clear", "weibo type " + "字" * 141, "show json", "weibo send", "wait"])
got = answers(events)
check([a["statusCode"] for a in got] == [-8, -8], "two refused posts: %r" % got)
check(got[0]["userInfo"]["error_code"] == 20019 and got[0]["userInfo"]["request"] ==
      "/2/statuses/upload.json", got[0])
check(got[1]["userInfo"]["error_code"] == 20012, got[1])
check("the count shows -1 in red" in done.stdout, done.stdout)
check(not logs(events, "分享微博成功"), "nothing logged")

# Cancel answers nothing; a script that drives no page says so.
done, events = run("cancel", SHARE + ["weibo allow", "weibo cancel", "wait", "show"])
check(not answers(events), "cancel answers nothing")
check("screen       (the app is not running)" not in done.stdout, done.stdout)
bad = orvik.run("run", "--app", orvik.app, "--script", "-", stdin="launch\nwait\nweibo allow\n", expect=1)
check("no Weibo authorisation page is open" in bad.stderr, bad.stderr)

print("ok")
