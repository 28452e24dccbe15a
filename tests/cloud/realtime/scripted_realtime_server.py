"""A realtime server played by Python's websockets: an independent reading
of the wire format. It answers a session "open", then sends the direct
messages given on the command line (ids, in order), and writes every frame
it receives, one a line, to the output file. It serves one connection and
exits when that connection ends.

usage: scripted_realtime_server.py OUT_FILE ID [ID...]
prints the port it listens on as the first line of standard output.
"""
import asyncio
import json
import sys

import websockets


async def main():
    out_path, ids = sys.argv[1], sys.argv[2:]
    done = asyncio.get_running_loop().create_future()

    async def handler(ws, path=None):
        with open(out_path, "w", encoding="utf-8") as out:
            try:
                async for frame in ws:
                    out.write(frame + "\n")
                    out.flush()
                    command = json.loads(frame)
                    if command.get("cmd") == "session" and command.get("op") == "open":
                        await ws.send(json.dumps({"cmd": "session", "op": "opened",
                                                  "peerId": command["peerId"], "i": command["i"]}))
                        for n, message_id in enumerate(ids):
                            await ws.send(json.dumps({"cmd": "direct", "peerId": command["peerId"],
                                                      "id": message_id, "fromPeerId": "py",
                                                      "msg": "text-" + message_id,
                                                      "timestamp": 1000 + n}))
                        # Not JSON, a message without an id, an unknown command, a reply
                        # nobody waits for:
                        # each is dropped and the connection stays.
                        await ws.send("not json")
                        await ws.send(json.dumps({"cmd": "direct", "peerId": command["peerId"],
                                                  "fromPeerId": "py", "msg": "no id"}))
                        await ws.send(json.dumps({"cmd": "teleport", "peerId": command["peerId"]}))
                        await ws.send(json.dumps({"cmd": "session", "op": "opened",
                                                  "peerId": "nobody", "i": 999}))
                    elif command.get("cmd") == "direct" and "i" in command:
                        # An ack for a serial number nobody waits for comes first.
                        await ws.send(json.dumps({"cmd": "ack", "peerId": command["peerId"],
                                                  "i": command["i"] + 1000, "uid": "u0", "t": 1}))
                        await ws.send(json.dumps({"cmd": "ack", "peerId": command["peerId"],
                                                  "i": command["i"], "uid": "u1", "t": 4242}))
            except websockets.ConnectionClosed:
                pass
        if not done.done():
            done.set_result(None)

    async with websockets.serve(handler, "127.0.0.1", 0) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await done


asyncio.run(main())
