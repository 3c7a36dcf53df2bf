#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the core tests under AddressSanitizer
# and UndefinedBehaviorSanitizer first (a clang build, which also runs each fuzz target briefly),
# the tests that run threads under ThreadSanitizer, then the Linux build, the Windows build's
# tests under Wine, and the whole suite. Each stage says how long it took. Ends with CTest's
# summary.
#
# Every build carries line tables only (-g1): sanitizer reports and backtraces keep their files
# and lines, and the run's folders stay a few GB (docs/testing.md has the figures).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

stage_started=$SECONDS
stage() {
  echo "== $1"
  stage_started=$SECONDS
}
stage_done() {
  echo "== $1 took $((SECONDS - stage_started)) s"
}

stage "packages"
"$root/scripts/deps.sh"
stage_done "packages"

stage "core tests and fuzz smoke runs with sanitizers"
"$root/scripts/build-asan.sh" >/dev/null
(cd "$root/build-asan" && ctest --output-on-failure -j"$(nproc)" -L core)
# Its test programs, each static with the instrumented core, are most of the run's disk at its
# peak: once they have passed they go. Their objects stay, so the next run only links them again.
find "$root/build-asan/tests" -maxdepth 1 -type f -name '*_test' -perm -u+x -delete
stage_done "the sanitizer stage"

# ThreadSanitizer excludes AddressSanitizer, so the programs that run threads get a build of their
# own; only what the label needs is built.
stage "thread tests with ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DVELMOR_WERROR=ON -DVELMOR_TSAN=ON -DVELMOR_BUILD_SHELL=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$(nproc)" --target thread_tests >/dev/null
(cd "$root/build-tsan" && ctest --output-on-failure -j"$(nproc)" -L threads)
stage_done "the ThreadSanitizer stage"

# The Linux build comes before the Windows stage: the Windows build runs its page packer, and its
# publisher makes the releases that the Windows programs install under Wine.
stage "Linux build"
BUILD_DIR=$root/build "$root/scripts/build.sh" -DVELMOR_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
stage_done "the Linux build"

stage "Windows build: dependencies, cross-build, tests under Wine"
VELMOR_HOST_BUILD=$root/build "$root/scripts/test-windows.sh"
stage_done "the Windows stage"

stage "all tests"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
