"""An eventually POST made with the network off waits on the device through a
restart of orvik and is delivered once, when the network returns; its file
then goes. The backend is `orvik cloud serve`, so it outlives both runs."""
import json
import os

from e2e_support import Orvik, check, cloud_serve

orvik = Orvik()
db = orvik.path("cloud.sqlite")
device = orvik.path("phone")
with cloud_serve(orvik, db) as url:
    def run(script):
        done = orvik.run("run", "--app", orvik.app, "--device", device, "--cloud", url,
                         "--script", "-", stdin=script)
        return [json.loads(l) for l in done.stdout.splitlines() if l[:1] in "[{"]

    sent, pending = run('network off\n'
                        'rest post classes/Note "{\\"text\\":\\"offline\\"}" eventually\n'
                        'rest pending\n')
    check(sent["error"]["code"] == -1009, "offline, the POST fails at once: %r" % sent)
    check(len(pending) == 1 and pending[0]["method"] == "POST"
          and pending[0]["url"] == url + "/1.1/classes/Note", "one stored request %r" % pending)
    files = [os.path.join(d, f) for d, _, fs in os.walk(device) for f in fs
             if os.path.basename(d) == "OfflineRequests"]
    check(len(files) == 1, "one file in the offline store: %r" % files)
    check(oct(os.stat(files[0]).st_mode & 0o777) == "0o600", "the stored request is private")

    still, after, found = run('rest pending\nnetwork wifi\nwait\nrest pending\n'
                              'rest get classes/Note\n')
    check(still == pending, "the request survived the restart: %r" % still)
    check(after == [] and not os.path.exists(files[0]), "delivered, the file went: %r" % after)
    notes = found["result"]["results"]
    check([n["text"] for n in notes] == ["offline"], "delivered once: %r" % found)

dumped = json.loads(orvik.run("cloud", "dump", "--db", db, "Note").stdout)
check([n["text"] for n in dumped] == ["offline"], "the database keeps the object: %r" % dumped)
print("ok")
