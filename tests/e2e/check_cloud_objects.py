"""`object` commands drive a cloud object of any class from a script: made,
changed with plain, typed and operation values, saved now and eventually
(offline, then delivered), fetched and deleted; a reserved key is refused by
line and changes nothing."""
import json

from e2e_support import Orvik, check

orvik = Orvik()


def lines(text):
    return [json.loads(l) for l in text.splitlines() if l[:1] == "{" or l[:1] == "["]


DATE = '"{\\"__type\\":\\"Date\\",\\"iso\\":\\"2026-01-02T03:04:05.678Z\\"}"'
script = """object new Note
object set text "\\"hello\\""
object set count "{\\"__op\\":\\"Increment\\",\\"amount\\":2}"
object set when %s
object save
object set count "{\\"__op\\":\\"Increment\\",\\"amount\\":1}"
object save
network off
object set text "\\"later\\""
object save eventually
rest pending
network wifi
wait
rest pending
object fetch
object delete
object fetch
""" % DATE
out = lines(orvik.run("run", "--app", orvik.app, "--cloud", "embedded", "--script", "-",
                      stdin=script).stdout)
saved, saved_again, offline, pending, after = out[4], out[6], out[8], out[9], out[10]
fetched, deleted, gone = out[11], out[12], out[13]
check(saved["saved"] and saved["object"]["objectId"], "saved: %r" % saved)
check(saved["object"]["when"] == {"__type": "Date", "iso": "2026-01-02T03:04:05.678Z"},
      "the date keeps its milliseconds: %r" % saved)
check(saved_again["saved"] and saved_again["object"]["count"] == 3, "increments: %r" % saved_again)
check(not offline["saved"] and offline["error"]["code"] == -1009, "offline: %r" % offline)
check(len(pending) == 1 and after == [], "the eventual save waited, then went: %r %r"
      % (pending, after))
check(fetched["fetched"] and fetched["object"]["text"] == "later"
      and fetched["object"]["count"] == 3, "fetched back: %r" % fetched)
check(deleted["deleted"], "deleted: %r" % deleted)
check(not gone["fetched"] and gone["error"]["code"] == 101, "gone: %r" % gone)

done = orvik.run("run", "--app", orvik.app, "--cloud", "embedded", "--script", "-",
                 stdin='object new Note\nobject set objectId "\\"x\\""\n', expect=1)
check("line 2" in done.stderr and "objectId" in done.stderr, "reserved key: %r" % done.stderr)
done = orvik.run("run", "--app", orvik.app, "--cloud", "embedded", "--script", "-",
                 stdin="object save\n", expect=1)
check("object new CLASS first" in done.stderr, "no object yet: %r" % done.stderr)
done = orvik.run("run", "--app", orvik.app, "--cloud", "none", "--script", "-",
                 stdin="object new Note\n", expect=1)
check("not configured" in done.stderr, "no backend: %r" % done.stderr)
print("ok")
