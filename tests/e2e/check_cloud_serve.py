"""`orvik cloud serve` in the background: it prints its base URL, takes a
signed request, refuses an unsigned one, never prints the key, and stops
cleanly on SIGINT."""
import hashlib
import json
import signal
import subprocess
import time
import urllib.error
import urllib.request

from e2e_support import Orvik, check, fail

orvik = Orvik()
key = "serve-check-key-42"
server = subprocess.Popen([orvik.binary, "cloud", "serve", "--listen", "127.0.0.1:0",
                           "--app-id", "serveapp", "--client-key", key],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def request(url, sign):
    headers = {"X-avoscloud-Application-Id": "serveapp", "Content-Type": "application/json"}
    if sign:
        t = str(int(time.time() * 1000))
        headers["x-avoscloud-request-sign"] = hashlib.md5((t + key).encode()).hexdigest() + "," + t
    req = urllib.request.Request(url + "/1.1/classes/Note", data=b'{"n":1}', headers=headers,
                                 method="POST")
    try:
        with urllib.request.urlopen(req, timeout=10) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read())


try:
    url = server.stdout.readline().strip()
    check(url.startswith("http://127.0.0.1:"), "serve printed %r" % url)
    status, body = request(url, sign=True)
    check(status == 201 and "objectId" in body, "a signed POST is taken: %r" % ((status, body),))
    status, body = request(url, sign=False)
    check(status == 401 and "code" in body and "error" in body, "unsigned: %r" % ((status, body),))
finally:
    server.send_signal(signal.SIGINT)
    try:
        out, err = server.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        fail("cloud serve did not stop on SIGINT")
check(server.returncode == 0, "serve ended with %r: %s" % (server.returncode, err))
check(out == "" and key not in err, "nothing more printed, and never the key: %r %r" % (out, err))
print("ok")
