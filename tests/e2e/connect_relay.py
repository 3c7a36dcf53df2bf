#!/usr/bin/env python3
"""A CONNECT proxy that sends every tunnel to one port of 127.0.0.1, whatever host and port the
client names. The launcher under test has https://127.0.0.1 built in; nginx listens on a port
picked when the test runs, and the launcher reaches it through HTTPS_PROXY pointing here. TLS
still runs end to end between the launcher and nginx.

    connect_relay.py TARGET_PORT PORT_FILE LOG_FILE
"""
import asyncio
import os
import sys

TARGET_PORT = int(sys.argv[1])
PORT_FILE = sys.argv[2]
LOG_FILE = sys.argv[3]


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def handle(reader, writer):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
        writer.close()
        return
    request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
    with open(LOG_FILE, "a") as log:
        log.write(request_line + "\n")
    if not request_line.startswith("CONNECT "):
        writer.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
        writer.close()
        return
    try:
        upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", TARGET_PORT)
    except OSError:
        writer.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        writer.close()
        return
    writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
    await writer.drain()
    await asyncio.gather(pipe(reader, upstream_writer), pipe(upstream_reader, writer))


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(PORT_FILE + ".tmp", "w") as out:
        out.write(f"{port}\n")
    os.replace(PORT_FILE + ".tmp", PORT_FILE)
    async with server:
        await server.serve_forever()


asyncio.run(main())
