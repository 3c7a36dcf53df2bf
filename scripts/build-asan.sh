#!/usr/bin/env bash
# Configures build-asan/ (clang, AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz
# targets, no window) and builds the given targets, or everything. The test script's sanitizer
# stage and scripts/fuzz.sh share this one build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$root/build-asan

# CMake cannot switch the compiler of a configured folder in place: one configured with another
# compiler (g++ made this folder before) starts afresh.
cache=$build_dir/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*=.*clang++$' "$cache"; then
  rm -rf "$build_dir"
fi

# Line tables only: all a sanitizer's report or a crash's stack needs, at a third of the size.
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DVELMOR_WERROR=ON -DVELMOR_SANITIZE=ON \
  -DVELMOR_FUZZ=ON -DVELMOR_BUILD_SHELL=OFF
if [ $# -eq 0 ]; then
  cmake --build "$build_dir" -j"$(nproc)"
else
  cmake --build "$build_dir" -j"$(nproc)" --target "$@"
fi
