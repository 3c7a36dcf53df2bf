#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the core tests under AddressSanitizer
# and UndefinedBehaviorSanitizer first (a clang build, which also runs each fuzz target briefly),
# the tests that run threads under ThreadSanitizer, then the whole suite. Ends with CTest's
# summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

"$root/scripts/build-asan.sh" >/dev/null
echo "== core tests and fuzz smoke runs with sanitizers"
(cd "$root/build-asan" && ctest --output-on-failure -j"$(nproc)" -L core)

# ThreadSanitizer excludes AddressSanitizer, so the programs that run threads get a build of their
# own; only what the label needs is built.
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
  -DVELMOR_WERROR=ON -DVELMOR_TSAN=ON -DVELMOR_BUILD_SHELL=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$(nproc)" --target thread_tests >/dev/null
echo "== thread tests with ThreadSanitizer"
(cd "$root/build-tsan" && ctest --output-on-failure -j"$(nproc)" -L threads)

BUILD_DIR=$root/build "$root/scripts/build.sh" -DVELMOR_WERROR=ON >/dev/null
echo "== all tests"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
