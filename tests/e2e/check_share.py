"""Shares the demo page from the share sheet to the simulated WeChat and Weibo
apps and checks, with Python's own plistlib and a small keyed-archive reader,
what the app left on the pasteboards, which URLs it opened, and that only a
successful answer is logged."""
import os
import plistlib
import re

from e2e_support import Orvik, check, read_trace, unarchive

orvik = Orvik()
APP_ID = "wx1234567890abcdef"
SENDREQ = "weixin://app/%s/sendreq/?" % APP_ID


def share(*targets, before=(), between=()):
    lines = list(before) + ["launch", "wait"]
    for i, target in enumerate(targets):
        if i and between:
            lines += list(between[i - 1])
        lines += ["tap start", "wait", "tap item 2", "wait", "share %d" % target, "wait"]
    return "\n".join(lines) + "\n"


def run(name, peers, script):
    device, trace = orvik.path(name), orvik.path(name + ".jsonl")
    path = orvik.path(name + ".orvik")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    args = ["run", "--app", orvik.app, "--device", device, "--trace", trace, "--script", path]
    if peers:
        args += ["--peers", peers]
    orvik.run(*args)
    return device, read_trace(trace)


def pasteboard(device, name):
    path = os.path.join(device, "pasteboards", name + ".plist")
    check(os.path.exists(path), "no pasteboard %s in %s" % (name, os.listdir(os.path.dirname(path))))
    with open(path, "rb") as f:
        return plistlib.load(f)["items"]


def logs(events, text):
    return [e for e in events if e["event"] == "log" and e["text"] == text]


def opened(events, prefix):
    return [e for e in events if e["event"] == "open-url" and e["url"].startswith(prefix)]


# WeChat Moments with WeChat absent: the record stays on the general pasteboard
# exactly as packed, and the URL finds no taker.
device, events = run("moments_left", "weibo", share(1))
items = pasteboard(device, "general")
check(len(items) == 1 and set(items[0]) == {"content"}, "general pasteboard %r" % items)
records = plistlib.loads(items[0]["content"])
check(list(records) == [APP_ID], "the record is keyed by the app id: %r" % list(records))
record = records[APP_ID]
check(record.pop("thumbData", b"")[:2] == b"\xff\xd8", "the thumbnail is a JPEG")
check(record.pop("mediaUrl", "").startswith("http://127.0.0.1:"), "the page address")
check(record == {"command": "1010", "title": "Orvik 社区", "description": "", "objectType": "5",
                 "scene": "1", "sdkver": "1.4.3", "returnFromApp": "0", "result": "1"},
      "the Moments record %r" % record)
check([e["result"] for e in opened(events, SENDREQ)] == [False], "WeChat absent: not opened")

# Below system version 7 the record and its file data sit on WeChat's own
# pasteboards.
device, events = run("old_system", "weibo", share(1, before=["system-version 6.1"]))
data = pasteboard(device, "wechat_data")
check(list(plistlib.loads(data[0]["content"])[APP_ID].keys())[0] == "command",
      "wechat_data holds the record")
pasteboard(device, "wechat_file")
general = os.path.join(device, "pasteboards", "general.plist")
check(not os.path.exists(general) or not any(i.get("content") for i in pasteboard(device, "general")),
      "no record on the general pasteboard below 7")

# Through WeChat: Moments answered 0 is logged, chat answered -2 is not, and
# WeChat consumed both records.
device, events = run("wechat", "wechat", share(1, 2, between=[["peer wechat answer -2"]]))
sent = [e for e in events if e["event"] == "peer" and e.get("app") == "wechat"]
check([e["what"] for e in sent] == ["sendreq", "sendreq"], "WeChat received %r" % sent)
check([e["content"]["scene"] for e in sent] == ["1", "0"], "scenes %r" % sent)
check(sent[1]["content"]["title"] == "" and sent[1]["content"]["description"] == "Orvik 社区",
      "the chat message shows the title as description: %r" % sent[1]["content"])
check([e["result"] for e in opened(events, SENDREQ)] == [True, True], "WeChat opened twice")
check(len(opened(events, APP_ID + "://")) == 2, "WeChat answered twice")
check(len(logs(events, "分享微信成功")) == 1, "one success logged: %r" % logs(events, "分享微信成功"))
check(not any(i.get("content") for i in pasteboard(device, "general")), "the record was consumed")

# Weibo left unanswered: the transfer pasteboard read with an independent
# keyed-archive reader.
device, events = run("weibo_left", "weibo", share(3, before=["peer weibo answer none"]))
urls = opened(events, "weibosdk://request?")
check(len(urls) == 1, "Weibo opened once: %r" % urls)
match = re.fullmatch(r"weibosdk://request\?id=([0-9A-F-]{36})&sdkversion=2\.5\.1", urls[0]["url"])
check(match, "the request URL %r" % urls[0]["url"])
items = pasteboard(device, "general")
transfer = [unarchive(i["transferObject"]) for i in items if "transferObject" in i]
check(len(transfer) == 1, "one transfer object: %r" % items)
request = transfer[0]
check(request["__class"] == "WBSendMessageToWeiboRequest" and
      request["requestID"] == match.group(1), "the request %r" % request)
message = request["message"]
check(message["__class"] == "WBMessageObject", "the message %r" % message)
check(re.fullmatch(r"Orvik 社区 http://127\.0\.0\.1:\d+/", message["text"]), message["text"])
check(message["imageObject"]["imageData"][:2] == b"\xff\xd8", "the icon as JPEG")
check(not logs(events, "分享微博成功"), "no answer, no log")

# Through Weibo: status 0 is logged, -1 is not.
device, events = run("weibo", "weibo", share(3, 3, between=[["peer weibo answer -1"]]))
check(len(opened(events, "weibosdk://request?")) == 2, "Weibo opened twice")
answers = opened(events, "wb2045436852://response?id=")
check(len(answers) == 2 and all(a["url"].endswith("&sdkversion=2.5.1") for a in answers),
      "Weibo answered twice: %r" % answers)
check(len(logs(events, "分享微博成功")) == 1, "one success logged")

print("ok")
