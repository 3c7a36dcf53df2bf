#!/usr/bin/env python3
"""Self-check of tests/support/tcp_forwarder.py, the slow link of the end-to-end tests: it
writes the port it listens on to the file it is given, and bytes pass through it unchanged in
both directions at once, on several connections at once, each connection's bytes its own,
with a delay and a shared rate set. Nothing here measures time: a link's timing on a loaded
machine is no verdict.

    tcp_forwarder_test.py   (run by CTest as e2e.tcp_forwarder)
"""
import asyncio
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import unittest

FORWARDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                         "tcp_forwarder.py")
# Generous bounds that only stop a broken run; a working one is far inside them.
START_LIMIT_S = 30
TRANSFER_LIMIT_S = 120


def read_text(path):
    with open(path) as text:
        return text.read()


def payload(seed, length):
    return random.Random(seed).randbytes(length)


class Target:
    """The far end: for each connection, reads what arrives until the sender half-closes,
    while sending back the payload that the connection's first line names."""

    def __init__(self):
        self.received = {}
        self.server = None

    async def start(self):
        self.server = await asyncio.start_server(self.handle, "127.0.0.1", 0)
        return self.server.sockets[0].getsockname()[1]

    async def handle(self, reader, writer):
        name, seed, length = (await reader.readline()).decode().split()

        async def send_back():
            data = payload(int(seed), int(length))
            for start in range(0, len(data), 50_000):
                writer.write(data[start:start + 50_000])
                await writer.drain()

        async def take_in():
            chunks = []
            while chunk := await reader.read(65536):
                chunks.append(chunk)
            self.received[name] = b"".join(chunks)

        await asyncio.gather(send_back(), take_in())
        writer.close()


async def exchange(port, name, up_seed, down_seed, length):
    """One connection: sends LENGTH bytes up while the target sends LENGTH bytes down."""
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(f"{name} {down_seed} {length}\n".encode())
    up = payload(up_seed, length)

    async def send():
        for start in range(0, len(up), 40_000):
            writer.write(up[start:start + 40_000])
            await writer.drain()
        writer.write_eof()

    async def receive():
        chunks = []
        while chunk := await reader.read(65536):
            chunks.append(chunk)
        return b"".join(chunks)

    _, down = await asyncio.gather(send(), receive())
    writer.close()
    return down


class ForwarderTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.port_file = os.path.join(self.folder.name, "forwarder.port")
        self.log_file = os.path.join(self.folder.name, "forwarder.log")
        self.process = None

    def tearDown(self):
        if self.process is not None:
            self.process.kill()
            self.process.wait()
        self.folder.cleanup()

    def start_forwarder(self, target, *options):
        self.process = subprocess.Popen(
            [sys.executable, FORWARDER, "--listen-port-file", self.port_file, "--target",
             str(target), "--log", self.log_file, *options])

    async def forwarder_port(self):
        for _ in range(START_LIMIT_S * 10):
            if os.path.exists(self.port_file):
                return int(read_text(self.port_file))
            self.assertIsNone(self.process.poll(), "the forwarder ended before it listened")
            await asyncio.sleep(0.1)
        self.fail("the forwarder wrote no port file")

    def test_bytes_pass_unchanged_both_ways_on_parallel_connections(self):
        async def run():
            target = Target()
            target_port = await target.start()
            self.start_forwarder(target_port, "--rtt-ms", "20", "--rate", "20000000",
                                 "--seed", "7")
            port = await self.forwarder_port()
            # The port file holds the port alone, written whole: no partial file beside it.
            self.assertEqual(read_text(self.port_file), f"{port}\n")
            self.assertEqual(os.listdir(self.folder.name).count("forwarder.port.tmp"), 0)
            self.assertNotEqual(port, target_port)
            length = 1_500_000
            downs = await asyncio.wait_for(asyncio.gather(
                *(exchange(port, f"c{n}", 100 + n, 200 + n, length) for n in range(4))),
                TRANSFER_LIMIT_S)
            for n, down in enumerate(downs):
                self.assertEqual(hashlib.sha256(down).hexdigest(),
                                 hashlib.sha256(payload(200 + n, length)).hexdigest(),
                                 f"connection {n}: the bytes sent down were changed")
                self.assertEqual(hashlib.sha256(target.received[f"c{n}"]).hexdigest(),
                                 hashlib.sha256(payload(100 + n, length)).hexdigest(),
                                 f"connection {n}: the bytes sent up were changed")
            target.server.close()
        asyncio.run(run())
        log = read_text(self.log_file)
        self.assertIn("seed 7", log)
        self.assertEqual(log.count(" closed: 1500"), 4, log)

    def test_without_delay_or_rate_and_with_a_port_file_already_there(self):
        async def run():
            target = Target()
            target_port = await target.start()
            with open(self.port_file, "w") as stale:
                stale.write("1\n")
            self.start_forwarder(target_port)
            for _ in range(START_LIMIT_S * 10):
                if read_text(self.port_file) != "1\n":
                    break
                await asyncio.sleep(0.1)
            port = int(read_text(self.port_file))
            self.assertNotEqual(port, 1)
            down = await asyncio.wait_for(exchange(port, "only", 1, 2, 300_000),
                                          TRANSFER_LIMIT_S)
            self.assertEqual(down, payload(2, 300_000))
            self.assertEqual(target.received["only"], payload(1, 300_000))
            target.server.close()
        asyncio.run(run())

    def test_a_target_that_is_not_there_ends_the_connection(self):
        async def run():
            placeholder = await asyncio.start_server(lambda r, w: None, "127.0.0.1", 0)
            gone_port = placeholder.sockets[0].getsockname()[1]
            placeholder.close()
            await placeholder.wait_closed()
            self.start_forwarder(gone_port, "--rtt-ms", "10")
            port = await self.forwarder_port()
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
            self.assertEqual(await asyncio.wait_for(reader.read(), TRANSFER_LIMIT_S), b"")
            writer.close()
        asyncio.run(run())
        self.assertIn("target refused", read_text(self.log_file))

    def test_a_cut_or_reset_answer_is_a_prefix_of_the_bytes_sent(self):
        for kind in ("cut", "reset"):
            with self.subTest(kind):
                async def run():
                    target = Target()
                    target_port = await target.start()
                    self.start_forwarder(target_port, "--faults", f"{kind}=1",
                                         "--fault-within", "100000", "--seed", "3")
                    port = await self.forwarder_port()
                    try:
                        down = await asyncio.wait_for(exchange(port, "c", 1, 2, 300_000),
                                                      TRANSFER_LIMIT_S)
                    except ConnectionError:
                        down = None
                    target.server.close()
                    return down
                down = asyncio.run(run())
                self.process.kill()
                self.process.wait()
                self.process = None
                # Whatever passed before the fault is the answer's own start, never more of it.
                if down is not None:
                    self.assertLessEqual(len(down), 100_000)
                    self.assertEqual(down, payload(2, 300_000)[:len(down)])
                log = read_text(self.log_file)
                self.assertIn(f", {kind} after ", log)
                os.remove(self.port_file)
                os.remove(self.log_file)

    def test_faults_must_be_known_and_add_up_to_one_at_most(self):
        for faults, text in (("drop=0.1", "no fault 'drop'"), ("cut=0.6,reset=0.6", "more than 1")):
            with self.subTest(faults):
                result = subprocess.run(
                    [sys.executable, FORWARDER, "--listen-port-file", self.port_file, "--target",
                     "1", "--faults", faults], capture_output=True, text=True)
                self.assertEqual(result.returncode, 2)
                self.assertIn(text, result.stderr)

    def test_negative_values_are_refused(self):
        result = subprocess.run(
            [sys.executable, FORWARDER, "--listen-port-file", self.port_file, "--target", "1",
             "--rtt-ms", "-5"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no negative value", result.stderr)
        self.assertFalse(os.path.exists(self.port_file))


if __name__ == "__main__":
    unittest.main(verbosity=2)
