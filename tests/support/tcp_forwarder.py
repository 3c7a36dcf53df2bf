#!/usr/bin/env python3
"""A TCP forwarder on loopback that behaves like a slow link, for tests on a kernel without
netem: every connection made to it is forwarded to one port of 127.0.0.1, each direction's
bytes held back by half the round trip, and all connections share one rate limit per
direction, as parallel connections share a real link.

    tcp_forwarder.py --listen-port-file FILE --target PORT [--rtt-ms N] [--rate BYTES_PER_S]
                     [--seed S] [--faults KIND=P,...] [--fault-within BYTES]
                     [--fault-at BYTES] [--fault-connections N,...] [--log FILE]

It listens on a free port of 127.0.0.1 and writes that port to FILE (whole, by a rename), so a
test waits for the file rather than a time. --rtt-ms (default 0): a byte arrives half of it
after it left, in each direction; the delay is counted from when the byte left, not added per
chunk, so it never accumulates. --rate (default 0, no limit): the bytes a second the link
carries in each direction, shared by every connection (a token bucket with a burst of one
slice, 16 KiB). A connection keeps at most 4 MiB in flight per direction and stops reading
while it has that much, as a full TCP window would. --seed (default 0) seeds the generator the
faults are drawn from; it is written to the log.

--faults: for each connection, in the order they are opened, at most one fault is drawn, each
kind with its probability (their sum at most 1), and strikes the answer (the target's bytes
towards the client) once a number of its bytes has passed, drawn from 0 to --fault-within
(default 1 MiB) evenly on a logarithmic scale, so that short answers are struck as often as
long ones:
    cut     both sides are closed, as a server or proxy that hangs up
    reset   both sides are reset (RST), as a middlebox that drops the connection
    pause   nothing passes for 20 s, then the rest does: a hiccup shorter than any stall rule
    stall   nothing passes any more, the connection held open
    crawl   the rest passes at 2 bytes a second
--fault-at fixes the number of bytes instead of drawing it; --fault-connections limits the
faults to the connections of those numbers (1 is the first opened), for a fault aimed at one
exchange.
--log: one line per connection opened and closed, with its byte counts and fault. It runs until
killed.
"""
import argparse
import asyncio
import os
import random
import socket
import struct
import sys

SLICE = 16 * 1024
READ_SIZE = 64 * 1024
MAX_IN_FLIGHT = 4 * 1024 * 1024
FAULT_KINDS = ("cut", "reset", "pause", "stall", "crawl")
PAUSE_S = 20
CRAWL_BYTES_PER_S = 2


class Fault:
    """What strikes one connection's answer, and after how many of its bytes."""

    def __init__(self, kind, after):
        self.kind = kind
        self.after = after

    def __str__(self):
        return f"{self.kind} after {self.after} bytes"


class Link:
    """One direction of the link: its delay and the rate every connection shares. Senders
    reserve the link's time in the order they ask, so no connection starves another."""

    def __init__(self, loop, delay, rate):
        self.loop = loop
        self.delay = delay
        self.rate = rate
        self.free_at = 0.0

    async def send(self, length):
        """Waits until LENGTH bytes may go onto the link; returns the time they arrive at the
        other end: when their last byte has left at the link's rate, plus the delay."""
        now = self.loop.time()
        if self.rate <= 0:
            return now + self.delay
        self.free_at = max(now, self.free_at) + length / self.rate
        left = self.free_at
        # A slice's worth of burst: the sender is let go a slice early, so the link stays busy.
        wait = left - now - SLICE / self.rate
        if wait > 0:
            await asyncio.sleep(wait)
        return left + self.delay


class Forwarder:
    def __init__(self, target, rtt_ms, rate, seed, faults, fault_within, fault_at,
                 fault_connections, log):
        self.target = target
        self.rtt_ms = rtt_ms
        self.rate = rate
        # Faults are drawn in the order connections open, so that a seed replays a run.
        self.random = random.Random(seed)
        self.seed = seed
        self.faults = faults
        self.fault_within = fault_within
        self.fault_at = fault_at
        self.fault_connections = fault_connections
        self.log_file = log
        self.connections = 0
        self.up = self.down = None

    def log(self, line):
        if self.log_file:
            with open(self.log_file, "a") as out:
                out.write(line + "\n")

    def start(self, loop):
        delay = self.rtt_ms / 2000.0
        self.up = Link(loop, delay, self.rate)
        self.down = Link(loop, delay, self.rate)
        faults = ",".join(f"{kind}={p}" for kind, p in self.faults.items()) or "none"
        self.log(f"forwarder to {self.target}: rtt {self.rtt_ms} ms, rate {self.rate} B/s, "
                 f"seed {self.seed}, faults {faults}")

    def draw_fault(self, number):
        roll = self.random.random()
        after = int((self.fault_within + 1) ** self.random.random()) - 1
        if self.fault_connections and number not in self.fault_connections:
            return None
        if self.fault_at is not None:
            after = self.fault_at
        for kind, probability in self.faults.items():
            if roll < probability:
                return Fault(kind, after)
            roll -= probability
        return None

    async def handle(self, client_reader, client_writer):
        self.connections += 1
        number = self.connections
        fault = self.draw_fault(number)
        try:
            target_reader, target_writer = await asyncio.open_connection("127.0.0.1", self.target)
        except OSError as error:
            self.log(f"connection {number}: target refused: {error}")
            client_writer.close()
            return
        self.log(f"connection {number} opened" + (f", {fault}" if fault else ""))
        up = Direction(self.up, client_reader, target_writer)
        down = Direction(self.down, target_reader, client_writer, fault,
                         (client_writer, target_writer), lambda: self.log(f"connection {number}: {fault} struck"))
        await asyncio.gather(up.run(), down.run())
        for writer in (client_writer, target_writer):
            writer.close()
        self.log(f"connection {number} closed: {up.carried} bytes up, {down.carried} down")


def hang_up(writers, reset):
    """Ends a connection on both sides: closed, or reset (SO_LINGER 0 makes close send RST)."""
    for writer in writers:
        if reset:
            sock = writer.get_extra_info("socket")
            if sock is not None:
                try:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                except OSError:
                    pass
        if reset:
            writer.transport.abort()
        else:
            writer.close()


class Direction:
    """Bytes of one connection in one direction: read from one side, carried over the link,
    written to the other side when they arrive. The reader and the writer are separate tasks,
    so bytes in flight do not hold up the reading of the next ones."""

    def __init__(self, link, reader, writer, fault=None, both_writers=(), struck=None):
        self.link = link
        self.reader = reader
        self.writer = writer
        self.fault = fault
        self.both_writers = both_writers
        self.struck = struck
        self.crawling = False
        self.in_flight = 0
        self.carried = 0
        self.arrivals = asyncio.Queue()
        self.room = asyncio.Event()
        self.room.set()

    async def run(self):
        receiving = asyncio.ensure_future(self.receive())
        try:
            await self.deliver()
        finally:
            receiving.cancel()
            try:
                await receiving
            except asyncio.CancelledError:
                pass

    async def receive(self):
        try:
            while True:
                await self.room.wait()
                data = await self.reader.read(READ_SIZE)
                if not data:
                    break
                for start in range(0, len(data), SLICE):
                    piece = data[start:start + SLICE]
                    arrival = await self.link.send(len(piece))
                    self.in_flight += len(piece)
                    if self.in_flight >= MAX_IN_FLIGHT:
                        self.room.clear()
                    self.arrivals.put_nowait((arrival, piece))
            arrival = await self.link.send(0)
            self.arrivals.put_nowait((arrival, b""))
        except (ConnectionError, OSError):
            self.arrivals.put_nowait((0.0, None))

    async def deliver(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                arrival, piece = await self.arrivals.get()
                if piece is None:
                    # The sending side failed: the receiving side sees the connection end.
                    self.writer.transport.abort()
                    return
                wait = arrival - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not piece:
                    if self.writer.can_write_eof():
                        self.writer.write_eof()
                    return
                self.in_flight -= len(piece)
                if not await self.write(piece):
                    return
                if self.in_flight < MAX_IN_FLIGHT:
                    self.room.set()
        except (ConnectionError, OSError):
            return

    async def write(self, piece):
        """Writes a piece to the other side, the fault striking where it falls in it; False once
        the connection is ended."""
        fault = self.fault
        if fault is not None and self.carried + len(piece) > fault.after:
            before = fault.after - self.carried
            await self.put(piece[:before])
            piece = piece[before:]
            self.fault = None
            if self.struck:
                self.struck()
            if fault.kind in ("cut", "reset"):
                hang_up(self.both_writers, reset=fault.kind == "reset")
                return False
            if fault.kind == "stall":
                await asyncio.Event().wait()
            if fault.kind == "pause":
                await asyncio.sleep(PAUSE_S)
            if fault.kind == "crawl":
                self.crawling = True
        if not self.crawling:
            await self.put(piece)
            return True
        for start in range(0, len(piece), CRAWL_BYTES_PER_S):
            await asyncio.sleep(1)
            await self.put(piece[start:start + CRAWL_BYTES_PER_S])
        return True

    async def put(self, data):
        if data:
            self.writer.write(data)
            await self.writer.drain()
            self.carried += len(data)


async def serve(arguments):
    forwarder = Forwarder(arguments.target, arguments.rtt_ms, arguments.rate, arguments.seed,
                          arguments.faults, arguments.fault_within, arguments.fault_at,
                          arguments.fault_connections, arguments.log)
    forwarder.start(asyncio.get_running_loop())
    server = await asyncio.start_server(forwarder.handle, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    partial = arguments.listen_port_file + ".tmp"
    with open(partial, "w") as out:
        out.write(f"{port}\n")
    os.replace(partial, arguments.listen_port_file)
    async with server:
        await server.serve_forever()


def fault_table(text):
    """KIND=P,... as a table of probabilities in the order given."""
    table = {}
    for item in filter(None, text.split(",")):
        kind, _, probability = item.partition("=")
        if kind not in FAULT_KINDS:
            raise argparse.ArgumentTypeError(f"no fault {kind!r}; kinds: {', '.join(FAULT_KINDS)}")
        table[kind] = float(probability)
        if not 0 <= table[kind] <= 1:
            raise argparse.ArgumentTypeError(f"{kind}: a probability is from 0 to 1")
    if sum(table.values()) > 1:
        raise argparse.ArgumentTypeError("the faults' probabilities add up to more than 1")
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--listen-port-file", required=True)
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--rtt-ms", type=float, default=0.0)
    parser.add_argument("--rate", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--faults", type=fault_table, default={})
    parser.add_argument("--fault-within", type=int, default=1 << 20)
    parser.add_argument("--fault-at", type=int)
    parser.add_argument("--fault-connections", default=set(),
                        type=lambda text: {int(number) for number in text.split(",") if number})
    parser.add_argument("--log")
    arguments = parser.parse_args()
    if arguments.rtt_ms < 0 or arguments.rate < 0 or arguments.fault_within < 0:
        parser.error("--rtt-ms, --rate and --fault-within take no negative value")
    try:
        asyncio.run(serve(arguments))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
