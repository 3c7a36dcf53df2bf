#!/usr/bin/env bash
# Soaks the real launcher through a faulty link of the project's own (tests/e2e/soak.sh): RUNS
# install self-tests, fresh installs and block updates, each through a TCP forwarder that delays,
# throttles, stalls, cuts and resets as its seed draws, every run judged. Builds into build/ first
# (scripts/build.sh), runs under a virtual X server, and writes the summary and one line per run
# to build/artifacts/e2e/soak/ (summary.txt, runs.jsonl).
#
#   scripts/soak.sh RUNS [SEED [PARALLEL]]     e.g. scripts/soak.sh 1000
#
# Ends with "N passed, N failed"; its exit status is not 0 when a promise broke.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[[ "${1:-}" =~ ^[0-9]+$ ]] || { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

"$root/scripts/deps.sh" >/dev/null
BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null
exec env LAUNCHER="$build/tests/e2e/velmor-launcher-e2e" \
    PUBLISHER="$build/tools/publisher/velmor-publish" \
    CLOSE_WINDOW="$build/tests/smoke/velmor-close-window" \
    CERT_DIR="$build/test-certs" \
    ARTIFACTS="$build/artifacts/e2e" RUNS="$1" SEED="${2:-1}" PARALLEL="${3:-4}" \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$root/tests/e2e/soak.sh"
