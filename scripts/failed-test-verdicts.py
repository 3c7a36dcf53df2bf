#!/usr/bin/env python3
"""Says, for each test a CTest run failed, whether it may run once more or fails the run.

    failed-test-verdicts.py CONSOLE_LOG JUNIT_XML

CONSOLE_LOG is what CTest printed (its status words: Failed, Timeout, Exception, ...), JUNIT_XML
what it wrote with --output-junit (each test's output). Under Wine a test program once ended at
its start with no output at all (0.02 s) in a test that passes in every other run: a failure
with no output, not a timeout, may run once more. A test that timed out, or failed with output
of its own, is a failure of the test or of the launcher, and fails the run: a second run that
passes would hide it.

Prints one line per failed test, "rerun NAME: why" or "fail NAME: why", and exits with 0 when
every failed test may run once more, 1 otherwise.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

# "  3/6 Test #3: slow ..........***Timeout   1.02 sec", as CTest prints a test that did not pass.
STATUS_LINE = re.compile(r"Test\s+#\d+: (\S+) \.*\s*\*\*\*(.+?)\s+([0-9.]+) sec\s*$")


def failed_tests(console_log):
    """Each failed test's name, its status and its time in seconds, as the log says."""
    failed = {}
    with open(console_log, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = STATUS_LINE.search(line)
            if match and match.group(2) not in ("Skipped", "Not Run (Disabled)"):
                failed[match.group(1)] = (match.group(2), float(match.group(3)))
    return failed


def outputs(junit_xml):
    return {case.get("name"): case.findtext("system-out") or ""
            for case in ElementTree.parse(junit_xml).getroot().iter("testcase")}


def main(console_log, junit_xml):
    output_of = outputs(junit_xml)
    every_one_reruns = True
    for name, (status, seconds) in sorted(failed_tests(console_log).items()):
        output = output_of.get(name, "")
        lines = len(output.splitlines())
        if status == "Timeout":
            every_one_reruns = False
            print(f"fail {name}: timed out after {seconds} s, {lines} lines of output")
        elif output.strip():
            every_one_reruns = False
            print(f"fail {name}: {status} after {seconds} s with {lines} lines of output")
        else:
            print(f"rerun {name}: {status} after {seconds} s with no output at all")
    return 0 if every_one_reruns else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
