#!/usr/bin/env bash
# Cross-builds the Windows launcher and its tests (scripts/build-windows.sh, which also says
# where the build machine's tools come from) into build-windows/ and runs the tests under Wine.
# Ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}

# Each test program is static with everything it uses: with full debug information some 60 MB,
# with line tables (-g1) some 19, linked without them (--strip-debug) 5. The objects keep their
# line tables, so a program relinked without that flag has them; its symbols stay in any case,
# so winedbg names the functions of a backtrace.
BUILD_DIR=$build BUILD_TYPE=RelWithDebInfo "$root/scripts/build-windows.sh" -DVELMOR_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS_RELWITHDEBINFO=-Wl,--strip-debug >/dev/null

# Every Wine prefix a test names (a variable ending in PREFIX) is made anew for each run from the
# build's pristine prefix; a test that makes its own again finds that one in VELMOR_WINE_TEMPLATE.
export VELMOR_WINE_TEMPLATE=$build/wine-template
mapfile -t test_prefixes < <(cd "$build" && ctest --show-only=json-v1 | python3 -c '
import json, re, sys
named = set()
for test in json.load(sys.stdin)["tests"]:
    words = list(test.get("command", []))
    for item in test.get("properties", []):
        if item["name"] == "ENVIRONMENT":
            words += item["value"]
    named.update(m.group(1) for m in map(re.compile("^[A-Z_]*PREFIX=(.+)$").match, words) if m)
print("\n".join(sorted(named)))')
[ ${#test_prefixes[@]} -eq 0 ] ||
  "$root/scripts/wine-prefix.sh" "$VELMOR_WINE_TEMPLATE" "${test_prefixes[@]}"

# Wine as the build had it (see build-windows.sh), up again for the tests.
export WINEPREFIX=$build/wine WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT
cd "$build"
# What CTest printed and each test's output, for the verdicts below.
console_log=$build/Testing/windows-tests.log
junit=$build/Testing/windows-tests.xml
mkdir -p "$build/Testing"
if ! ctest --output-on-failure -j"$(nproc)" --output-junit "$junit" 2>&1 | tee "$console_log"; then
  # Once a test program ended at its start under Wine with no output at all (0.02 s, a test that
  # passes in every other run; 2026-12-17): such a failure, and only such, runs once more. A
  # timeout or a failure with output fails the run; the first run's failures stay above.
  echo "== the failed tests"
  if ! "$root/scripts/failed-test-verdicts.py" "$console_log" "$junit"; then
    echo "== a test timed out or failed with output: nothing runs again"
    exit 1
  fi
  echo "== running once more the failed tests that ended with no output"
  ctest --output-on-failure --rerun-failed
fi
