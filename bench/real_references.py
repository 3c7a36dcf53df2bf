"""What public tools need to carry one release's changed files to a player who holds the one
before, for bench/real_releases.py: each changed file compressed whole (zstd -19 --long), as a
patch against the old file (zstd -19 --long=31 --patch-from=OLD), and rsync's literal data
between two local folders. A file new in the second release has no old one: its patch is its
whole compression.

The figures depend on the files and the tools only, not on the launcher: they are kept beside the
downloads and made again when the versions of zstd or rsync change."""

import json
import os
import re
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor

from hosting import release_digests

# Each zstd run compresses one file as the reference's command line does (no -T); this many run
# at once.
ZSTD_JOBS = 6


def changed_files(old_client, new_client):
    """The paths of the new tree that the old one lacks or holds with other bytes, sorted, and
    the count of the new tree's files."""
    old, new = release_digests(old_client), release_digests(new_client)
    return sorted(path for path, digest in new.items() if old.get(path) != digest), len(new)


def compressed_bytes(command):
    """The length of what `command` writes to its standard output (zstd's advice on its standard
    error left out)."""
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as process:
        total = sum(len(piece) for piece in iter(lambda: process.stdout.read(1 << 20), b""))
    if process.returncode != 0:
        raise RuntimeError(" ".join(command) + f": exit status {process.returncode}")
    return total


def zstd_commands(old_client, new_client, path):
    """The commands of one changed file's whole compression and of its patch (None when the old
    tree lacks the file: its patch is then its whole compression)."""
    new = os.path.join(new_client, path)
    old = os.path.join(old_client, path)
    whole = ["zstd", "-q", "-19", "--long", "-c", new]
    if not os.path.isfile(old):
        return whole, None
    return whole, ["zstd", "-q", "-19", "--long=31", f"--patch-from={old}", "-c", new]


def rsync_literal_bytes(old_client, new_client, scratch):
    """rsync's literal data for the second tree onto a copy of the first (its delta algorithm,
    not the whole files it copies between local folders by default)."""
    copy = os.path.join(scratch, "rsync-target")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(old_client, copy, symlinks=True)
    stats = subprocess.run(["rsync", "-a", "--no-whole-file", "--stats", new_client + "/", copy + "/"],
                           capture_output=True, text=True, check=True).stdout
    shutil.rmtree(copy)
    literal = re.search(r"^Literal data: ([\d,]+) bytes", stats, re.MULTILINE)
    return int(literal.group(1).replace(",", ""))


def tool_versions():
    zstd = subprocess.run(["zstd", "--version"], capture_output=True, text=True, check=True).stdout
    rsync = subprocess.run(["rsync", "--version"], capture_output=True, text=True, check=True).stdout
    return {"zstd": re.search(r"v[\d.]+", zstd).group(0), "rsync": rsync.split()[2]}


def measure(old_client, new_client, scratch):
    """The figures of one pair of trees: the changed files each with its zstd figures, the new
    tree's count of files, and rsync's literal data."""
    paths, files = changed_files(old_client, new_client)
    with ThreadPoolExecutor(ZSTD_JOBS) as pool:
        runs = {path: [command and pool.submit(compressed_bytes, command)
                       for command in zstd_commands(old_client, new_client, path)] for path in paths}
        per_file = [{"path": path, "bytes": os.path.getsize(os.path.join(new_client, path)),
                     "zstd_whole": whole.result(), "zstd_patch": (patch or whole).result()}
                    for path, (whole, patch) in runs.items()]
    return {"tools": tool_versions(), "files": files, "changed": per_file,
            "rsync_literal": rsync_literal_bytes(old_client, new_client, scratch)}


def references(old_client, new_client, scratch, kept):
    """measure's figures, from the file `kept` when it holds those of today's tools."""
    if os.path.exists(kept):
        with open(kept) as source:
            figures = json.load(source)
        if figures["tools"] == tool_versions():
            return figures
    figures = measure(old_client, new_client, scratch)
    with open(kept + ".part", "w") as out:
        json.dump(figures, out, indent=1)
    os.replace(kept + ".part", kept)
    return figures
