"""File upload end to end: `orvik run --cloud URL` uploads a 10 MiB file to
an `orvik cloud serve --files DIR` through the three stores. The block store
gets blocks of 4194304, 4194304 and 2097152 bytes, the one block refused
once goes again alone, then one make-file request; progress only rises and
ends at 100; every stored copy read back by its URL has the source's MD5,
also after the backend restarted on the same database and folder. A missing
file fails with code 4, a cancel with 700 and no record left, and no key is
ever printed."""
import hashlib
import json
import os
import socket
import subprocess
import urllib.request

from e2e_support import Orvik, app_config, check, cloud_serve, read_trace

orvik = Orvik()
config = app_config(orvik)
secrets = [config["AVOSCloudClientKey"], config["AVOSCloudFileCredentialKey"]]
admin_token = "e2e-files-admin"
serve_env = {"ORVIK_CLOUD_FILE_CREDENTIAL_KEY": config["AVOSCloudFileCredentialKey"],
             "ORVIK_CLOUD_ADMIN_TOKEN": admin_token}

source = orvik.path("holiday.mp4")
with open(source, "wb") as f:
    f.write(os.urandom(10 * 1024 * 1024))
with open(source, "rb") as f:
    source_md5 = hashlib.md5(f.read()).hexdigest()

db = orvik.path("cloud.sqlite")
files = orvik.path("files")
with socket.socket() as s:  # one port for both lives of the backend
    s.bind(("127.0.0.1", 0))
    listen = "127.0.0.1:%d" % s.getsockname()[1]


def admin(url, method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url + path, data=data, method=method,
                                 headers={"X-Orvik-Admin-Token": admin_token,
                                          "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as answer:
        return json.loads(answer.read() or b"null")


def md5_of(url):
    with urllib.request.urlopen(url, timeout=30) as answer:
        return hashlib.md5(answer.read()).hexdigest()


def run(url, script, trace):
    done = orvik.run("run", "--cloud", url, "--script", "-", "--trace", trace, stdin=script)
    for secret in secrets:
        check(secret not in done.stdout + done.stderr, "a key was printed")
        with open(trace, encoding="utf-8") as f:
            check(secret not in f.read(), "a key was traced")
    return [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]


def progress(trace):
    return [e["percent"] for e in read_trace(trace)
            if e["event"] == "upload" and e.get("what") == "progress"]


with cloud_serve(orvik, db, "--listen", listen, "--files", files, env=serve_env) as url:
    # The block store, with the second block refused once.
    admin(url, "POST", "/__admin/blocks", {"block": 1, "times": 1, "status": 503})
    admin(url, "DELETE", "/__admin/requests")
    trace = orvik.path("blocks.jsonl")
    [block] = run(url, "file upload %s\n" % source, trace)
    check(block["upload"] is True, "the block upload: %r" % block)
    log = admin(url, "GET", "/__admin/requests")
    blocks = [(r["path"], r["status"]) for r in log if r["path"].startswith("/mkblk/")]
    sizes = sorted(p for p, status in blocks if status == 200)
    check(sizes == ["/mkblk/2097152", "/mkblk/4194304", "/mkblk/4194304"],
          "blocks stored: %r" % blocks)
    refused = [p for p, status in blocks if status == 503]
    check(len(blocks) == 4 and len(refused) == 1 and blocks[-1] == (refused[0], 200),
          "only the refused block went again: %r" % blocks)
    makes = [r for r in log if r["path"].startswith("/mkfile/")]
    check(len(makes) == 1 and makes[0]["path"].startswith("/mkfile/10485760/key/")
          and makes[0]["status"] == 200, "one make-file request: %r" % makes)
    steps = progress(trace)
    check(steps and steps == sorted(steps) and steps[-1] == 100,
          "progress rises to 100: %r" % steps)

    # The other two stores, a missing file and a cancel.
    trace = orvik.path("others.jsonl")
    lines = run(url, "\n".join(["file upload %s type 1" % source,
                                "file upload %s type 2" % source,
                                "file upload %s" % orvik.path("missing.bin"),
                                "file upload %s cancel-at 30" % source]) + "\n", trace)
    check(len(lines) == 4, "one answer per upload: %r" % lines)
    endpoint, s3, missing, cancelled = lines
    check(endpoint["upload"] and s3["upload"], "types 1 and 2: %r %r" % (endpoint, s3))
    check(s3["file"]["url"].startswith(url + "/s3/avos-cloud/"), "the S3 URL: %r" % s3)
    check(not missing["upload"] and missing["error"]["code"] == 4, "missing: %r" % missing)
    check(not cancelled["upload"] and cancelled["error"]["code"] == 700
          and cancelled["error"]["reason"] == "Operation is cancelled.", "cancel: %r" % cancelled)
    check("url" not in cancelled["file"], "a cancelled file keeps no URL: %r" % cancelled)

    urls = [block["file"]["url"], endpoint["file"]["url"], s3["file"]["url"]]
    for stored in urls:
        check(md5_of(stored) == source_md5, "%s reads back the source's bytes" % stored)

# What the first backend left: no blocks, no half-written copies.
leftovers = [n for folder in ("blocks", "files", "s3")
             for n in os.listdir(os.path.join(files, folder)) if n.startswith(".")]
check(not os.listdir(os.path.join(files, "blocks")) and not leftovers,
      "no blocks or half-written copies are left behind: %r %r"
      % (os.listdir(os.path.join(files, "blocks")), leftovers))

# The same database and folder: the files are still there at their URLs.
with cloud_serve(orvik, db, "--listen", listen, "--files", files, env=serve_env) as url:
    for stored in urls:
        check(md5_of(stored) == source_md5, "%s reads back after a restart" % stored)

dump = subprocess.run([orvik.binary, "cloud", "dump", "--db", db, "_File"],
                      capture_output=True, text=True, check=True)
records = json.loads(dump.stdout)
check(sorted(r["url"] for r in records) == sorted(urls),
      "one record per stored file, none for the cancelled one: %r" % [r["url"] for r in records])
print("ok")
