#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the core tests under AddressSanitizer
# and UndefinedBehaviorSanitizer first, then the whole suite. Ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

BUILD_DIR=$root/build-asan BUILD_TYPE=Debug "$root/scripts/build.sh" \
  -DVELMOR_WERROR=ON -DVELMOR_SANITIZE=ON -DVELMOR_BUILD_SHELL=OFF >/dev/null
echo "== core tests with sanitizers"
(cd "$root/build-asan" && ctest --output-on-failure -j"$(nproc)" -L core)

BUILD_DIR=$root/build "$root/scripts/build.sh" -DVELMOR_WERROR=ON >/dev/null
echo "== all tests"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
