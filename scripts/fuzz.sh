#!/usr/bin/env bash
# Usage: scripts/fuzz.sh TARGET|all [SECONDS]
# Fuzzes one target (a fuzz/<TARGET>_fuzz.cpp), or every target one after the other, for SECONDS
# each (default 600). Builds what it needs in build-asan/ (scripts/build-asan.sh), fuzzes a work
# copy of the seeds in build-asan/fuzz-work/<TARGET>/corpus, which grows from run to run while
# fuzz/corpus/ stays as it is, and prints libFuzzer's figures and any crash file. Exits 1 when a
# target crashed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/fuzz.sh TARGET|all [SECONDS]" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
seconds=${2:-600}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage

targets=()
for source in "$root"/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$source" _fuzz.cpp)")
done
if [ "$1" = all ]; then
  chosen=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $1 "* ]]; then
  chosen=("$1")
else
  echo "fuzz: no target $1 (targets: ${targets[*]})" >&2
  exit 2
fi

"$root/scripts/build-asan.sh" "${chosen[@]/%/_fuzz}" >/dev/null

# Extracted files are synced to disk; in memory that costs nothing.
if [ -d /dev/shm ]; then export TMPDIR=/dev/shm; fi

build=$root/build-asan/fuzz
status=0
for name in "${chosen[@]}"; do
  work=$root/build-asan/fuzz-work/$name
  mkdir -p "$work/corpus" "$work/crashes"
  for seed in "$root/fuzz/corpus/$name"/*; do
    [ -e "$work/corpus/$(basename "$seed")" ] || cp "$seed" "$work/corpus/"
  done
  mapfile -t options <"$build/$name.options"
  log=$work/last-run.log
  touch "$work/.started"
  echo "== $name: $seconds s on $(ls "$work/corpus" | wc -l) inputs ($work/corpus)"
  if ! "$build/${name}_fuzz" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$work/corpus" >"$log" 2>&1; then
    status=1
  fi
  # Executions, coverage (cov: edges, ft: features) and corpus size, or what went wrong.
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)|^Done ' "$log" ||
    true
  grep -E 'broken invariant|^SUMMARY|^==[0-9]+==ERROR' "$log" || true
  find "$work/crashes" -type f -newer "$work/.started" -printf 'crash file: %p\n'
  echo "log: $log"
done
exit $status
