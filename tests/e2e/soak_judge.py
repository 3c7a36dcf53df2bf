#!/usr/bin/env python3
"""Judges soak runs, one at a time as they end, then all of them: tests/e2e/soak.sh's verdicts.

    soak_judge.py run RUN_JSON FOLDER OLD_TREE NEW_TREE NEW_VERSION REPORT FORWARDER_LOG
        Judges one run whose facts RUN_JSON holds (its number, its draw, seconds, whether it
        passed the time bound, its peak memory) against the folder it installed into; writes
        the verdict and the faults that struck it back into RUN_JSON.
    soak_judge.py summary MEMORY_BOUND_KIB RUNS RUN_JSON...
        Prints the figures and one line per broken promise; exits 1 when there is one, or when
        fewer than RUNS runs were judged.

The promises, for every run whatever the link did: each listed file is the old release's or
the new one's, byte for byte, never a mix; a run that reports success holds exactly the new
release (and nothing the run left besides its lock); no temporary file stays after a success;
no run passes the time bound; no run's launcher passes the memory bound.
"""
import collections
import hashlib
import json
import os
import sys

TEMPORARY_SUFFIXES = (".vxtmp",)
TEMPORARY_NAMES = ("_bootstrap.zip.tmp",)
TEMPORARY_PREFIXES = (".vxextract-",)
RUN_FILES = ("_launcher.lock",)


def digests(tree):
    """Every regular file under TREE by its path relative to it, as its SHA-256."""
    found = {}
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                found[os.path.relpath(path, tree)] = "not a regular file"
                continue
            with open(path, "rb") as data:
                found[os.path.relpath(path, tree)] = hashlib.sha256(data.read()).hexdigest()
    return found


def is_temporary(path):
    name = os.path.basename(path)
    return (name.endswith(TEMPORARY_SUFFIXES) or name in TEMPORARY_NAMES
            or name.startswith(TEMPORARY_PREFIXES))


def report_outcome(report_path, new_version):
    """"ok" when the report says the new release was installed, else the report's failure."""
    try:
        with open(report_path) as report:
            install = json.load(report)["install"]
    except (OSError, ValueError, KeyError) as error:
        return f"no report ({error})"
    if install.get("ok") and install.get("version") == new_version:
        return "ok"
    return str(install.get("error") or install)


def faults_struck(forwarder_log):
    """The kinds of the faults that struck, from the forwarder's log."""
    try:
        with open(forwarder_log) as log:
            return [line.split(": ", 1)[1].split()[0] for line in log if line.endswith(" struck\n")]
    except OSError:
        return []


def judge_run(run_json, folder, old_tree, new_tree, new_version, report_path, forwarder_log):
    with open(run_json) as facts:
        run = json.load(facts)
    run["faults"] = faults_struck(forwarder_log)
    old, new, held = digests(old_tree), digests(new_tree), digests(folder)
    run["outcome"] = "past the time bound" if run["past_bound"] else report_outcome(
        report_path, new_version)
    # A listed file is the old one or the new one; a file of neither release is a temporary or
    # the run's lock, or it is wrong.
    run["mixed"] = sorted(path for path, digest in held.items()
                          if (path in old or path in new)
                          and digest not in (old.get(path), new.get(path)))
    run["strays"] = sorted(path for path in held
                           if path not in old and path not in new and not is_temporary(path)
                           and path not in RUN_FILES)
    run["temporaries"] = sorted(path for path in held if is_temporary(path))
    succeeded = run["outcome"] == "ok"
    run["wrong_success"] = succeeded and {path: digest for path, digest in held.items()
                                          if path in new or path in old} != new
    run["temporaries_after_success"] = run["temporaries"] if succeeded else []
    with open(run_json, "w") as facts:
        json.dump(run, facts, sort_keys=True)
    return 0


def summary(memory_bound_kib, expected_runs, run_jsons):
    runs = []
    for path in run_jsons:
        with open(path) as facts:
            runs.append(json.load(facts))
    runs.sort(key=lambda run: run["run"])
    broken = []
    seen = {run["run"] for run in runs}
    broken += [f"run {number}: no verdict" for number in range(1, expected_runs + 1)
               if number not in seen]
    for run in runs:
        name = f"run {run['run']} ({run['draw']})"
        if "outcome" not in run:
            broken.append(f"{name}: not judged")
            continue
        if run["mixed"]:
            broken.append(f"{name}: files neither release's: {', '.join(run['mixed'])}")
        if run["strays"]:
            broken.append(f"{name}: files of no release: {', '.join(run['strays'])}")
        if run["wrong_success"]:
            broken.append(f"{name}: reported success without the new release's files")
        if run["temporaries_after_success"]:
            broken.append(f"{name}: temporaries after a success: "
                          f"{', '.join(run['temporaries_after_success'])}")
        if run["past_bound"]:
            broken.append(f"{name}: still running at the time bound")
        if run["peak_kib"] > memory_bound_kib:
            broken.append(f"{name}: peak {run['peak_kib']} KiB above {memory_bound_kib} KiB")
    judged = [run for run in runs if "outcome" in run]
    outcomes = collections.Counter(run["outcome"] for run in judged)
    seconds = sorted(run["seconds"] for run in judged) or [0]
    peaks = sorted(run["peak_kib"] for run in judged) or [0]
    struck = collections.Counter(kind for run in judged for kind in run["faults"])
    print(f"soak: {len(runs)} runs, {outcomes.get('ok', 0)} installed the new release, "
          f"{len(judged) - outcomes.get('ok', 0)} ended with a failure text")
    print(f"  faults that struck: {sum(struck.values())} in "
          f"{sum(bool(run['faults']) for run in judged)} runs ("
          + ", ".join(f"{kind} {count}" for kind, count in sorted(struck.items())) + ")")
    for outcome, count in outcomes.most_common():
        if outcome != "ok":
            print(f"  {count:4d} × {outcome}")
    print(f"  seconds: median {seconds[len(seconds) // 2]:.0f}, longest {seconds[-1]:.0f}; "
          f"launcher's peak memory: median {peaks[len(peaks) // 2] // 1024} MiB, "
          f"highest {peaks[-1] // 1024} MiB (bound {memory_bound_kib // 1024} MiB)")
    counts = {
        "corrupted or mixed files": sum(bool(run.get("mixed") or run.get("strays")) for run in runs),
        "wrong successes": sum(bool(run.get("wrong_success")) for run in runs),
        "runs past the time bound": sum(bool(run.get("past_bound")) for run in runs),
        "successes with temporaries left": sum(bool(run.get("temporaries_after_success"))
                                               for run in runs),
        "runs above the memory bound": sum(run.get("peak_kib", 0) > memory_bound_kib
                                           for run in runs),
    }
    print("  " + ", ".join(f"{count} {what}" for what, count in counts.items()))
    for line in broken:
        print(f"BROKEN {line}")
    failed_runs = len({line.split(" (")[0].split(":")[0] for line in broken})
    print(f"{expected_runs - failed_runs} passed, {failed_runs} failed")
    return 1 if broken else 0


def main(arguments):
    if len(arguments) == 8 and arguments[0] == "run":
        return judge_run(*arguments[1:])
    if len(arguments) >= 3 and arguments[0] == "summary":
        return summary(int(arguments[1]), int(arguments[2]), arguments[3:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
