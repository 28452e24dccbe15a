"""Runs a device script with a trace and checks the output, the trace and the
device directory left behind."""
import json
import os
import plistlib

from e2e_support import Orvik, check, read_trace

orvik = Orvik()
device = orvik.path("phone")
trace = orvik.path("trace.jsonl")
done = orvik.run("run", "--app", orvik.app, "--device", device, "--trace", trace,
                 "--script", os.path.join(orvik.scripts, "device_basics.orvik"))

lines = done.stdout.splitlines()
states = [json.loads(l) for l in lines if l.startswith("{")]
check(len(states) == 2, "expected two `show json` objects, got %r" % lines)
first, last = states
for state in states:
    check(list(state) == ["clock", "network", "systemVersion", "badge", "alerts", "screen"],
          "show json members: %r" % list(state))
check(first["network"] == "wifi" and first["systemVersion"] == "8.0", "start state %r" % first)
check(last["network"] == "cellular" and last["systemVersion"] == "7.1", "end state %r" % last)
check(abs(last["clock"] - first["clock"] - 2.5) < 1e-9, "advance 2.5 moved %r" % ((last, first),))
check(first["alerts"] == [] and first["screen"] is None and first["badge"] == 0,
      "nothing else on screen %r" % first)
check("opened in com.orvik.community" in lines, "the app took its scheme: %r" % lines)
check(lines.count("opened in com.orvik.community") == 2, "both callback schemes: %r" % lines)
check(json.loads([l for l in lines if l.startswith("[")][0]) == [], "no pasteboards yet")

events = read_trace(trace)
opens = [e for e in events if e["event"] == "open-url"]
check(len(opens) == 3, "three URLs opened: %r" % events)
check(opens[0] == {"t": first["clock"] + 2.5, "event": "open-url",
                   "url": "wx1234567890abcdef://platformId=wechat",
                   "from": "com.apple.mobilesafari", "to": "com.orvik.community",
                   "result": True}, "first opening %r" % opens[0])
check(opens[2]["to"] is None and opens[2]["result"] is False, "nobody takes mqqapi: %r" % opens[2])
check(all(list(e)[:2] == ["t", "event"] for e in events), "t and event lead every line")

with open(os.path.join(device, "device.plist"), "rb") as f:
    state = plistlib.load(f)
check(state["systemVersion"] == "7.1" and state["network"] == "cellular",
      "device.plist keeps the state: %r" % state)
check(state["screen"] == {"width": 320, "height": 568, "scale": 2}, "screen %r" % state)
check(oct(os.stat(os.path.join(device, "device.plist")).st_mode & 0o777) == "0o600",
      "device.plist is private")
print("ok")
