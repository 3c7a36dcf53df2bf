#!/usr/bin/env python3
"""What a player waits for: from the click on the desktop button to the client's start, with the
launcher's window and its web processes alive.

    bench/click_path.py --launcher PATH --served LINK --first DIR --second DIR --game-home DIR
                        [--runs N] [--idle S] [--screenshot DIR]

The launcher (built with the update server at nginx's fixed port, bench/CMakeLists.txt) runs under
a virtual X server with a fresh profile and LOCALAPPDATA=GAME_HOME. nginx serves the folder the
symbolic link LINK points at; this script points it at the first release (DIR, as velmor-publish
wrote it) or at the second, which changes some of the first's files. Three cases, each one
untimed run and then N timed ones:
  install   nothing installed: the bootstrap package, the examination, the client's start
  examine   the first release installed and current: the examination and the client's start
  update    the first release installed, the second served: the examination, the changed files
            fetched, the client's start (before each run the changed files are put back as the
            first release has them)
For each run the launcher starts afresh; once the desktop button shows enabled and the page has
been idle for S seconds, a real pointer click (xdotool) presses it. The time runs from just
before that click to the moment the client writes, on its start, the time into the file that
VELMOR_BENCH_STARTED names (the benchmark client's bin/vxc.bin does that). The launcher
process's peak resident memory (VmHWM) is read once the client has started.
Before each run the previous run's writes are flushed (sync), untimed.
Prints one JSON object: per case the median, minimum and maximum, the changed bytes, every run.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from releases import changed_paths, manifest, manifest_files
from startup import (fresh_environment, launcher_window, proc_kib, screenshot, start_display,
                     stop_tree)

DESK_BUTTON = "#98302a"
CLIENT_TIMEOUT_S = 600


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError(f"{what} within {seconds} s")


class Window:
    """The launcher's main window on the virtual display, reached with xdotool and ImageMagick."""

    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)

    def desk_button(self):
        """The centre of the desktop button while it shows enabled, found by its colour in the
        cards' row of a screenshot (a disabled button is greyed); None otherwise."""
        window = launcher_window(self.display)
        if window is None:
            return None
        shot = subprocess.run(["import", "-window", window, "png:-"], env=self.env,
                              capture_output=True)
        if shot.returncode != 0:
            return None
        box = subprocess.run(["convert", "png:-", "-crop", "900x200+0+360", "+repage", "-fuzz", "10%",
                              "-fill", "black", "+opaque", DESK_BUTTON, "-fill", "white", "-opaque",
                              DESK_BUTTON, "-format", "%[fx:mean*w*h] %@", "info:"],
                             input=shot.stdout, capture_output=True)
        area, _, geometry = box.stdout.decode().partition(" ")
        # A whole button is some 380 x 44 pixels; its text and shading take a part of it.
        if box.returncode != 0 or not area or float(area) < 8000:
            return None
        width, height, left, top = (int(part) for part in
                                    geometry.replace("x", "+").split("+"))
        return window, left + width // 2, 360 + top + height // 2

    def click(self, window, x, y):
        """Moves the pointer onto the button, then clicks; returns the wall time just before the
        click's own xdotool started."""
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)],
                       env=self.env, check=True)
        clicked = time.time()
        subprocess.run(["xdotool", "click", "1"], env=self.env, check=True)
        return clicked


def click_run(arguments, display, shot=None):
    """One run: a fresh launcher, the click, the client's start. Returns (seconds, peak KiB)."""
    scratch = tempfile.mkdtemp(prefix="velmor-click-")
    marker = os.path.join(scratch, "client-started")
    env = fresh_environment(scratch, display)
    env.update(LOCALAPPDATA=arguments.game_home, VELMOR_BENCH_STARTED=marker)
    errors = open(os.path.join(scratch, "launcher.err"), "w+")
    process = subprocess.Popen([arguments.launcher], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    window = Window(display)
    try:
        try:
            target = wait_for(window.desk_button, 60, "the desktop button did not show enabled")
            time.sleep(arguments.idle)
            target = window.desk_button() or target
            clicked = window.click(*target)
            wait_for(lambda: os.path.exists(marker), CLIENT_TIMEOUT_S, "the client did not start")
        except RuntimeError:
            screenshot(display, os.path.join(arguments.screenshot or scratch, "click-failure.png"))
            errors.seek(0)
            raise RuntimeError(f"{sys.exc_info()[1]}; launcher's standard error:\n{errors.read()}")
        with open(marker) as started:
            seconds = float(started.read()) - clicked
        peak = proc_kib(process.pid, "status", "VmHWM")
        if shot:
            screenshot(display, shot)
        return seconds, peak
    finally:
        stop_tree(process)
        errors.close()
        shutil.rmtree(scratch, ignore_errors=True)


def serve(link, release):
    """Points nginx's root at a release: a new link renamed over the old one."""
    staged = link + ".new"
    if os.path.lexists(staged):
        os.remove(staged)
    os.symlink(os.path.abspath(release), staged)
    os.replace(staged, link)


def game_folder(arguments):
    return os.path.join(arguments.game_home, "VelmorOT", "game")


def measure(name, arguments, display, prepare):
    """One untimed run, then the timed ones, each after `prepare` and a sync."""
    times, peaks = [], []
    for index in range(arguments.runs + 1):
        prepare()
        os.sync()
        shot = None
        if arguments.screenshot and index == arguments.runs:
            shot = os.path.join(arguments.screenshot, f"click-{name}.png")
        seconds, peak = click_run(arguments, display, shot)
        print(f"click-path {name}: run {index} {'(warm-up) ' if index == 0 else ''}{seconds:.3f} s",
              file=sys.stderr)
        if index > 0:
            times.append(round(seconds, 3))
            peaks.append(peak)
    return {"median_s": statistics.median(times), "min_s": min(times), "max_s": max(times),
            "peak_rss_kib": max(peaks), "runs_s": times}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--served", required=True, help="the symbolic link nginx serves")
    parser.add_argument("--first", required=True)
    parser.add_argument("--second", required=True)
    parser.add_argument("--game-home", required=True, help="LOCALAPPDATA of the launcher")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=2.0)
    parser.add_argument("--screenshot", help="folder for a screenshot of each case's last run")
    arguments = parser.parse_args()
    if arguments.screenshot:
        os.makedirs(arguments.screenshot, exist_ok=True)

    first, second = manifest_files(arguments.first), manifest_files(arguments.second)
    first_version = manifest(arguments.first)["version"]
    changed = changed_paths(first, second)
    game = game_folder(arguments)

    def nothing_installed():
        shutil.rmtree(game, ignore_errors=True)
        serve(arguments.served, arguments.first)

    def first_installed():
        serve(arguments.served, arguments.first)

    def first_installed_second_served():
        # The changed files and the version back as the first release has them, whole and in
        # place.
        version = os.path.join(game, "installed_version.txt")
        with open(version + ".bench", "w") as staged:
            staged.write(first_version)
        os.replace(version + ".bench", version)
        for path in changed:
            target = os.path.join(game, path)
            if path not in first:
                if os.path.exists(target):
                    os.remove(target)
                continue
            staged = target + ".bench"
            shutil.copyfile(os.path.join(arguments.first, "client", "files", path), staged)
            os.replace(staged, target)
        serve(arguments.served, arguments.second)

    server, display = start_display()
    try:
        results = {"install": measure("install", arguments, display, nothing_installed),
                   "examine": measure("examine", arguments, display, first_installed),
                   "update": measure("update", arguments, display, first_installed_second_served)}
    finally:
        server.terminate()
        server.wait()
    results["update"]["changed_files"] = len(changed)
    results["update"]["changed_bytes"] = sum(second[path]["size"] for path in changed)
    json.dump(results, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
