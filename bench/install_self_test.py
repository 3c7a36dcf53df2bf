"""The launcher's install self-test as bench/real_releases.py runs it: the bench launcher
(velmor-launcher-bench, its update server at nginx's fixed port) with VELMOR_SELFTEST=install under
a virtual X server and a fresh profile installs or updates the folder it is given, writes its
report into its temporary folder and is stopped once the report is whole."""

import json
import os
import shutil
import subprocess
import tempfile
import time

from click_path import wait_for
from startup import fresh_environment, stop_tree

REPORT = "velmor-launcher-selftest.json"
# A first installation of the largest input (about 300 MB through the package) takes some
# seconds on loopback; this is the bound of one run.
TIMEOUT_S = 900


def report_whole(path):
    try:
        with open(path, "rb") as report:
            text = report.read()
    except FileNotFoundError:
        return False
    return text.rstrip().endswith(b"}")


def run(launcher, display, game):
    """One self-test run on the game folder `game`: the seconds from the launcher's exec to its
    report. Raises RuntimeError when the run fails or its report says so."""
    scratch = tempfile.mkdtemp(prefix="velmor-real-releases-")
    env = fresh_environment(scratch, display)
    temporary = os.path.join(scratch, "tmp")
    os.makedirs(temporary)
    env.update(TMPDIR=temporary, LOCALAPPDATA=os.path.join(scratch, "local"),
               VELMOR_SELFTEST="install", VELMOR_SELFTEST_DIR=game)
    report = os.path.join(temporary, REPORT)
    errors = open(os.path.join(scratch, "launcher.err"), "w+")
    started = time.monotonic()
    process = subprocess.Popen([launcher], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        try:
            wait_for(lambda: report_whole(report), TIMEOUT_S, "no self-test report")
        except RuntimeError as failure:
            errors.seek(0)
            raise RuntimeError(f"{failure}; launcher's standard error:\n{errors.read()}")
        seconds = time.monotonic() - started
        with open(report) as source:
            install = json.load(source).get("install", {})
        if not install.get("ok"):
            raise RuntimeError(f"the install self-test failed: {install.get('error')}")
        return seconds
    finally:
        stop_tree(process)
        errors.close()
        shutil.rmtree(scratch, ignore_errors=True)
