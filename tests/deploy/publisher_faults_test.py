#!/usr/bin/env python3
"""velmor-publish under faults, and velmor-deploy after them (rclone's local backend as the
remote): a publisher killed with SIGKILL while its temporaries stand in each folder it writes
(client/files, client/blocks, the package's check folder, client/objects), then a deploy, a
publish and a deploy again; two publishers on one folder, one of them stopped while it holds the
folder, and two started at once.

    PUBLISHER=build/tools/publisher/velmor-publish publisher_faults_test.py   (rclone on PATH)

A moment is caught, not timed: the publisher is stopped (SIGSTOP) once what the moment needs is
seen on disk, looked at again while it cannot move, and only then killed.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PUBLISHER = os.environ.get("PUBLISHER", "")
TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "deploy",
                    "velmor-deploy")
TEMPORARY = ".velmor-publish-"
# Large enough that each moment lasts while a folder is looked at, on any machine: two files of
# 24 MiB of random bytes (each copied, hashed, indexed, packed and stored as an object).
LARGE_FILE_BYTES = 24 * 1024 * 1024
# How often a moment is tried before the test gives up on catching it (never reached here).
TRIES = 5
# A publisher that neither ends nor is caught within this long is a fault of its own.
PUBLISH_BOUND_S = 300


def temporaries_under(folder):
    """Every path under FOLDER whose name is a publisher's temporary."""
    found = []
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            if name.startswith(TEMPORARY):
                found.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(found)


def size_of(root, path):
    """Bytes of the file or folder PATH under ROOT."""
    full = os.path.join(root, path)
    if not os.path.isdir(full):
        return os.lstat(full).st_size
    return sum(os.lstat(os.path.join(top, name)).st_size
               for top, _, files in os.walk(full) for name in files)


def folder_state(folder):
    """Every file under FOLDER with its size and modification time."""
    state = {}
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            status = os.lstat(path)
            state[os.path.relpath(path, folder)] = (status.st_size, status.st_mtime_ns)
    return state


def make_client(root, marker):
    os.makedirs(os.path.join(root, "bin", "data"), exist_ok=True)
    with open(os.path.join(root, "bin", "vxc.bin"), "w") as f:
        f.write(f"#!/bin/sh\necho {marker}\n")
    os.chmod(os.path.join(root, "bin", "vxc.bin"), 0o755)
    for n in range(20):
        with open(os.path.join(root, "bin", "data", f"f{n:02d}.txt"), "w") as f:
            f.write(f"file {n} of {marker}\n")


def add_large_files(root):
    for name in ("large-1.dat", "large-2.dat"):
        with open(os.path.join(root, "bin", "data", name), "wb") as f:
            f.write(os.urandom(LARGE_FILE_BYTES))


def start_publisher(client, version, out):
    return subprocess.Popen([PUBLISHER, "--client", client, "--version", version, "--out", out],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            stdin=subprocess.DEVNULL)


def publish(client, version, out):
    done = subprocess.run([PUBLISHER, "--client", client, "--version", version, "--out", out],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)
    return done


def deploy(folder, remote):
    environment = dict(os.environ, RCLONE_CONFIG="/dev/null", VELMOR_PUBLISH=PUBLISHER)
    environment.pop("AWS_CA_BUNDLE", None)
    return subprocess.run([sys.executable, TOOL, "--from", folder, "--to", remote],
                          capture_output=True, text=True, env=environment,
                          stdin=subprocess.DEVNULL)


def stop_when(process, seen):
    """Stops PROCESS (SIGSTOP) once seen() holds while it is stopped; False when it ended
    first. The caller kills or continues it."""
    deadline = time.monotonic() + PUBLISH_BOUND_S
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        if seen():
            os.kill(process.pid, signal.SIGSTOP)
            if seen():
                return True
            os.kill(process.pid, signal.SIGCONT)
        time.sleep(0.001)
    process.kill()
    raise AssertionError(f"the publisher neither ended nor was caught in {PUBLISH_BOUND_S} s")


def has_temporary_in(folder, kind=""):
    """Whether FOLDER holds a temporary of the publisher's whose name goes on with KIND."""
    def seen():
        try:
            return any(name.startswith(TEMPORARY + kind) for name in os.listdir(folder))
        except FileNotFoundError:
            return False
    return seen


@unittest.skipUnless(PUBLISHER, "PUBLISHER names velmor-publish")
class KilledPublisher(unittest.TestCase):
    """Whatever a killed publisher left is never deployed, and the next publish removes it."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.client = os.path.join(self.work.name, "client")
        self.www = os.path.join(self.work.name, "www")
        self.remote = os.path.join(self.work.name, "remote")
        os.makedirs(self.remote)
        make_client(self.client, "release 1.0")
        first = publish(self.client, "1.0", self.www)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(deploy(self.www, self.remote).returncode, 0)
        add_large_files(self.client)

    def tearDown(self):
        self.work.cleanup()

    def test_killed_in_each_folder_it_writes_then_deployed_published_and_deployed(self):
        client = os.path.join(self.www, "client")
        moments = [
            ("client/files", has_temporary_in(os.path.join(client, "files", "bin", "data"))),
            ("client/blocks", has_temporary_in(os.path.join(client, "blocks", "bin", "data"))),
            ("the package's check folder", has_temporary_in(client, "check-")),
            ("client/objects", has_temporary_in(os.path.join(client, "objects"))),
        ]
        for round_number, (where, seen) in enumerate(moments, start=2):
            with self.subTest(killed_with_a_temporary_in=where):
                version = f"{round_number}.0"
                with open(os.path.join(self.client, "bin", "data", "f00.txt"), "w") as f:
                    f.write(f"changed for {version}\n")
                for _ in range(TRIES):
                    publisher = start_publisher(self.client, version, self.www)
                    caught = stop_when(publisher, seen)
                    if caught:
                        publisher.kill()
                    publisher.communicate()
                    if caught:
                        break
                self.assertTrue(caught, f"no publisher of {TRIES} was caught with a temporary "
                                        f"in {where}")
                left = temporaries_under(self.www)
                self.assertTrue(left, f"killed with a temporary in {where}, none is left")
                print(f"killed with a temporary in {where}: {len(left)} temporaries left, "
                      f"{sum(size_of(self.www, path) for path in left)} bytes", file=sys.stderr)

                # What the folder serves is still the release before, and deploys without them.
                sent = deploy(self.www, self.remote)
                self.assertEqual(sent.returncode, 0, sent.stderr)
                self.assertEqual(temporaries_under(self.remote), [],
                                 f"deployed after a kill in {where}")

                again = publish(self.client, version, self.www)
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertIn("a stopped velmor-publish left under client/, removed: ",
                              again.stdout)
                self.assertEqual(temporaries_under(self.www), [],
                                 f"left after publishing again, killed in {where}")
                sent = deploy(self.www, self.remote)
                self.assertEqual(sent.returncode, 0, sent.stderr)
                self.assertEqual(temporaries_under(self.remote), [])
                with open(os.path.join(self.remote, "client", "manifest.json"), "rb") as f:
                    self.assertIn(f'"version": "{version}"'.encode(), f.read())


@unittest.skipUnless(PUBLISHER, "PUBLISHER names velmor-publish")
class TwoPublishers(unittest.TestCase):
    """One publisher at a time on a folder: a second is refused while the first holds it."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.www = os.path.join(self.work.name, "www")
        self.clients = {}
        for name in ("a", "b"):
            self.clients[name] = os.path.join(self.work.name, f"client-{name}")
            make_client(self.clients[name], f"client {name}")

    def tearDown(self):
        self.work.cleanup()

    def history(self):
        folder = os.path.join(self.www, "client", "history")
        entries = []
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                entries.append(f.read())
        return entries

    def manifest(self):
        with open(os.path.join(self.www, "client", "manifest.json"), "rb") as f:
            return f.read()

    def test_a_second_publisher_is_refused_while_the_first_holds_the_folder(self):
        add_large_files(self.clients["a"])
        first = start_publisher(self.clients["a"], "1.0", self.www)
        # Its temporaries are written under the lock: once one is seen, it holds the folder.
        holding = has_temporary_in(os.path.join(self.www, "client", "files", "bin", "data"))
        self.assertTrue(stop_when(first, holding), "the first publisher ended before it was seen")
        try:
            before = folder_state(self.www)
            second = publish(self.clients["b"], "2.0", self.www)
            self.assertEqual(second.returncode, 1, second.stdout)
            self.assertIn(f"another velmor-publish is publishing into {self.www}", second.stderr)
            self.assertEqual(folder_state(self.www), before, "the refused publisher wrote")
        finally:
            os.kill(first.pid, signal.SIGCONT)
        _, errors = first.communicate()
        self.assertEqual(first.returncode, 0, errors)
        self.assertEqual(self.history(), [self.manifest()])
        after = publish(self.clients["b"], "2.0", self.www)
        self.assertEqual(after.returncode, 0, after.stderr)
        entries = self.history()
        self.assertEqual(len(entries), 2)
        self.assertEqual(entries[1], self.manifest())
        self.assertIn(b'"version": "1.0"', entries[0])

    def test_two_started_at_once_each_published_is_recorded_and_a_refused_one_says_why(self):
        for trial in range(5):
            with self.subTest(trial=trial):
                versions = {"a": f"{trial}.a", "b": f"{trial}.b"}
                running = {name: start_publisher(self.clients[name], versions[name], self.www)
                           for name in versions}
                published = []
                for name, process in running.items():
                    output, errors = process.communicate()
                    if process.returncode == 0:
                        published.append(versions[name])
                    else:
                        self.assertEqual(process.returncode, 1, errors)
                        self.assertIn("another velmor-publish is publishing into", errors)
                self.assertTrue(published, "neither publisher published")
                recorded = [entry for entry in self.history()
                            if any(f'"version": "{v}"'.encode() in entry for v in published)]
                self.assertEqual(len(recorded), len(published), "a published release's history "
                                 "entry is missing")
                self.assertEqual(self.history()[-1], self.manifest())
                self.assertEqual(temporaries_under(self.www), [])


if __name__ == "__main__":
    unittest.main()
