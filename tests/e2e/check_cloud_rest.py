"""A script against the embedded cloud backend: a GET with parameters and a
POST answer as JSON lines, every request is traced, and the client key shows
up nowhere."""
import json
import plistlib
import os

from e2e_support import Orvik, check, read_trace

orvik = Orvik()
with open(os.path.join(orvik.app, "AppConfig.plist"), "rb") as f:
    key = plistlib.load(f)["AVOSCloudClientKey"]
trace = orvik.path("trace.jsonl")
script = "\n".join([
    'rest post classes/Note "{\\"text\\":\\"first\\",\\"n\\":1}"',
    'rest post classes/Note "{\\"text\\":\\"second\\",\\"n\\":2}"',
    # "where" as the SDK's queries send it: JSON text in one parameter.
    r'rest get classes/Note "{\"where\":\"{\\\"n\\\":2}\",\"limit\":5}"',
    'rest get nowhere/at/all',
]) + "\n"
done = orvik.run("run", "--app", orvik.app, "--cloud", "embedded", "--trace", trace,
                 "--script", "-", stdin=script)
answers = [json.loads(l) for l in done.stdout.splitlines() if l.startswith("{")]
check(len(answers) == 4, "one JSON line per request: %r" % done.stdout)
first, second, found, missing = answers
check("objectId" in first["result"] and "createdAt" in first["result"], "POST answer %r" % first)
results = found["result"]["results"]
check([r["text"] for r in results] == ["second"], "the where clause picked one: %r" % found)
check(results[0]["objectId"] == second["result"]["objectId"], "the same object %r" % found)
check(missing["error"]["domain"] == "AVOS Cloud Error Domain" and "nowhere" in missing["error"]["message"],
      "the server's JSON error becomes the answer's error: %r" % missing)

http = [e for e in read_trace(trace) if e["event"] == "http"]
check([e["method"] for e in http] == ["POST", "POST", "GET", "GET"], "traced %r" % http)
check(all(isinstance(e["status"], int) and isinstance(e["ms"], int) for e in http),
      "status and time in every http event: %r" % http)
check(http[2]["url"].endswith("/1.1/classes/Note?limit=5&where=%7B%22n%22%3A2%7D"),
      "parameters in the query, sorted and escaped: %r" % http[2])
check(http[3]["status"] == 404, "an unknown path's status: %r" % http[3])
with open(trace, encoding="utf-8") as f:
    traced = f.read()
for text, where in ((traced, "trace"), (done.stdout, "stdout"), (done.stderr, "stderr")):
    check(key not in text, "the client key appears in the " + where)
print("ok")
