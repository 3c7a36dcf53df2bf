#!/usr/bin/env bash
# Configures and builds the launcher and its tests into a build folder (default: build).
# Extra arguments go to CMake, e.g. -DVELMOR_BASE_URL=https://127.0.0.1:8443
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$build_dir" -j"$(nproc)"
