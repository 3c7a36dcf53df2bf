#!/usr/bin/env python3
"""Start-up time and memory of the launcher's window against the web engine's own floor and
Chromium's app window.

    bench/startup.py --launcher PATH --floor PATH --page FILE [--runs N] [--settle S]
                     [--screenshot DIR]

Runs everything under one virtual X server (Xvfb). For each run:
  - the launcher starts with a fresh profile (HOME and the XDG folders in a scratch folder) and
    `https_proxy` pointing at a listener of this script, so its first command's request arrives
    here: the time from just before exec to that connection is "exec to the first command";
  - once its window has settled (`--settle` seconds after that request), the proportional memory
    (PSS, /proc/PID/smaps_rollup) of its whole process tree is summed;
  - then the engine floor (bench/engine_floor.cpp: WebKitGTK alone, the same page from the same
    embedded scheme, the same web-view settings) starts the same way; its page's one request to
    this script's listener is its "exec to the first request", and its tree's PSS is taken after
    the same settle time;
  - then Chromium shows the same page (file FILE) as an app window of the same size with a fresh
    profile, and its tree's PSS is taken once its renderer process exists, after the same settle
    time plus one second.
Prints one JSON object: the medians, every run's figures and the ratios.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

WIDTH, HEIGHT = 900, 560


def process_tree(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    tree, pending = [], [root_pid]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def proc_kib(pid, name, key):
    """A "Key: N kB" figure of a file under /proc/PID; 0 when the process is gone."""
    try:
        with open(f"/proc/{pid}/{name}") as figures:
            for line in figures:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(pid):
    return proc_kib(pid, "smaps_rollup", "Pss")


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def tree_memory(root_pid):
    parts = {}
    for pid in process_tree(root_pid):
        name = command_name(pid)
        parts[name] = parts.get(name, 0) + pss_kib(pid)
    return sum(parts.values()), parts


def stop_tree(process):
    pids = process_tree(process.pid)
    for pid in reversed(pids):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        process.wait()
    # Helpers that outlived their parent.
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in pids[1:]):
        time.sleep(0.05)


class FirstConnection:
    """Accepts connections on a free loopback port and remembers when the first one came."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.arrived = threading.Event()
        self.when = None
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            if self.when is None:
                self.when = time.monotonic()
                self.arrived.set()
            # A proxy that refuses: the launcher shows its failure texts and stays idle.
            try:
                connection.recv(4096)
                connection.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            except OSError:
                pass
            connection.close()

    def close(self):
        self.server.close()


def fresh_environment(scratch, display):
    env = {key: value for key, value in os.environ.items()
           if not key.lower().endswith("_proxy") and key not in ("VELMOR_SELFTEST", "VELMOR_SELFTEST_DIR")}
    home = os.path.join(scratch, "home")
    for folder in ("data", "cache", "config", "state", "runtime"):
        os.makedirs(os.path.join(home, folder), exist_ok=True)
    os.chmod(os.path.join(home, "runtime"), 0o700)
    env.update(HOME=home, DISPLAY=display, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_STATE_HOME=os.path.join(home, "state"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
    # No session bus, as under the test suite's virtual display: what GLib does without one is
    # part of the measurement.
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def launcher_window(display):
    """The launcher's main window, found by its title; None while it is not shown."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^VelmorOT Launcher$"],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    windows = found.stdout.split()
    return windows[0] if windows else None


def screenshot(display, path):
    """The launcher's window alone."""
    window = launcher_window(display)
    if window:
        subprocess.run(["import", "-window", window, path], env=dict(os.environ, DISPLAY=display),
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def first_request_run(program, display, settle, point_at, shot=None):
    """One run of a program whose first request reaches a listener of this script: `point_at`
    sets in its environment where that listener is."""
    scratch = tempfile.mkdtemp(prefix="velmor-startup-")
    listener = FirstConnection()
    env = fresh_environment(scratch, display)
    point_at(env, listener.port)
    started = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not listener.arrived.wait(30):
            raise RuntimeError(f"{program} made no request within 30 s")
        first_request = listener.when - started
        time.sleep(settle)
        total, parts = tree_memory(process.pid)
        if shot:
            screenshot(display, shot)
        return {"first_request_s": round(first_request, 3), "pss_mib": round(total / 1024, 1),
                "pss_by_process_mib": {name: round(kib / 1024, 1) for name, kib in sorted(parts.items())}}
    finally:
        stop_tree(process)
        listener.close()
        shutil.rmtree(scratch, ignore_errors=True)


def launcher_run(launcher, display, settle, shot):
    # Its first command's request goes through the proxy the environment names.
    def point_at(env, port):
        env["https_proxy"] = env["http_proxy"] = f"http://127.0.0.1:{port}"
    return first_request_run(launcher, display, settle, point_at, shot)


def floor_run(floor, display, settle):
    def point_at(env, port):
        env["VELMOR_FLOOR_PING"] = f"http://127.0.0.1:{port}/"
    return first_request_run(floor, display, settle, point_at)


def chromium_run(page, display, settle):
    scratch = tempfile.mkdtemp(prefix="velmor-chromium-")
    env = fresh_environment(scratch, display)
    arguments = ["chromium", f"--app=file://{os.path.abspath(page)}", f"--window-size={WIDTH},{HEIGHT}",
                 "--window-position=0,0", f"--user-data-dir={os.path.join(scratch, 'profile')}",
                 "--no-first-run", "--no-default-browser-check", "--disable-sync",
                 "--password-store=basic", "--disable-gpu"]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox.
    started = time.monotonic()
    process = subprocess.Popen(arguments, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Its window is mapped once its renderer exists; wait for that, then for the settle time.
        deadline = started + 30
        while time.monotonic() < deadline:
            if any(command_name(pid) == "chromium" and "--type=renderer" in open(f"/proc/{pid}/cmdline").read().replace("\0", " ")
                   for pid in process_tree(process.pid) if os.path.exists(f"/proc/{pid}")):
                break
            time.sleep(0.05)
        time.sleep(settle + 1)
        total, parts = tree_memory(process.pid)
        return {"pss_mib": round(total / 1024, 1),
                "pss_by_process_mib": {name: round(kib / 1024, 1) for name, kib in sorted(parts.items())}}
    finally:
        stop_tree(process)
        shutil.rmtree(scratch, ignore_errors=True)


def start_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        piece = os.read(read_end, 16)
        if not piece:
            raise RuntimeError("Xvfb did not start")
        number += piece
    os.close(read_end)
    return server, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--screenshot", help="folder for one screenshot of the launcher's window")
    arguments = parser.parse_args()

    server, display = start_display()
    try:
        # One untimed run of each first: the page cache then holds both programs.
        launcher_run(arguments.launcher, display, 0.5, None)
        floor_run(arguments.floor, display, 0.5)
        chromium_run(arguments.page, display, 0.5)
        launcher_runs, floor_runs, chromium_runs = [], [], []
        for index in range(arguments.runs):
            shot = None
            if arguments.screenshot and index == 0:
                os.makedirs(arguments.screenshot, exist_ok=True)
                shot = os.path.join(arguments.screenshot, "launcher.png")
            launcher_runs.append(launcher_run(arguments.launcher, display, arguments.settle, shot))
            floor_runs.append(floor_run(arguments.floor, display, arguments.settle))
            chromium_runs.append(chromium_run(arguments.page, display, arguments.settle))
    finally:
        server.terminate()
        server.wait()

    first = statistics.median(run["first_request_s"] for run in launcher_runs)
    floor_first = statistics.median(run["first_request_s"] for run in floor_runs)
    ours = statistics.median(run["pss_mib"] for run in launcher_runs)
    floor = statistics.median(run["pss_mib"] for run in floor_runs)
    theirs = statistics.median(run["pss_mib"] for run in chromium_runs)
    json.dump({"first_command_s": first,
               "first_command_range_s": [min(r["first_request_s"] for r in launcher_runs),
                                         max(r["first_request_s"] for r in launcher_runs)],
               "floor_first_request_s": floor_first,
               "floor_first_request_range_s": [min(r["first_request_s"] for r in floor_runs),
                                               max(r["first_request_s"] for r in floor_runs)],
               "launcher_pss_mib": ours, "floor_pss_mib": floor, "chromium_pss_mib": theirs,
               "first_request_floor_ratio": round(first / floor_first, 2),
               "pss_floor_ratio": round(ours / floor, 2),
               "pss_ratio": round(ours / theirs, 2),
               "launcher_runs": launcher_runs, "floor_runs": floor_runs,
               "chromium_runs": chromium_runs},
              sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
