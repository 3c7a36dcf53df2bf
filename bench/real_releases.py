#!/usr/bin/env python3
"""The launcher's update between two consecutive releases of real programs, against what zstd and
rsync need for the same files.

    bench/real_releases.py --launcher PATH --publisher PATH --certs DIR --data DIR
                           --nginx-state DIR --cache DIR --json FILE [--only NAME]...

For each input of real_inputs.py (--only: those named): both releases are fetched into the cache
(kept there) and laid out as client trees under DATA/NAME. The first is published with
velmor-publish (its default --keep) into a folder nginx serves (scripts/serve-release.sh at the
bench launcher's fixed HTTPS port), installed with the launcher's install self-test (the bootstrap
package, then the examination), the second published into the same folder and the installation
updated by the self-test again; each installation must then hold its release's tree byte for
byte. The update's bytes are nginx's own count (its traffic.log, $bytes_sent) of the update's
own requests from the end of the first installation on: one manifest and every piece under
/client/ (the launcher record, the players online and the manifest fetched again by the
self-test's and the window's status checks left out). Beside it, the changed files' zstd and
rsync figures (real_references.py). The publisher's and the self-test's wall-clock seconds are
printed and recorded, not judged.
Writes every figure to FILE (JSON; with the requests as nginx logged them, the update's and the
others: METHOD URI STATUS BODY_BYTES SENT_BYTES) and prints the table.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

import install_self_test
import real_inputs
import real_references
import real_report
from hosting import judge, log_lines, release_digests
from startup import start_display

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)
SERVE = os.path.join(ROOT, "scripts", "serve-release.sh")
CLIENT_SCRIPT = os.path.join(BENCH_DIR, "client.sh")
# The bench launcher's update server (bench/CMakeLists.txt, VELMOR_BENCH_HTTPS_PORT).
HTTPS_PORT = "47443"
MANIFEST = "/client/manifest.json"
# Under client/ but not the client's update: the launcher record and its signature.
LAUNCHER_RECORDS = ("/client/files/launcher.json", "/client/files/launcher.json.minisig")


def say(text):
    print(text, file=sys.stderr, flush=True)


def tree_bytes(client):
    return sum(os.path.getsize(os.path.join(parent, name))
               for parent, _, names in os.walk(client) for name in names)


def publish(arguments, client, version, www):
    """Publishes one release into `www`; its wall-clock seconds."""
    started = time.monotonic()
    subprocess.run([arguments.publisher, "--client", client, "--version", version, "--out", www,
                    "--launcher", CLIENT_SCRIPT, "--launcher-version", "3.0.0",
                    "--launcher-url", f"https://127.0.0.1:{HTTPS_PORT}/downloads/velmor-launcher"],
                   check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def log_length(log):
    with open(log) as source:
        return sum(1 for _ in source)


def settled_length(log):
    """The log's line count once it has not grown for half a second."""
    length = log_length(log)
    while True:
        time.sleep(0.5)
        now = log_length(log)
        if now == length:
            return length
        length = now


def update_requests(log, first):
    """The log's lines from line `first` on, split into the update's own requests (one manifest
    and every piece under client/: files, block indices and ranges, by object or by path) and
    the others: what the self-test and the window's status checks ask besides (the launcher
    record, the players online, the manifest again), more or fewer times from run to run."""
    update, others, manifest_counted = [], [], False
    for fields in log_lines(log, first):
        uri = fields[1]
        if uri == MANIFEST:
            counted, manifest_counted = not manifest_counted, True
        else:
            counted = uri.startswith("/client/") and uri not in LAUNCHER_RECORDS
        (update if counted else others).append(" ".join(fields))
    return update, others


def self_test(arguments, display, game, digests, expected):
    """One self-test run, then the check that `game` holds release `expected` (a name of
    `digests`) byte for byte; its seconds."""
    seconds = install_self_test.run(arguments.launcher, display, game)
    verdict, what = judge(digests, game)
    if verdict != expected:
        raise RuntimeError(f"the installation holds {verdict}, not release {expected}: {what}")
    return seconds


def launcher_update(arguments, display, program, clients, work):
    """Publishes, installs and updates one input's releases: the update's traffic and the
    publisher's and self-test's seconds."""
    www, game, state = os.path.join(work, "www"), os.path.join(work, "game"), arguments.nginx_state
    for folder in (www, game, state):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(www)
    digests = {str(number): release_digests(client) for number, client in enumerate(clients, 1)}
    subprocess.run([SERVE, "start", state, www, arguments.certs], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, HTTPS_PORT=HTTPS_PORT))
    try:
        publish_s = [publish(arguments, clients[0], program.versions[0], www)]
        say(f"{program.name}: {program.versions[0]} published in {publish_s[0]:.2f} s")
        install_s = self_test(arguments, display, game, digests, "1")
        say(f"{program.name}: installed by the self-test in {install_s:.2f} s")
        log = os.path.join(state, "traffic.log")
        first = settled_length(log) + 1
        publish_s.append(publish(arguments, clients[1], program.versions[1], www))
        say(f"{program.name}: {program.versions[1]} published in {publish_s[1]:.2f} s")
        update_s = self_test(arguments, display, game, digests, "2")
        settled_length(log)
        update, others = update_requests(log, first)
    finally:
        subprocess.run([SERVE, "stop", state], check=False)
    sent = sum(int(line.split()[4]) for line in update)
    say(f"{program.name}: updated by the self-test in {update_s:.2f} s, {sent:,} bytes sent")
    return {"sent": sent, "update_requests": update, "other_requests": others,
            "publish_s": [round(s, 3) for s in publish_s], "install_s": round(install_s, 3),
            "update_s": round(update_s, 3)}


def measure(arguments, display, program):
    work = os.path.join(arguments.data, program.name)
    os.makedirs(work, exist_ok=True)
    downloads, clients = [], []
    for number, version in enumerate(program.versions, 1):
        download = real_inputs.fetched(program, version, arguments.cache)
        client = os.path.join(work, f"client-{number}")
        shutil.rmtree(client, ignore_errors=True)
        real_inputs.client_tree(program, download.pop("path"), client, CLIENT_SCRIPT)
        clients.append(client)
        downloads.append(dict(download, version=version, tree_bytes=tree_bytes(client)))
    kept = os.path.join(arguments.cache, program.name, "references-%s-%s.json" % program.versions)
    say(f"{program.name}: zstd and rsync over the changed files")
    references = real_references.references(*clients, work, kept)
    launcher = launcher_update(arguments, display, program, clients, work)
    shutil.rmtree(work)
    return {"name": program.name, "kind": program.kind, "registry": program.registry,
            "package": program.package, "releases": downloads, "references": references,
            "launcher": launcher}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--launcher", required=True, help="velmor-launcher-bench")
    parser.add_argument("--publisher", required=True, help="velmor-publish")
    parser.add_argument("--certs", required=True, help="the folder of nginx's server.pem and server.key")
    parser.add_argument("--data", required=True, help="the scratch folder of the client trees and releases")
    parser.add_argument("--nginx-state", required=True, help="serve-release.sh's state folder")
    parser.add_argument("--cache", required=True, help="where the downloads and zstd's figures are kept")
    parser.add_argument("--json", required=True, help="where the figures go")
    parser.add_argument("--only", action="append", default=[], help="an input's name (repeatable)")
    arguments = parser.parse_args()
    # The self-test takes an absolute folder only.
    arguments.data = os.path.abspath(arguments.data)

    programs = real_inputs.by_names(arguments.only)
    server, display = start_display()
    try:
        results = [measure(arguments, display, program) for program in programs]
    finally:
        server.terminate()
        server.wait()
    with open(arguments.json + ".part", "w") as out:
        json.dump({"inputs": results}, out, indent=1)
    os.replace(arguments.json + ".part", arguments.json)
    for line in real_report.figures_table(results):
        print(line)


if __name__ == "__main__":
    main()
