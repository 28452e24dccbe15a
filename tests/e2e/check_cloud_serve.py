"""`orvik cloud serve` in the background: it prints its base URL, takes a
signed request, refuses an unsigned one, keeps answering while slow clients
hold connections open, never prints the key, and stops cleanly on SIGINT."""
import hashlib
import json
import signal
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from e2e_support import Orvik, check, fail

orvik = Orvik()
key = "serve-check-key-42"
server = subprocess.Popen([orvik.binary, "cloud", "serve", "--listen", "127.0.0.1:0",
                           "--app-id", "serveapp", "--client-key", key],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def signature():
    t = str(int(time.time() * 1000))
    return hashlib.md5((t + key).encode()).hexdigest() + "," + t


def request(url, sign, timeout=10):
    headers = {"X-avoscloud-Application-Id": "serveapp", "Content-Type": "application/json"}
    if sign:
        headers["x-avoscloud-request-sign"] = signature()
    req = urllib.request.Request(url + "/1.1/classes/Note", data=b'{"n":1}', headers=headers,
                                 method="POST")
    try:
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read())


def slow_clients(url, stop):
    """Eight connections that never finish their request: three stop inside
    the head, three inside a signed body, two trickle their head a byte at a
    time (each byte well within the server's read time-out)."""
    address = urllib.parse.urlsplit(url)
    head = "POST /1.1/classes/Slow HTTP/1.1\r\nHost: x\r\n"
    signed = (head + "X-avoscloud-Application-Id: serveapp\r\nx-avoscloud-request-sign: %s\r\n"
              "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"n\":" % signature())
    sockets = []
    for i in range(8):
        s = socket.create_connection((address.hostname, address.port), timeout=5)
        sockets.append(s)
        if i < 3:
            s.sendall((head + "X-Slo").encode())
        elif i < 6:
            s.sendall(signed.encode())

    def trickle(s):
        for c in (head + "X-Trickle: " + "x" * 1000).encode():
            if stop.wait(0.2):
                return
            try:
                s.send(bytes([c]))
            except OSError:
                return

    threads = [threading.Thread(target=trickle, args=(s,)) for s in sockets[6:]]
    for t in threads:
        t.start()
    return sockets, threads


try:
    url = server.stdout.readline().strip()
    check(url.startswith("http://127.0.0.1:"), "serve printed %r" % url)
    status, body = request(url, sign=True)
    check(status == 201 and "objectId" in body, "a signed POST is taken: %r" % ((status, body),))
    status, body = request(url, sign=False)
    check(status == 401 and "code" in body and "error" in body, "unsigned: %r" % ((status, body),))

    # A server whose workers the slow clients held would answer only once
    # its read time-out (5 s) freed one.
    stop = threading.Event()
    held, tricklers = slow_clients(url, stop)
    try:
        time.sleep(0.5)
        try:
            status, body = request(url, sign=True, timeout=2)
        except OSError as e:
            fail("with eight slow clients connected, a signed POST got no answer: %r" % e)
        check(status == 201, "with eight slow clients connected: %r" % ((status, body),))
    finally:
        stop.set()
        for t in tricklers:
            t.join()
        for s in held:
            s.close()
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
