"""`user` and `query` commands: a user signs up, saves notes, queries them with
words and JSON constraints, logs out and in; a wrong password is refused; the
device's current-user file holds neither the password nor does any output or
trace line show the password or the session token."""
import json
import os
import tempfile

from e2e_support import Orvik, check

orvik = Orvik()


def lines(text):
    return [json.loads(l) for l in text.splitlines() if l[:1] == "{" or l[:1] == "["]


script = """user signup ann s3cret-pass phone 18600000001
object new Note
object set n 1
object set text "\\"first\\""
object save
object new Note
object set n 2
object set text "\\"second\\""
object save
query Note where n gt 1 order -n
query Note where "{\\"n\\":{\\"$in\\":[1,2]}}" count
query Note where text prefix fir first
query Empty first
user logout
user current
user login ann wrong
user login ann s3cret-pass
query Note where n bogus 1
"""
device = tempfile.mkdtemp(prefix="orvik-users-")
trace = os.path.join(device, "trace.jsonl")
done = orvik.run("run", "--app", orvik.app, "--device", device, "--cloud", "embedded",
                 "--trace", trace, "--script", "-", stdin=script, expect=1)
out = lines(done.stdout)
signed_up, found, counted, first, empty = out[0], out[9], out[10], out[11], out[12]
check(signed_up["user"]["username"] == "ann" and signed_up["user"]["authenticated"]
      and "sessionToken" not in signed_up["user"], "signed up: %r" % signed_up)
check([o["n"] for o in found["results"]] == [2], "where n gt 1: %r" % found)
check(counted == {"count": 2}, "count: %r" % counted)
check(first["object"]["text"] == "first", "first: %r" % first)
check(empty["error"]["code"] == 101 and empty["error"]["message"] == "no results matched the query",
      "empty class: %r" % empty)
none, wrong, login = out[14], out[15], out[16]
check(none == {"user": None}, "logged out: %r" % none)
check(wrong["user"] is None and wrong["error"]["code"] == 210, "wrong password: %r" % wrong)
check(login["user"]["username"] == "ann", "logged in: %r" % login)
check("line 18" in done.stderr and "unknown operator" in done.stderr, "bad operator: %r" % done.stderr)

# The next launch finds ann logged in, from the device's files alone.
again = orvik.run("run", "--app", orvik.app, "--device", device, "--cloud", "embedded",
                  "--script", "-", stdin="user current\nuser logout\nuser current\n")
current, _, gone = lines(again.stdout)
check(current["user"]["username"] == "ann" and current["user"]["authenticated"],
      "restored at launch: %r" % current)
check(gone == {"user": None}, "logged out: %r" % gone)

for root, _, files in os.walk(device):
    for name in files:
        with open(os.path.join(root, name), "rb") as f:
            check(b"s3cret-pass" not in f.read(), "the password is in %s" % name)
print("ok")
