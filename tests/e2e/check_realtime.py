"""Realtime messages as a new user meets them, through `orvik cloud serve`:
two peers in two runs exchange direct messages with acknowledgements; an
independent WebSocket server (Python's websockets) sees the exact commands
the client sends, and a message id it sends twice is reported once; a peer id
of 50 characters is refused and sends nothing; refused connections are tried
again after 1, 2 and 4 s of device time, and a long outage never waits longer
than 256 s."""
import asyncio
import json
import os
import re
import sys
import threading
import urllib.request

try:
    import websockets
except ImportError:
    # Debian's python3-websockets (scripts/bootstrap) belongs to Debian's
    # interpreter, which may not be the first python3 on the path.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from e2e_support import Orvik, app_config, check, cloud_serve, fail, read_trace

ADMIN = "realtime-check-admin"


def admin(url, path, body):
    request = urllib.request.Request(url + path, data=json.dumps(body).encode(), method="POST",
                                     headers={"X-Orvik-Admin-Token": ADMIN,
                                              "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        check(answer.status == 200, "%s took %r" % (path, body))


def run_script(orvik, cloud, device, script, trace=None, expect=0):
    args = ["run", "--app", orvik.app, "--cloud", cloud, "--device", orvik.path(device)]
    if trace:
        args += ["--trace", orvik.path(trace)]
    return orvik.run(*args, "--script", "-", stdin=script, expect=expect)


def lines(result, prefix):
    return [line for line in result.stdout.splitlines() if line.startswith(prefix)]


def two_peers_in_two_runs(orvik):
    with cloud_serve(orvik, orvik.path("two-peers.db")) as url:
        first = run_script(orvik, url, "alice-phone",
                           'launch\nim open alice\nim send bob "left while you were away"\nquit\n')
        check(lines(first, "im alice: ") == ["im alice: opened",
                                             "im alice: sent to bob: left while you were away (acked)"],
              first.stdout)
        second = run_script(orvik, url, "bob-phone", 'launch\nim open bob\nim send alice "got it"\nquit\n',
                            trace="bob.jsonl")
        check(lines(second, "im bob: ") == [
            "im bob: opened",
            "im bob: received from alice: left while you were away (sent while offline)",
            "im bob: sent to alice: got it (acked)"], second.stdout)
        received = [e for e in read_trace(orvik.path("bob.jsonl"))
                    if e["event"] == "callback" and e.get("name") == "session:didReceiveMessage:"]
        check(len(received) == 1 and received[0]["from"] == "alice"
              and received[0]["message"] == "left while you were away" and received[0]["offline"],
              received)
        # Acked by bob, so alice's message is not delivered again; bob's is.
        again = run_script(orvik, url, "bob-phone", "launch\nim open bob\nquit\n")
        check(lines(again, "im bob: ") == ["im bob: opened"], again.stdout)
        # The relay hands over what waited for alice right after her open; a
        # message she sends then is acked after those on the same socket, so
        # the run cannot end before they are read.
        third = run_script(orvik, url, "alice-phone", 'launch\nim open alice\nim send bob "thanks"\nquit\n')
        check(lines(third, "im alice: ") == ["im alice: opened",
                                             "im alice: received from bob: got it (sent while offline)",
                                             "im alice: sent to bob: thanks (acked)"],
              third.stdout)


class PythonServer:
    """Answers a session's open and close and every direct message with an
    ack; after the open it sends the message d1 twice, then d2."""

    def __init__(self):
        self.frames = []
        self.connections = 0
        self.port = None
        self._ready = threading.Event()
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        check(self._ready.wait(10), "the Python WebSocket server did not start")

    def _run(self):
        asyncio.set_event_loop(self._loop)
        self._loop.run_until_complete(self._serve())

    async def _serve(self):
        self._stop = asyncio.Event()
        async with websockets.serve(self._handle, "127.0.0.1", 0) as server:
            self.port = server.sockets[0].getsockname()[1]
            self._ready.set()
            await self._stop.wait()

    async def _handle(self, ws, path=None):
        self.connections += 1
        try:
            async for text in ws:
                command = json.loads(text)
                self.frames.append(command)
                peer = command.get("peerId")
                if command.get("cmd") == "session" and command.get("op") in ("open", "close"):
                    op = "opened" if command["op"] == "open" else "closed"
                    await ws.send(json.dumps({"cmd": "session", "op": op, "peerId": peer,
                                              "i": command["i"]}))
                    if op == "opened":
                        for n, message_id in enumerate(["d1", "d1", "d2"]):
                            await ws.send(json.dumps({"cmd": "direct", "peerId": peer, "id": message_id,
                                                      "fromPeerId": "py", "msg": "text " + message_id,
                                                      "timestamp": 1767225600000 + n}))
                elif command.get("cmd") == "direct" and "i" in command:
                    await ws.send(json.dumps({"cmd": "ack", "peerId": peer, "i": command["i"],
                                              "uid": "u%d" % command["i"], "t": 1767225601000}))
        except websockets.ConnectionClosed:
            pass

    def stop(self):
        self._loop.call_soon_threadsafe(self._stop.set)
        self._thread.join(10)


def independent_server(orvik):
    app_id = app_config(orvik)["AVOSCloudApplicationId"]
    python = PythonServer()
    try:
        with cloud_serve(orvik, orvik.path("independent.db"), admin_token=ADMIN) as url:
            # The backend's router names the Python server instead of its own.
            route = {"server": "ws://127.0.0.1:%d" % python.port, "ttl": 60, "groupId": "g1"}
            admin(url, "/__admin/faults", {"path": "/v1/route", "status": 200, "times": -1,
                                          "body": json.dumps(route), "contentType": "application/json"})
            too_long = "p" * 50
            refused = run_script(orvik, url, "py-phone", "launch\nim open %s\nquit\n" % too_long,
                                 expect=1)
            check("line 2: im open: PeerId should not be nil and length less than 50 characters"
                  in refused.stderr, refused.stderr)
            check(python.connections == 0 and python.frames == [],
                  "a refused peer id sent nothing: %r" % python.frames)

            result = run_script(orvik, url, "py-phone", "launch\nim open alice bob\n"
                                'im send bob "hello py"\nim send bob psst transient\nim close\nquit\n')
    finally:
        python.stop()
    out = result.stdout
    check(lines(result, "im alice: received from py: text d1") == ["im alice: received from py: text d1"],
          "the duplicate is reported once: " + out)
    check(len(lines(result, "im alice: received from py: text d2")) == 1, out)
    check("im alice: sent to bob: hello py (acked)" in out, out)
    frames = python.frames
    check(frames and frames[0] == {"cmd": "session", "peerId": "alice", "op": "open", "appId": app_id,
                                   "sessionPeerIds": ["bob"], "i": 1}, frames[:1])
    acks = [f for f in frames if f["cmd"] == "ack"]
    check(acks == [{"cmd": "ack", "peerId": "alice", "ids": [i]} for i in ("d1", "d1", "d2")], acks)
    directs = [f for f in frames if f["cmd"] == "direct"]
    check(directs == [
        {"cmd": "direct", "peerId": "alice", "toPeerIds": ["bob"], "msg": "hello py", "transient": False,
         "i": 2},
        {"cmd": "direct", "peerId": "alice", "toPeerIds": ["bob"], "msg": "psst", "transient": True}],
        directs)
    check(frames[-1] == {"cmd": "session", "peerId": "alice", "op": "close", "i": 3}, frames[-1])
    check(len(frames) == 7, frames)


RECONNECT = re.compile(r"Websocket connection reconnect in (\d+) seconds\.")


def reconnection_waits(orvik, refusals, script, name):
    """The waits announced after `refusals` refused connections, each checked
    against the device time between the attempts, and the time the session
    finally opened."""
    with cloud_serve(orvik, orvik.path(name + ".db"), admin_token=ADMIN) as url:
        admin(url, "/__admin/realtime", {"refuse": refusals})
        result = run_script(orvik, url, name + "-phone", script, trace=name + ".jsonl")
    # Opening, not paused: the session was never live before.
    check(lines(result, "im alice: ") == ["im alice: opened"], result.stdout)
    trace = read_trace(orvik.path(name + ".jsonl"))
    announced = [(e["t"], int(m.group(1))) for e in trace if e["event"] == "log"
                 for m in [RECONNECT.search(e["text"])] if m]
    opened = [e["t"] for e in trace if e["event"] == "callback" and e.get("name") == "sessionOpened:"]
    check(len(opened) == 1, "the session opened once: %r" % opened)
    attempts = [t for t, _ in announced[1:]] + opened
    for (t, wait), next_attempt in zip(announced, attempts):
        check(abs(next_attempt - t - wait) < 1e-6,
              "announced %d s at %.3f, next attempt at %.3f" % (wait, t, next_attempt))
    return [wait for _, wait in announced]


def main():
    orvik = Orvik()
    two_peers_in_two_runs(orvik)
    independent_server(orvik)
    waits = reconnection_waits(orvik, 3, "launch\nim open alice\nquit\n", "backoff")
    check(waits == [1, 2, 4], "three refusals wait 1, 2 and 4 s: %r" % waits)
    # 1279 s of waits in all: more than one command's settle (600 s).
    waits = reconnection_waits(orvik, 12, "launch\nim open alice\nadvance 700\nwait\nquit\n", "outage")
    check(waits == [1, 2, 4, 8, 16, 32, 64, 128, 256, 256, 256, 256],
          "a long outage waits at most 256 s: %r" % waits)
    print("ok: two peers in two runs, the exact commands on an independent server, one report per "
          "message id, the peer-id limit, waits of 1, 2, 4 s up to 256 s")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        fail(str(e))
