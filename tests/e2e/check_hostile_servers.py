"""The cloud client against a server of this check's own (plain sockets, no
code shared with the client or `orvik cloud serve`) answering in the ways a
broken or hostile server can:
  - 503 with a JSON error to an eventually POST: the request stays on disk and
    arrives on the next launch, once the server is well again;
  - 304 to every request: the read is asked once more without its condition,
    then fails, well within the time-out;
  - a head and body trickled a byte at a time: the read fails at its 10 s
    time-out, not later;
  - a redirect to another origin: the signature, application id and session
    never reach it, and no secret shows up in the trace or on standard error.
"""
import json
import os
import socket
import threading
import time

from e2e_support import Orvik, app_config, check, fail


class FakeServer:
    """Answers each request by the current mode and keeps what it received."""

    def __init__(self):
        self.mode = "ok"
        self.location = ""
        self.received = []  # (request line, {lower-case header: value}, body)
        self.lock = threading.Lock()
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(32)
        self.url = "http://127.0.0.1:%d" % self.sock.getsockname()[1]
        self.stopping = False
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self.stopping = True
        self.sock.close()

    def _accept(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _read_request(self, conn, buf):
        while b"\r\n\r\n" not in buf:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            buf += chunk
        head, rest = buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(rest) < length:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            rest += chunk
        return (lines[0], headers, rest[:length].decode("utf-8", "replace")), rest[length:]

    def _serve(self, conn):
        buf = b""
        try:
            while True:
                request, buf = self._read_request(conn, buf)
                if request is None:
                    return
                with self.lock:
                    self.received.append(request)
                    mode = self.mode
                if not request[0].split(" ")[1].startswith("/1.1/classes/"):
                    # Launch-time traffic (installations, analytics) is not
                    # what this check is about.
                    self._send(conn, 200, "{}")
                elif mode == "ok":
                    self._send(conn, 201 if request[0].startswith("POST") else 200,
                               json.dumps({"objectId": "fake1", "createdAt": "2026-01-01T00:00:00.000Z",
                                           "results": []}))
                elif mode == "unavailable":
                    self._send(conn, 503, json.dumps({"code": 1, "error": "come back later"}))
                elif mode == "not-modified":
                    conn.sendall(b"HTTP/1.1 304 Not Modified\r\n\r\n")
                elif mode == "trickle":
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 b"Content-Length: 100000\r\n\r\n")
                    while True:
                        time.sleep(0.2)
                        conn.sendall(b" ")
                elif mode == "redirect":
                    conn.sendall(("HTTP/1.1 307 Temporary Redirect\r\nLocation: %s%s\r\n"
                                  "Content-Length: 0\r\n\r\n"
                                  % (self.location, request[0].split(" ")[1])).encode())
        except OSError:
            pass
        finally:
            conn.close()

    @staticmethod
    def _send_bytes(conn, status, body):
        conn.sendall(("HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                      % (status, len(body))).encode() + body)

    def _send(self, conn, status, text):
        self._send_bytes(conn, status, text.encode())

    def posts(self, path):
        with self.lock:
            return [r for r in self.received if r[0].startswith("POST " + path)]

    def reads(self, path):
        with self.lock:
            return [r for r in self.received if r[0].startswith("GET " + path)]


orvik = Orvik()
config = app_config(orvik)
key = config["AVOSCloudClientKey"]
device = orvik.path("phone")
server = FakeServer()
other = FakeServer()


def run(script, cloud=None, trace=None):
    """One launch of the app against the fake server; the JSON lines it
    printed, its standard error and how long it took."""
    args = ["run", "--app", orvik.app, "--device", device, "--cloud", cloud or server.url,
            "--script", "-"]
    if trace:
        args += ["--trace", trace]
    began = time.monotonic()
    done = orvik.run(*args, stdin=script, timeout=90)
    took = time.monotonic() - began
    lines = [json.loads(l) for l in done.stdout.splitlines() if l[:1] in "[{"]
    return lines, done.stderr, took


def stored_files():
    return [os.path.join(d, f) for d, _, fs in os.walk(device) for f in fs
            if os.path.basename(d) == "OfflineRequests"]


# A 503 keeps the stored post; the next launch, with the server back, sends it.
server.mode = "unavailable"
(answer, pending), _, _ = run('rest post classes/Note "{\\"text\\":\\"kept\\"}" eventually\n'
                                   'wait\nrest pending\n')
check("error" in answer, "the 503 is reported: %r" % answer)
check(len(pending) == 1 and len(stored_files()) == 1, "the post is kept on disk: %r" % pending)
server.mode = "ok"
(after,), _, _ = run("wait\nrest pending\n")
check(after == [] and stored_files() == [], "delivered, the file went: %r %r" % (after, stored_files()))
bodies = [json.loads(body) for _, _, body in server.posts("/1.1/classes/Note")]
check(bodies and all(b == {"text": "kept"} for b in bodies) and len(bodies) >= 2,
      "the server got the post again once it was well: %r" % bodies)

# A server answering 304 to everything: one more try without the condition,
# then an error.
server.mode = "not-modified"
before = len(server.reads("/1.1/classes/Note"))
(answer,), _, took = run("rest get classes/Note\n")
check(answer.get("error", {}).get("code") == 304 or "304" in json.dumps(answer),
      "the 304 ends the read with an error: %r" % answer)
asked = len(server.reads("/1.1/classes/Note")) - before
check(asked == 2, "asked twice, not forever: %d" % asked)
check(took < 10, "the command ended within the time-out: %.1f s" % took)

# A trickling server fails at the time-out, though it never goes quiet.
server.mode = "trickle"
(answer,), _, took = run("rest get classes/Note\n")
check(answer.get("error", {}).get("code") == -1001, "the read timed out: %r" % answer)
check(9 <= took < 20, "the time-out held for the whole request: %.1f s" % took)

# A redirect to another origin: what identifies and signs the app stays behind.
server.mode = "redirect"
server.location = other.url
trace = orvik.path("trace.jsonl")
(answer,), stderr, _ = run("rest get classes/Note\n", trace=trace)
check("result" in answer, "the redirect was followed: %r" % answer)
followed = other.reads("/1.1/classes/Note")
check(len(followed) == 1, "the other origin was asked once: %r" % followed)
headers = followed[0][1]
for secret in ("x-lc-sign", "x-avoscloud-request-sign", "x-avoscloud-application-id",
               "x-lc-id", "x-avoscloud-session-token", "authorization", "cookie"):
    check(secret not in headers, "%s went to another origin: %r" % (secret, headers))
first = server.reads("/1.1/classes/Note")[-1][1]
check("x-avoscloud-request-sign" in first, "the server itself got the signature: %r" % first)
with open(trace) as f:
    traced = f.read()
for text, where in ((traced, "the trace"), (stderr, "standard error")):
    if key in text or first["x-avoscloud-request-sign"] in text:
        fail("a secret in %s" % where)

server.close()
other.close()
print("ok")
