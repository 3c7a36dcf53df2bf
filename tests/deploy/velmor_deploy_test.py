#!/usr/bin/env python3
"""tools/deploy/velmor-deploy without servers: rclone's local backend as the remote (a folder),
releases laid out as velmor-publish lays them. What its messages hide, which folders it refuses,
what it sends on a first deploy and again, the objects it refuses to overwrite, a remote
that holds releases the folder lacks or other releases under the folder's numbers, the launcher
builds sent before the record that names them, never overwritten, a publisher's temporaries
never sent, and a machine without rclone.

    VELMOR_PUBLISH=build/tools/publisher/velmor-publish velmor_deploy_test.py   (rclone on PATH)
"""
import contextlib
import hashlib
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
from importlib.machinery import SourceFileLoader

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "deploy",
                    "velmor-deploy")
deploy_module = SourceFileLoader("velmor_deploy", TOOL).load_module()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def release_folder(root, version, files, sequence=1, indices=None):
    """A release folder: objects, files at their paths, block indices (path: bytes) at theirs, a
    package, history and the manifest."""
    client = os.path.join(root, "client")
    records = {}
    for path, data in files.items():
        digest = hashlib.sha256(data).hexdigest()
        write(os.path.join(client, "objects", digest), data)
        write(os.path.join(client, "files", path), data)
        records[path] = {"hash": digest, "size": len(data)}
    indexed = {}
    for path, data in (indices or {}).items():
        digest = hashlib.sha256(data).hexdigest()
        write(os.path.join(client, "objects", digest), data)
        write(os.path.join(client, "blocks", path + ".vxblocks"), data)
        indexed[path] = {"hash": digest, "size": len(data)}
    package = ("package of " + version).encode()
    package_hash = hashlib.sha256(package).hexdigest()
    write(os.path.join(client, "objects", package_hash), package)
    write(os.path.join(client, "files", "VelmorOT-Client.zip"), package)
    manifest = {"version": version, "objects": "sha256", "files": records,
                "bootstrap": {"hash": package_hash, "size": len(package)}}
    if indexed:
        manifest["block_indices"] = {"block_size": 4096, "files": indexed}
    manifest = json.dumps(manifest).encode()
    write(os.path.join(client, "history", f"{sequence:08d}.json"), manifest)
    write(os.path.join(client, "manifest.json"), manifest)
    return manifest


def tree_state(root):
    """Every file under ROOT with its bytes and modification time."""
    state = {}
    for top, _, files in os.walk(root):
        for name in files:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                state[os.path.relpath(path, root)] = (f.read(), os.stat(path).st_mtime_ns)
    return state


def run_tool(*arguments, env=None):
    environment = dict(os.environ, RCLONE_CONFIG="/dev/null", **(env or {}))
    environment.pop("AWS_CA_BUNDLE", None)
    return subprocess.run([sys.executable, TOOL, *arguments], capture_output=True, text=True,
                          env=environment, stdin=subprocess.DEVNULL)


class Redaction(unittest.TestCase):
    def test_connection_string_options_and_their_encoded_forms_are_hidden(self):
        remote = ":s3,access_key_id=AKIDEXAMPLE,secret_access_key='se/cr+et',region=eu:bucket"
        secrets = deploy_module.Secrets({"RCLONE_CONFIG_S3STORE_SECRET_ACCESS_KEY": "v4l/ue"},
                                        remote)
        shown = secrets.hidden(f"to {remote}; GET https://h/?k=se%2Fcr%2Bet se/cr+et v4l%2Fue")
        for secret in ("AKIDEXAMPLE", "se/cr+et", "se%2Fcr%2Bet", "v4l%2Fue"):
            self.assertNotIn(secret, shown)
        # Only options whose names say secret are hidden where they appear elsewhere.
        self.assertIn("region=…", shown)
        self.assertEqual(secrets.hidden("eu-west-1 bucket"), "eu-west-1 bucket")


class Deploying(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.work.name, "www")
        self.remote = os.path.join(self.work.name, "remote")
        os.makedirs(self.remote)

    def tearDown(self):
        self.work.cleanup()

    def deploy(self, *extra):
        return run_tool("--from", self.folder, "--to", self.remote, *extra)

    def test_first_deploy_then_again_sends_nothing(self):
        # A block index two folders down, as the publisher lays one out (client/blocks/bin/...).
        manifest = release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x", "bin/data/a": b"a"},
                                  indices={"bin/data/a": b"index of a"})
        first = self.deploy()
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertIn("objects: 4 sent", first.stdout)
        self.assertIn("files and records: 4 sent", first.stdout)
        before = tree_state(self.remote)
        with open(os.path.join(self.remote, "client", "manifest.json"), "rb") as f:
            self.assertEqual(f.read(), manifest)
        self.assertFalse(os.path.exists(os.path.join(self.remote, "client", "objects-incoming")))
        again = self.deploy()
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("objects: 0 sent, 0 moved into place, 4 already there", again.stdout)
        self.assertIn("files and records: 0 sent", again.stdout)
        self.assertIn("history: 0 entries sent", again.stdout)
        self.assertIn("manifest of 1.0: already there", again.stdout)
        self.assertEqual(tree_state(self.remote), before, "deploying again wrote")

    def test_an_object_with_other_bytes_is_not_overwritten_and_the_manifest_stays(self):
        release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x"})
        self.assertEqual(self.deploy().returncode, 0)
        with open(os.path.join(self.remote, "client", "manifest.json"), "rb") as f:
            old_manifest = f.read()
        release_folder(self.folder, "2.0", {"bin/vxc.bin": b"yy"}, sequence=2)
        digest = hashlib.sha256(b"yy").hexdigest()
        for other in (b"zzz", b"zz"):  # another size, then the same size
            write(os.path.join(self.remote, "client", "objects", digest), other)
            refused = self.deploy()
            self.assertEqual(refused.returncode, 1, refused.stdout)
            with open(os.path.join(self.remote, "client", "objects", digest), "rb") as f:
                self.assertEqual(f.read(), other)
            with open(os.path.join(self.remote, "client", "manifest.json"), "rb") as f:
                self.assertEqual(f.read(), old_manifest)

    def test_a_remote_with_releases_the_folder_lacks_is_refused(self):
        release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x"})
        release_folder(self.folder, "2.0", {"bin/vxc.bin": b"y"}, sequence=2)
        self.assertEqual(self.deploy().returncode, 0)
        older = os.path.join(self.work.name, "older")
        release_folder(older, "1.0", {"bin/vxc.bin": b"x"})
        refused = run_tool("--from", older, "--to", self.remote)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("the remote holds history entries this folder does not: 00000002.json",
                      refused.stderr)
        with open(os.path.join(self.remote, "client", "manifest.json"), "rb") as f:
            self.assertEqual(json.load(f)["version"], "2.0")

    def test_a_remote_with_other_releases_under_the_folders_numbers_is_refused(self):
        # The remote got 1.0 and 2.0 from one folder; another folder numbers other releases so.
        release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x"})
        release_folder(self.folder, "2.0", {"bin/vxc.bin": b"y"}, sequence=2)
        self.assertEqual(self.deploy().returncode, 0)
        before = tree_state(self.remote)
        cases = [
            # (the other folder's releases in order, the entries that differ)
            (["1.0", "1.1", "1.2"], "00000002.json"),    # same size as 2.0's, other bytes
            (["1.0", "1.10", "1.11"], "00000002.json"),  # another size
            (["0.9", "2.0"], "00000001.json"),           # the last the same, the first not
        ]
        contents = {"1.0": b"x", "2.0": b"y"}
        for number, (versions, differing) in enumerate(cases):
            with self.subTest(versions=versions):
                other = os.path.join(self.work.name, f"other-{number}")
                for sequence, version in enumerate(versions, start=1):
                    release_folder(other, version,
                                   {"bin/vxc.bin": contents.get(version, version.encode())},
                                   sequence=sequence)
                refused = run_tool("--from", other, "--to", self.remote)
                self.assertEqual(refused.returncode, 1, refused.stdout)
                self.assertIn("the remote's history is not this folder's: other releases than "
                              f"this folder's under {differing} (published from another folder); "
                              "nothing sent", refused.stderr)
                self.assertEqual(tree_state(self.remote), before, "a refused deploy wrote")

    def test_a_publishers_temporaries_are_not_sent(self):
        release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x", "bin/data/a": b"a"},
                       indices={"bin/data/a": b"index of a"})
        client = os.path.join(self.folder, "client")
        write(os.path.join(client, "launcher", "windows-x86_64", "3.1.0", "velmor-launcher.exe"),
              b"build")
        temporaries = [
            "files/bin/data/.velmor-publish-a1B2c3",
            "files/.velmor-publish-Zz9yY8",
            "blocks/bin/data/.velmor-publish-Qq0wW1",
            "objects/.velmor-publish-Ee2rR3",
            "launcher/windows-x86_64/3.1.0/.velmor-publish-Tt4yY5",
            "history/.velmor-publish-Uu6iI7",
            ".velmor-publish-Oo8pP9",
            ".velmor-publish-check-Aa1sS2/bin/data/a",
        ]
        for path in temporaries:
            write(os.path.join(client, path), b"half written")
        sent = self.deploy()
        self.assertEqual(sent.returncode, 0, sent.stderr)
        on_remote = sorted(path for path in tree_state(self.remote)
                           if ".velmor-publish-" in path)
        self.assertEqual(on_remote, [])
        self.assertTrue(os.path.exists(os.path.join(self.remote, "client", "blocks", "bin",
                                                    "data", "a.vxblocks")))

    def test_without_rclone_it_says_so_and_sends_nothing(self):
        release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x"})
        empty = os.path.join(self.work.name, "no-programs")
        os.makedirs(empty)
        refused = run_tool("--from", self.folder, "--to", self.remote, env={"PATH": empty})
        self.assertEqual(refused.returncode, 1)
        self.assertNotIn("Traceback", refused.stderr)
        self.assertIn("velmor-deploy: rclone is not on PATH: velmor-deploy runs rclone; install "
                      "Debian's rclone package", refused.stderr)
        self.assertEqual(os.listdir(self.remote), [])

    def test_launcher_builds_go_first_and_the_record_after_its_signature(self):
        release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x", "bin/a": b"a"})
        client = os.path.join(self.folder, "client")
        build = "windows-x86_64/3.1.0/velmor-launcher.exe"
        write(os.path.join(client, "launcher", build), b"build")
        write(os.path.join(client, "files", "launcher.json"), b"{\"builds\": {}}")
        write(os.path.join(client, "files", "launcher.json.minisig"), b"signature")
        calls = []  # what each rclone copy was given, in order

        class Recording(deploy_module.Rclone):
            def copy_list(self, local_root, relative, names, *arguments, **options):
                if names:
                    calls.append({f"{relative}/{n}" if relative else n for n in names})
                return super().copy_list(local_root, relative, names, *arguments, **options)

        rclone = Recording(self.remote, False, [], deploy_module.Secrets({}, self.remote))
        rclone.env["RCLONE_CONFIG"] = "/dev/null"
        with contextlib.redirect_stdout(io.StringIO()):
            deploy_module.upload(deploy_module.Release(self.folder), rclone)

        def call_of(path):
            return next(i for i, names in enumerate(calls) if path in names)
        files = [call_of(p) for names in calls for p in names if p.startswith("files/")]
        record = call_of("files/launcher.json")
        self.assertLess(call_of("launcher/" + build), min(files))
        self.assertLess(call_of("files/launcher.json.minisig"), record)
        self.assertEqual(record, max(files))
        self.assertEqual(calls[record], {"files/launcher.json"})
        self.assertLess(record, call_of("manifest.json"))
        with open(os.path.join(self.remote, "client", "launcher", build), "rb") as f:
            self.assertEqual(f.read(), b"build")

        # A build of other bytes at that address on the remote stops the deploy before the
        # record, and is not overwritten.
        write(os.path.join(self.remote, "client", "launcher", build), b"other")
        write(os.path.join(client, "files", "launcher.json"), b"{\"builds\": {\"new\": 1}}")
        refused = self.deploy()
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertIn("sending the launcher builds failed", refused.stderr)
        with open(os.path.join(self.remote, "client", "launcher", build), "rb") as f:
            self.assertEqual(f.read(), b"other")
        with open(os.path.join(self.remote, "client", "files", "launcher.json"), "rb") as f:
            self.assertEqual(f.read(), b"{\"builds\": {}}")

    def test_the_apt_repository_goes_after_the_release_its_signed_files_last(self):
        release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x"})
        apt = os.path.join(self.folder, "apt")
        pool = "pool/main/v/velmor-launcher/velmor-launcher_3.0.0_amd64.deb"
        by_hash = "dists/stable/main/binary-amd64/by-hash/SHA256/" + "0" * 64
        index = "dists/stable/main/binary-amd64/Packages"
        signed = ["dists/stable/Release", "dists/stable/Release.gpg", "dists/stable/InRelease"]
        for name in [pool, by_hash, index, *signed]:
            write(os.path.join(apt, name), name.encode())
        calls = []  # the apt files each rclone copy was given, in order

        class Recording(deploy_module.Rclone):
            def copy_list(self, local_root, relative, names, *arguments, **options):
                if names:
                    calls.append(({f"{relative}/{n}" for n in names},
                                  options.get("immutable", False)))
                return super().copy_list(local_root, relative, names, *arguments, **options)

        rclone = Recording(self.remote, False, [], deploy_module.Secrets({}, self.remote))
        rclone.env["RCLONE_CONFIG"] = "/dev/null"
        with contextlib.redirect_stdout(io.StringIO()):
            deploy_module.upload(deploy_module.Release(self.folder), rclone)
        order = [(names, immutable) for names, immutable in calls
                 if any(n.startswith("apt/") for n in names)]
        self.assertEqual(order, [({"apt/" + pool}, True), ({"apt/" + by_hash}, True),
                                 ({"apt/" + index}, False),
                                 *[({"apt/" + name}, False) for name in signed]])
        self.assertLess(next(i for i, (names, _) in enumerate(calls) if "/manifest.json" in names),
                        calls.index(order[0]))
        for name in [pool, by_hash, index, *signed]:
            with open(os.path.join(self.remote, "apt", name), "rb") as f:
                self.assertEqual(f.read(), name.encode())

        # A package of other bytes under a published name stops the deploy before the indexes
        # that would name it; a suite without its InRelease is a publication not finished.
        write(os.path.join(apt, pool), b"other bytes")
        write(os.path.join(apt, index), b"new index")
        refused = self.deploy()
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertIn("sending the APT repository's packages failed", refused.stderr)
        with open(os.path.join(self.remote, "apt", index), "rb") as f:
            self.assertEqual(f.read(), index.encode())
        os.unlink(os.path.join(apt, signed[-1]))
        refused = self.deploy()
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertIn("holds no InRelease", refused.stderr)

    def test_the_apt_repositorys_inrelease_must_be_served_as_sent(self):
        release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x"})
        for name in ["dists/stable/Release", "dists/stable/InRelease"]:
            write(os.path.join(self.folder, "apt", name), b"signed " + name.encode())
        release = deploy_module.Release(self.folder)
        path = "/apt/dists/stable/InRelease"

        class Served:
            def __init__(self, answer):
                self.answer = answer

            def request(self, asked, method="GET", headers=None):
                return self.answer if asked == path else (404, {}, b"")

        cases = [((200, {}, b"signed dists/stable/InRelease"), []),
                 ((200, {}, b"signed before"), [f"{path}: serves other bytes than the ones just "
                                                "sent (stale)"]),
                 ((404, {}, b""), [f"{path}: answers 404 (missing)"])]
        for answer, problems in cases:
            with self.subTest(answer=answer):
                self.assertEqual(deploy_module.check_apt(release, Served(answer)), problems)

    def test_folders_it_refuses(self):
        release_folder(self.folder, "1.0", {"bin/vxc.bin": b"x"})
        # The folder in the middle of a publication: the manifest is not the last history entry.
        write(os.path.join(self.folder, "client", "history", "00000002.json"), b"{}")
        refused = self.deploy()
        self.assertEqual(refused.returncode, 1)
        self.assertIn("in the middle of a publication", refused.stderr)
        os.unlink(os.path.join(self.folder, "client", "history", "00000002.json"))
        # An object the manifest names is missing.
        objects = os.path.join(self.folder, "client", "objects")
        os.unlink(os.path.join(objects, sorted(os.listdir(objects))[0]))
        refused = self.deploy()
        self.assertEqual(refused.returncode, 1)
        self.assertIn("objects the manifest names are not in", refused.stderr)
        self.assertEqual(os.listdir(self.remote), [])
        self.assertEqual(self.deploy("--keep", "1").returncode, 2)


if __name__ == "__main__":
    unittest.main()
