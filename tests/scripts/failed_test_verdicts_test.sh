#!/usr/bin/env bash
# The rule for running Windows tests once more (scripts/failed-test-verdicts.py), against a CTest
# run of a small project whose tests fail in each way: only a failure with no output at all may
# run again; a timeout, with output or none, or a failure with output (a signal's end included)
# fails the run.
set -euo pipefail
verdicts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed() {
  echo "FAILED: $*" >&2
  exit 1
}

cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.21)
project(verdicts NONE)
enable_testing()
add_test(NAME Silent.EndsAtItsStart COMMAND sh -c "exit 1")
add_test(NAME Loud.FailsWithOutput COMMAND sh -c "echo '[ RUN      ] Loud.FailsWithOutput'; exit 1")
add_test(NAME Stuck.PrintsItsStartOnly COMMAND sh -c "echo '[ RUN      ] Stuck.PrintsItsStartOnly'; exec sleep 30")
add_test(NAME Stuck.PrintsNothing COMMAND sh -c "exec sleep 30")
set_tests_properties(Stuck.PrintsItsStartOnly Stuck.PrintsNothing PROPERTIES TIMEOUT 1)
add_test(NAME Killed.AfterItsStart COMMAND sh -c "echo '[ RUN      ] Killed.AfterItsStart'; kill -TERM $$")
add_test(NAME Fine.Passes COMMAND true)
CMAKE
cmake -S "$work" -B "$work/build" >/dev/null

run() {
  (cd "$work/build" && ctest "$@" --output-junit "$work/run.xml" >"$work/run.log" 2>&1) || true
  "$verdicts" "$work/run.log" "$work/run.xml"
}

set +e
every=$(run)
status=$?
set -e
[ "$status" = 1 ] || failed "a run with a timeout and a loud failure: status $status, not 1"
expected="fail Killed.AfterItsStart: Subprocess terminated Exception after * s with 1 lines of output
fail Loud.FailsWithOutput: Failed after * s with 1 lines of output
rerun Silent.EndsAtItsStart: Failed after * s with no output at all
fail Stuck.PrintsItsStartOnly: timed out after * s, 1 lines of output
fail Stuck.PrintsNothing: timed out after * s, 0 lines of output"
[[ $(sed 's/after [0-9.]* s/after * s/' <<<"$every") == "$expected" ]] ||
  failed "verdicts of every kind: got
$every"

only_silent=$(run -R '^Silent' ) || failed "a run whose one failure had no output: status $?"
[[ $only_silent == "rerun Silent.EndsAtItsStart: Failed after "*" s with no output at all" ]] ||
  failed "the failure with no output: got $only_silent"

set +e
only_quiet_stuck=$(run -R '^Stuck.PrintsNothing$')
status=$?
set -e
[ "$status" = 1 ] ||
  failed "a run whose one failure timed out with no output: status $status ($only_quiet_stuck)"
echo "verdicts as the rule says"
