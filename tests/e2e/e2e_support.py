"""Shared helpers of the end-to-end checks: running orvik and failing clearly."""
import contextlib
import json
import os
import plistlib
import signal
import subprocess
import sys
import tempfile


class Orvik:
    def __init__(self):
        if len(sys.argv) != 3:
            sys.exit("usage: %s ORVIK SOURCE_DIR" % sys.argv[0])
        self.binary = sys.argv[1]
        self.source = sys.argv[2]
        self.app = os.path.join(self.source, "examples", "app")
        self.scripts = os.path.join(self.source, "tests", "e2e", "scripts")
        self._tmp = tempfile.TemporaryDirectory(prefix="orvik-e2e-")
        self.work = self._tmp.name

    def run(self, *args, stdin="", expect=0, timeout=60):
        done = subprocess.run([self.binary, *args], input=stdin, capture_output=True, text=True,
                              timeout=timeout)
        if done.returncode != expect:
            fail("orvik %s exited %d, expected %d\nstdout:\n%s\nstderr:\n%s"
                 % (" ".join(args), done.returncode, expect, done.stdout, done.stderr))
        return done

    def path(self, *parts):
        return os.path.join(self.work, *parts)


def app_config(orvik):
    """The example app's build configuration (application id, client key)."""
    with open(os.path.join(orvik.app, "AppConfig.plist"), "rb") as f:
        return plistlib.load(f)


@contextlib.contextmanager
def cloud_serve(orvik, db, *options, admin_token=None, env=None):
    """`orvik cloud serve` on the database DB with the example app's
    identifiers (the key from the environment, and the admin token when one
    is given) and further OPTIONS and environment ENV, for the span of a
    with-block; yields its base URL, then stops it with SIGTERM and checks it
    ended well."""
    config = app_config(orvik)
    env = dict(os.environ, ORVIK_CLOUD_CLIENT_KEY=config["AVOSCloudClientKey"], **(env or {}))
    if admin_token:
        env["ORVIK_CLOUD_ADMIN_TOKEN"] = admin_token
    server = subprocess.Popen([orvik.binary, "cloud", "serve", "--db", db,
                               "--app-id", config["AVOSCloudApplicationId"], *options],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        url = server.stdout.readline().strip()
        check(url.startswith("http://127.0.0.1:"), "serve printed %r" % url)
        yield url
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            fail("cloud serve did not stop on SIGTERM")
    check(server.returncode == 0,
          "serve ended with %r: %s" % (server.returncode, server.stderr.read()))


def read_trace(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


# A keyed archive (the platform's NSKeyedArchiver form) read back into plain
# Python values: dictionaries, lists, strings and bytes.
def unarchive(data):
    archive = plistlib.loads(data)
    objects = archive["$objects"]

    def resolve(ref):
        obj = objects[ref.data] if isinstance(ref, plistlib.UID) else ref
        if obj == "$null":
            return None
        if isinstance(obj, dict) and "$class" in obj:
            if "NS.keys" in obj:
                return {resolve(k): resolve(v) for k, v in zip(obj["NS.keys"], obj["NS.objects"])}
            if "NS.objects" in obj:
                return [resolve(v) for v in obj["NS.objects"]]
            for key in ("NS.string", "NS.bytes", "NS.data"):
                if key in obj:
                    return obj[key]
            return {k: resolve(v) for k, v in obj.items() if k != "$class"}
        return obj

    return resolve(archive["$top"]["root"])
