#!/usr/bin/env bash
# Builds the Windows launcher with one command: installs the cross compiler and Wine, builds the
# libraries from Debian's source packages once per machine (scripts/windows-deps.sh), then
# cross-builds static executables into a build folder (BUILD_DIR, default build-windows-release;
# BUILD_TYPE, default Release). The test programs are built too unless -DVELMOR_BUILD_TESTS=OFF
# is given; other arguments go to CMake as well.
#
# The build runs two tools on the build machine, the page packer and the publisher (whose
# releases the tests install): VELMOR_HOST_BUILD names a Linux build folder that has them, or
# else they are built in build-host-tools/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows-release}
prefix=$("$root/scripts/windows-deps.sh")
host_build=${VELMOR_HOST_BUILD:-}
if [ -z "$host_build" ]; then
  host_build=$root/build-host-tools
  "$root/scripts/deps.sh" >&2
  cmake -S "$root" -B "$host_build" -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_SHELL=OFF \
    -DVELMOR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$host_build" -j"$(nproc)" --target velmor-packer velmor-publish >/dev/null
fi

# Building a test program lists its tests by running it under Wine. Wine gets a prefix of this
# build's own, quiet, and its server runs before anything starts a Windows program, every stream
# of it sent away: started otherwise, its background processes keep the caller's output pipe
# open (some 3 s a program) or the caller waits for them for ever.
# The prefix is made from the build folder's pristine one (scripts/wine-prefix.sh), which the
# tests' prefixes are made from too.
export WINEPREFIX=$build/wine WINEDEBUG=-all
"$root/scripts/wine-prefix.sh" --keep "$build/wine-template" "$WINEPREFIX"
# A server already running for this prefix (a run before, a developer's shell) is as good.
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT

cmake -S "$root" -B "$build" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DVELMOR_WINDOWS_DEPS="$prefix" -DVELMOR_HOST_BUILD="$host_build" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@"
cmake --build "$build" -j"$(nproc)"
