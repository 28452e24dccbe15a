"""The app's push road end to end: at launch the app asks for push, `push
grant` hands it the device's token and the installation is created on the
backend by one batch/save; a second launch on the same device restores the
record and sends nothing; a badge reset made offline waits on disk through a
restart and reaches the backend once the network returns.

Part one runs on `--cloud embedded`, restarting the app inside one run; part
two on `orvik cloud serve`, whose database outlives separate runs."""
import json
import os
import plistlib
import sqlite3

from e2e_support import Orvik, app_config, check, cloud_serve, read_trace

orvik = Orvik()
config = app_config(orvik)


def json_lines(text):
    return [json.loads(l) for l in text.splitlines() if l[:1] in "[{"]


def device_token(device):
    with open(os.path.join(device, "device.plist"), "rb") as f:
        return plistlib.load(f)["pushToken"].hex()


def batch_saves(trace):
    return [e for e in trace if e["event"] == "http" and e["url"].endswith("/1.1/batch/save")]


def check_installation(inst, token, badge):
    check(inst["deviceType"] == "ios", "deviceType: %r" % inst)
    check(inst["deviceToken"] == token and len(token) == 64 and token == token.lower(),
          "the token is the device's, in lower-case hex: %r vs %r" % (inst, token))
    check(inst.get("timeZone"), "the time zone is named: %r" % inst)
    check(inst["badge"] == badge, "badge %r expected: %r" % (badge, inst))


# --- part one: the embedded backend, the app restarted within the run ----------
device = orvik.path("phone-embedded")
trace_path = orvik.path("embedded.trace")
done = orvik.run("run", "--app", orvik.app, "--device", device, "--cloud", "embedded",
                 "--script", "-", stdin="badge 2\npush grant\n", expect=1)
check("line 2" in done.stderr and "not running" in done.stderr,
      "push before launch is refused by line: %r" % done.stderr)
script = """launch
push grant
rest get installations
terminate
launch
wait
rest get installations
network off
badge 3
activate
rest pending
show json
terminate
launch
rest pending
network wifi
wait
rest pending
rest get installations
"""
done = orvik.run("run", "--app", orvik.app, "--device", device, "--cloud", "embedded",
                 "--trace", trace_path, "--script", "-", stdin=script)
first, restored, pending, state, kept, delivered, final = json_lines(done.stdout)
# The termination also stores the analytics upload of the session it ends
# (the network is off); only the installation's requests matter here.
kept = [r for r in kept if not r["url"].endswith("/1.1/stats/collect")]
token = device_token(device)
check("push granted: device token " + token in done.stdout, "grant prints the token")
check(len(first["result"]["results"]) == 1, "one installation: %r" % first)
inst = first["result"]["results"][0]
check_installation(inst, token, 0)
check(restored == first, "the second launch sends nothing new: %r" % restored)
check(len(pending) == 1 and pending[0]["url"].endswith("/1.1/batch/save"),
      "offline, the badge reset waits in the store: %r" % pending)
check(state["badge"] == 0, "activation cleared the icon badge: %r" % state["badge"])
check(kept == pending, "the restart keeps the stored reset: %r" % kept)
check(delivered == [], "delivered when the network returned: %r" % delivered)
last = final["result"]["results"]
check(len(last) == 1 and last[0]["objectId"] == inst["objectId"], "one record: %r" % last)
check_installation(last[0], token, 0)
check(last[0]["updatedAt"] > inst["updatedAt"], "the reset reached the backend: %r" % last)
trace = read_trace(trace_path)
saves = batch_saves(trace)
# The second try is the relaunch's analytics start, which resends what is
# stored, still offline.
check([s.get("status") for s in saves] == [200, None, None, 200],
      "one creation, two failed offline tries, one delivery: %r" % saves)
names = [e["name"] for e in trace if e["event"] == "callback" and "Active" in e["name"]]
check(names.count("applicationWillResignActive:") == 1,
      "activate interrupts and re-activates the app: %r" % names)
for line in open(trace_path, encoding="utf-8"):
    check(config["AVOSCloudClientKey"] not in line, "the client key is never traced")
check(config["AVOSCloudClientKey"] not in done.stdout + done.stderr,
      "the client key is never printed")

# --- part two: a backend that outlives separate runs ---------------------------
db = orvik.path("cloud.sqlite")
device = orvik.path("phone")


def run(script):
    return json_lines(orvik.run("run", "--app", orvik.app, "--device", device, "--cloud", url,
                                "--script", "-", stdin=script).stdout)


def saves_on_backend():
    with sqlite3.connect(db) as c:
        rows = c.execute("SELECT body FROM requests WHERE path = '/1.1/batch/save'").fetchall()
    return [json.loads(r[0]) for r in rows]


with cloud_serve(orvik, db) as url:
    run("launch\npush grant\n")
    saves = saves_on_backend()
    check(len(saves) == 1, "one batch/save created the installation: %r" % saves)
    entries = saves[0]["requests"]
    check(entries[0]["method"] == "POST" and entries[0]["path"] == "/1.1/installations"
          and "__internalId" in entries[0]["body"],
          "the creation entry comes first: %r" % entries)
    token = device_token(device)
    check(entries[0]["body"]["deviceToken"] == token, "the creation carries the token")
    with sqlite3.connect(db) as c:
        (oid,), = c.execute("SELECT id FROM objects WHERE class = '_Installation'").fetchall()

    # A push raised the badge on the backend; the device shows it.
    out = run('launch\nrest put installations/%s "{\\"badge\\":3}"\n'
              'network off\nbadge 3\nactivate\nrest pending\n' % oid)
    check(len(saves_on_backend()) == 1, "the second launch sent nothing")
    check(len(out[-1]) == 1, "the badge reset waits on disk: %r" % out)
    out = run("launch\nrest pending\n")
    check(len(out[-1]) == 1, "a restart keeps it: %r" % out)
    out = run("launch\nnetwork wifi\nwait\nrest pending\n")
    check(out[-1] == [], "the store is empty once delivered: %r" % out)

dumped = json.loads(orvik.run("cloud", "dump", "--db", db, "_Installation").stdout)
check(len(dumped) == 1 and dumped[0]["badge"] == 0 and dumped[0]["deviceToken"] == token,
      "the backend's installation has badge 0: %r" % dumped)
print("ok")
