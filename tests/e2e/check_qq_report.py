"""The QQ bridge's usage reporting end to end: events stored in the app's
SQLite database (read here with Python's sqlite3), then uploaded to the
statistics endpoint on loopback; the bodies the endpoint kept are deciphered
here with RC4 written out below (and with OpenSSL's command line when its
legacy provider is there) and unpacked with Python's zlib, and give the JSON
array of the stored events, quotes and all. Bodies under 256 bytes go as they
are, longer ones behind their 4-byte length; a failed upload keeps the event;
the 1025th event removes the oldest."""
import json
import os
import shutil
import sqlite3
import struct
import subprocess
import zlib

from e2e_support import Orvik, app_config, check, read_trace

KEY_HEX = os.environ.get("ORVIK_TENCENT_STATS_KEY", "03a976511e2cbe3a7f26808fb7af3c05")
HOST = os.environ.get("ORVIK_TENCENT_STATS_HOST", "pingma.qq.com")
KEY = bytes.fromhex(KEY_HEX)
APP = "com.orvik.community"
QUOTED = 'it\'s "quoted"'
INJECTION = "'); delete from events; --"


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def openssl_rc4(data):
    """OpenSSL's RC4 (the legacy provider) on DATA; None where it cannot run."""
    if not shutil.which("openssl"):
        return None
    done = subprocess.run(["openssl", "enc", "-d", "-rc4", "-K", KEY_HEX, "-nosalt",
                           "-provider", "legacy", "-provider", "default"],
                          input=data, capture_output=True)
    return done.stdout if done.returncode == 0 else None


def unpack(body, encoding):
    """The batch text of an upload body, checking the packing rule."""
    plain = rc4(KEY, body)
    by_openssl = openssl_rc4(body)
    check(by_openssl is None or by_openssl == plain, "OpenSSL's RC4 reads the body the same way")
    if encoding == "rc4":
        check(len(plain) < 256, "an uncompressed body is under 256 bytes: %d" % len(plain))
        return plain.decode("utf-8")
    check(encoding == "rc4,gzip", "Content-Encoding %r" % encoding)
    (length,) = struct.unpack(">I", plain[:4])
    text = zlib.decompress(plain[4:])
    check(len(text) == length and length >= 256, "the prefix %d is the length %d, from 256 on" % (length, len(text)))
    return text.decode("utf-8")


def database(device):
    return os.path.join(device, "apps", APP, "Documents", "tencent_analysis_qc.db")


def rows(device):
    with sqlite3.connect(database(device)) as db:
        return [r[0] for r in db.execute("select content from events order by event_id")]


def saved_uploads(folder):
    out = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".bin"):
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
            with open(os.path.join(folder, name[:-4] + ".json"), encoding="utf-8") as f:
                about = json.load(f)
            out.append((body, about))
    return out


orvik = Orvik()
device = orvik.path("phone")


def run(name, lines):
    trace = orvik.path(name + ".jsonl")
    done = orvik.run("run", "--app", orvik.app, "--device", device, "--trace", trace, "--script", "-",
                     stdin="\n".join(lines) + "\n")
    return read_trace(trace), done.stdout


# On a mobile network the QQ start's strategy (5, once a day) keeps events.
events, out = run("stored", [
    "network cellular",
    "launch",
    "wait",
    'qqreport event share "title=Orvik 社区" "note=it\'s \\"quoted\\""',
    'qqreport event quote "sql=%s"' % INJECTION,
    "qqreport show json",
])
stored = rows(device)
check(len(stored) == 3, "the session start and two events stored: %r" % stored)
parsed = [json.loads(r) for r in stored]
check([e["et"] for e in parsed] == [2, 1000, 1000], "types %r" % [e["et"] for e in parsed])
check(parsed[0]["ky"] == "Iqc" + str(app_config(orvik)["QQAppId"]) and parsed[0]["ev"]["ch"] == "QQConnect",
      "the QQ start's key and channel: %r" % parsed[0])
check(parsed[1]["kv"] == {"title": "Orvik 社区", "note": QUOTED}, "the quote is kept: %r" % parsed[1])
check(parsed[2]["kv"] == {"sql": INJECTION}, "an insert-breaking text is kept as text: %r" % parsed[2])
check(not [e for e in events if e["event"] == "peer" and e.get("app") == "qqstats"], "nothing was uploaded")
shown = json.loads(out[out.index("{"):])
check(len(shown["stored"]) == 3 and shown["reportStrategy"] == 5, "qqreport show json: %r" % shown)

# On Wi-Fi the next launch's session start goes at once and the stored ones
# follow; a lone small event goes uncompressed.
saved = orvik.path("uploads")
events, out = run("sent", [
    "network wifi",
    "launch",
    "wait",
    "qqreport event x",
    "wait",
    "peer qqstats show",
    "peer qqstats save " + saved,
])
uploads = saved_uploads(saved)
check(len(uploads) == 3, "three uploads: %r" % [a for _, a in uploads])
texts = [unpack(body, about["contentEncoding"]) for body, about in uploads]
check([a["status"] for _, a in uploads] == [200, 200, 200], "all taken")
check(texts[1] == "[" + ",".join(stored) + "]", "the stored rows are the second batch, byte for byte")
check(json.loads(texts[1]) == parsed, "its JSON array is the stored events")
check(json.loads(texts[0])[0]["et"] == 2, "the launch's session start went first")
check(uploads[2][1]["contentEncoding"] == "rc4" and json.loads(texts[2])[0]["ei"] == "x",
      "a lone event under 256 bytes went uncompressed: %r" % texts[2])
check(uploads[1][1]["contentEncoding"] == "rc4,gzip", "the batch was compressed")
check(rows(device) == [], "the store is empty after the sends")
http = [e for e in events if e["event"] == "http" and HOST in e.get("url", "")]
check(len(http) == 3 and all(e.get("status") == 200 for e in http), "three POSTs to %s: %r" % (HOST, http))
with open(orvik.path("sent.jsonl"), encoding="utf-8") as f:
    check(KEY_HEX not in f.read() and KEY_HEX not in out, "the key is in no trace and no output")

# A failed upload keeps its event; the next success takes it along.
events, out = run("failed", [
    "network wifi",
    "launch",
    "wait",
    "peer qqstats fail on",
    "qqreport event lost-not",
    "wait",
])
check([json.loads(r)["ei"] for r in rows(device) if json.loads(r)["et"] == 1000] == ["lost-not"],
      "the event of the failed upload is stored: %r" % rows(device))
uploaded = [e for e in events if e["event"] == "peer" and e.get("app") == "qqstats"]
check([e["status"] for e in uploaded] == [200, 503],
      "the launch's session start was taken, then the endpoint failed: %r" % uploaded)
events, out = run("recovered", ["network wifi", "launch", "wait", "qqreport event after", "wait"])
check(rows(device) == [], "the stored event went with the next success")

# The 1025th event removes the oldest.
lines = ["network cellular", "launch", "wait", "qqreport strategy 3", "qqreport events e 1025"]
events, out = run("full", lines)
left = [json.loads(r) for r in rows(device)]
check(len(left) == 1024, "1024 events kept: %d" % len(left))
check(left[0].get("ei") == "e2" and left[-1].get("ei") == "e1025",
      "the oldest ones went (the session start, then e1): first %r" % left[0])

# A damaged database is made anew at the next launch.
with open(database(device), "r+b") as f:
    f.write(b"not a database any more" * 200)
events, out = run("damaged", ["network cellular", "launch", "wait", "qqreport event fresh"])
check([json.loads(r).get("ei") for r in rows(device)] == [None, "fresh"],
      "a new database with the session start and the new event: %r" % rows(device))
check(any(e["event"] == "log" and "tencent_analysis_qc.db is damaged" in e["text"] for e in events),
      "the damage is logged")

print("ok")
