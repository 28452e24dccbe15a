"""An echo server over TLS, played by Python's websockets. The message "bye"
is answered with a close (code 1000) instead.

usage: wss_echo_server.py CERT KEY
prints its port and process id as the first line; serves until terminated.
"""
import asyncio
import os
import ssl
import sys

import websockets


async def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])

    async def echo(ws, path=None):
        try:
            async for message in ws:
                if message == "bye":
                    await ws.close(1000, "bye")
                else:
                    await ws.send(message)
        except websockets.ConnectionClosed:
            pass

    async with websockets.serve(echo, "127.0.0.1", 0, ssl=context) as server:
        print(server.sockets[0].getsockname()[1], os.getpid(), flush=True)
        await asyncio.get_running_loop().create_future()


asyncio.run(main())
