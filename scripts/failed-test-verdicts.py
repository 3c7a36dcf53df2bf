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

# "  3/6 Test #3: slow ..........***Timeout   1.02 sec", as CTest prints a test that ended; a test
# ended by a signal puts its words before the stars ("Subprocess terminated***Exception:").
STATUS_LINE = re.compile(r"Test\s+#\d+: (\S+) \.*\s*(.*?)\s+([0-9.]+) sec\s*$")
NOT_FAILED = ("Passed", "***Skipped", "***Not Run (Disabled)")


def failed_tests(console_log):
    """Each failed test's name, its status and its time in seconds, as the log says."""
    failed = {}
    with open(console_log, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = STATUS_LINE.search(line)
            if match and match.group(2) not in NOT_FAILED:
                status = match.group(2).replace("***", " ").strip().rstrip(":")
                failed[match.group(1)] = (status, float(match.group(3)))
    return failed


def junit_cases(junit_xml):
    """Each test's output, and the names of those the JUnit file says failed."""
    cases = list(ElementTree.parse(junit_xml).getroot().iter("testcase"))
    output_of = {case.get("name"): case.findtext("system-out") or "" for case in cases}
    return output_of, {case.get("name") for case in cases if case.get("status") == "fail"}


def main(console_log, junit_xml):
    output_of, failed_in_junit = junit_cases(junit_xml)
    failed = failed_tests(console_log)
    # A failure whose line the log does not have as expected still counts, and never reruns
    # unseen.
    for name in failed_in_junit - failed.keys():
        failed[name] = ("failed, as the JUnit file says", 0.0)
    every_one_reruns = True
    for name, (status, seconds) in sorted(failed.items()):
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
