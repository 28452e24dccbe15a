"""Shares the demo page from the sheet to the simulated QQ app and reads what
the app handed over with Python's own decoders (urllib for the share URL,
base64 for its values, plistlib and a small keyed-archive reader for the
large-data slot); checks that QQ's answer reached the app, that without QQ
the install alert leads to the install page, and that the Tencent services
the bridge calls were answered on loopback."""
import base64
import os
import plistlib
import re
import urllib.parse

from e2e_support import Orvik, check, read_trace, unarchive

orvik = Orvik()
SHARE = ["launch", "wait", "tap start", "wait", "tap item 2", "wait", "share 4", "wait"]
INSTALL = "https://itunes.apple.com/cn/app/id444934666"
LARGE_DATA = "com.tencent.mqq.api.apiLargeData"

with open(os.path.join(orvik.app, "AppConfig.plist"), "rb") as f:
    QQ_APP_ID = plistlib.load(f)["QQAppId"]
CALLBACK = "QQ%08X" % int(QQ_APP_ID)


def run(name, peers, lines):
    device, trace = orvik.path(name), orvik.path(name + ".jsonl")
    args = ["run", "--app", orvik.app, "--device", device, "--trace", trace, "--script", "-"]
    if peers:
        args += ["--peers", peers]
    done = orvik.run(*args, stdin="\n".join(lines) + "\n")
    return device, read_trace(trace), done.stdout


def opened(events, prefix):
    return [e for e in events if e["event"] == "open-url" and e["url"].startswith(prefix)]


def b64(text):
    return base64.b64decode(text, validate=True).decode("utf-8")


# Through QQ: one share URL, the slot, the answer.
device, events, out = run("qq", "qq", SHARE + ["peer qq answer 0", "wait"])
shares = opened(events, "mqqapi://share/to_fri?")
check(len(shares) == 1 and shares[0]["result"] is True, "QQ opened once: %r" % shares)
url = urllib.parse.urlsplit(shares[0]["url"])
check((url.scheme, url.netloc, url.path) == ("mqqapi", "share", "/to_fri"), "the share URL %r" % (url,))
# The values are Base64 left as it is ("+" stays "+"), so the query is not
# form-decoded: pieces at "&", each at its first "=", percent-decoded.
query = dict(piece.split("=", 1) for piece in url.query.split("&"))
query = {k: urllib.parse.unquote(v) for k, v in query.items()}
check(query["file_type"] == "news" and query["shareType"] == "0" and query["src_type"] == "app",
      "a news share to chat: %r" % query)
check(query["callback_type"] == "scheme" and query["callback_name"] == CALLBACK,
      "answers come back by %s: %r" % (CALLBACK, query))
check(query["objectlocation"] == "pasteboard" and query.get("generalpastboard") == "1",
      "QQ reads the large data from the general pasteboard: %r" % query)
check(b64(query["title"]) == " ", "the title is a space: %r" % query["title"])
check(re.fullmatch(r"http://127\.0\.0\.1:\d+/", b64(query["url"])), "the page %r" % b64(query["url"]))
check(b64(query["description"]) == "Orvik 社区", "the page title as description: %r" % query)

with open(os.path.join(device, "pasteboards", "general.plist"), "rb") as f:
    items = plistlib.load(f)["items"]
slot = [i[LARGE_DATA] for i in items if LARGE_DATA in i]
check(len(slot) == 1, "one large-data item on the general pasteboard: %r" % items)
record = unarchive(slot[0])
check(list(record) == ["previewimagedata"], "the record holds only the preview: %r" % list(record))
check(record["previewimagedata"][:2] == b"\xff\xd8", "the preview is the icon as JPEG")

received = [e for e in events if e["event"] == "peer" and e.get("app") == "qq"]
check([e["what"] for e in received] == ["share"] and "refused" not in received[0],
      "QQ traced one share it accepted: %r" % received)
answers = opened(events, CALLBACK + "://response_from_qq?")
check(len(answers) == 1 and answers[0]["result"] is True, "the app took QQ's answer: %r" % answers)
check(dict(urllib.parse.parse_qsl(answers[0]["url"].split("?", 1)[1]))["error"] == "0", "error 0")
check([e["name"] for e in events if e["event"] == "callback" and e["name"] == "onResp:"] == ["onResp:"],
      "the answer reached the share delegate once")

# The launch's policy fetch went to the Tencent Connect host, answered on
# loopback, and its answer became the stored policy.
policy = [e for e in events if e["event"] == "http" and "cgi.connect.qq.com" in e["url"]]
check(policy and all(e.get("status") == 200 for e in policy), "the policy was answered: %r" % policy)
stored = [os.path.join(d, "TCSdkConfig.plist") for d, _, files in os.walk(device)
          if "TCSdkConfig.plist" in files]
check(len(stored) == 1, "one stored policy: %r" % stored)
with open(stored[0], "rb") as f:
    check(plistlib.load(f)["ConfigTimeFrequency"] == 24, "the served frequency is stored")

# Without QQ: the install alert; OK opens the install page and logs it.
device, events, out = run("no_qq", "", SHARE + ["alert 1", "wait"])
alerts = [e for e in events if e["event"] == "alert"]
check(len(alerts) == 1 and alerts[0]["buttons"] == ["取消", "好的"], "the install alert %r" % alerts)
check(not opened(events, "mqqapi://"), "nothing went to QQ")
check([e["text"] for e in events if e["event"] == "log" and e["text"].startswith("qqUrl")]
      == ["qqUrl " + INSTALL], "qqUrl logged once")
check([e["result"] for e in opened(events, INSTALL)] == [True], "the install page opened")

# Cancel leaves it at that.
device, events, out = run("no_qq_cancel", "", SHARE + ["alert 0", "wait"])
check(not opened(events, INSTALL) and not any(e["event"] == "log" and e["text"].startswith("qqUrl")
                                               for e in events), "cancel opens nothing")

print("ok")
