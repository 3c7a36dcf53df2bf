#!/usr/bin/env bash
# A soak of the real launcher through a faulty link. Each run is the install self-test of a
# launcher of its own, into an empty folder (the bootstrap package, then the update) or into a
# folder holding the first release (an update whose large file is rebuilt from its blocks),
# against nginx answering several ranges in one body, or none (max_ranges 1), or refusing them
# (416), through a TCP forwarder of its own (tests/support/tcp_forwarder.py) with a round trip,
# a rate and faults drawn from the seed: connections cut, reset, paused, stalled or crawling.
# Every run is judged (tests/e2e/soak_judge.py): each file the old release's or the new one's,
# a success holding exactly the new release and no temporary, no run past the time bound, no
# launcher past the memory bound. A failure text is no fault of a run: the link made it fail.
#
#   RUNS (default 12), PARALLEL runs at a time (default 4), SEED (default 1); SOAK_RECORD: a
#   file that gets the summary and one line per run. Ends with "N passed, N failed".
source "$(dirname "$0")/common.sh"

runs=${RUNS:-12}
parallel=${PARALLEL:-4}
seed=${SEED:-1}
# The launcher's own limits end any transfer that stops or crawls after about 65 s, and a run
# makes at most three tries of one file (its blocks, their second try, the whole file): one
# bound for a loaded machine, far above what a run takes.
time_bound=420
# What the launcher takes idle, with its web view, is some 150 MiB; the hostile-input rule is
# idle + 256 MiB.
memory_bound_kib=$((450 * 1024))

# The first release: block_client's; the second: 1 % of the large file's blocks changed and
# 64 KiB inserted, the small file changed, a file added.
old_client=$work/client-1
new_client=$work/client-2
block_client "$old_client"
cp -a "$old_client" "$new_client"
edited "$old_client/bin/data/world.dat" "$new_client/bin/data/world.dat" "$seed" 300000
printf 'windowed = false\n' >"$new_client/bin/config/client.cfg"
head -c 200000 /dev/urandom >"$new_client/bin/data/added.dat"
publish 1.0 "$old_client"
publish 2.0 "$new_client"
start_origin nginx-several
start_origin nginx-single RANGES=single
start_origin nginx-refusing RANGES=refuse-several

# draw RUN: "kind host rtt_ms rate fault_within" for a run, from the seed and its number.
draw() {
    python3 - "$seed" "$1" <<'PY'
import random, sys
# A text seed is hashed whole: runs of nearby numbers draw unrelated values.
rng = random.Random(f"soak {sys.argv[1]} run {sys.argv[2]}")
print(rng.choice(["install", "update", "update", "update"]),
      rng.choice(["several", "single", "refusing"]),
      rng.choice([0, 20, 50, 100, 200, 400]),
      rng.choice([0, 512_000, 2_000_000, 8_000_000]),
      rng.choice([4_096, 65_536, 1_048_576, 8_388_608]))
PY
}

# Faults per connection: enough that most runs meet one or more.
faults=cut=0.05,reset=0.05,pause=0.03,stall=0.015,crawl=0.015

# thread_stacks PID: where each thread of a launcher that is past its bound waits, for the
# artifacts: a run that never ends must come with its evidence.
thread_stacks() {
    if command -v gdb >/dev/null; then
        timeout 60 gdb -batch -p "$1" -ex "thread apply all bt" 2>&1 || true
    else
        echo "no gdb here: no stacks"
    fi
}

# soak_run RUN: one run, start to verdict, in the background; its facts in verdicts/RUN.json.
soak_run() {
    local run=$1 kind host rtt rate within folder dir started pid peak past=false
    read -r kind host rtt rate within < <(draw "$run")
    # Until the run is judged, its verdict says it was not: a run whose harness broke counts.
    printf '{"run": %d, "draw": "%s %s"}\n' "$run" "$kind" "$host" >"$work/verdicts/$run.json"
    folder=$(run_folder "run$run")
    dir=$folder/game
    mkdir -p "$dir"
    [ "$kind" = install ] || cp -a "$old_client/." "$dir/"
    python3 "$project_dir/tests/support/tcp_forwarder.py" \
        --listen-port-file "$work/forwarder-$run.port" --target "$(cat "$work/nginx-$host/https_port")" \
        --rtt-ms "$rtt" --rate "$rate" --seed "$((seed * 1000 + run))" --faults "$faults" \
        --fault-within "$within" --log "$work/forwarder-$run.log" 2>>"$work/forwarder-$run.err" &
    local forwarder=$!
    eventually test -s "$work/forwarder-$run.port" || failed "run $run: no forwarder"
    start_relay "run$run" "$(cat "$work/forwarder-$run.port")"
    local relay=${background_pids[-1]}
    started=$SECONDS
    start_run "run$run" "$dir" "$relay_url"
    pid=${run_pids[run$run]}
    if ! within "$time_bound" run_reported "run$run"; then
        past=true
    fi
    # VmHWM: the launcher's own peak, before its windows go.
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    if [ "$past" = false ] && within 60 has_run_window "run$run"; then
        for window in $(run_windows "run$run"); do "$CLOSE_WINDOW" "$window"; done
        within 60 run_gone "run$run" || kill "$pid" 2>/dev/null || true
    else
        [ "$past" = false ] || thread_stacks "$pid" >"$artifacts/run$run-stacks.txt"
        kill "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    kill "$forwarder" "$relay" 2>/dev/null || true
    printf '{"run": %d, "draw": "%s %s rtt %s ms, %s B/s, faults within %s bytes", "seconds": %d, "past_bound": %s, "peak_kib": %d}\n' \
        "$run" "$kind" "$host" "$rtt" "$rate" "$within" "$((SECONDS - started))" "$past" "${peak:-0}" \
        >"$work/verdicts/$run.json"
    python3 "$e2e_dir/soak_judge.py" run "$work/verdicts/$run.json" "$dir" "$old_client" \
        "$new_client" 2.0 "$(run_report "run$run")" "$work/forwarder-$run.log"
    rm -rf "$dir"
}

mkdir -p "$work/verdicts"
for run in $(seq 1 "$runs"); do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    soak_run "$run" &
done
wait

status=0
python3 "$e2e_dir/soak_judge.py" summary "$memory_bound_kib" "$runs" "$work"/verdicts/*.json \
    >"$work/summary.txt" || status=$?
{
    echo "seed $seed, $runs runs, $parallel at a time, faults per connection: $faults"
    cat "$work/summary.txt"
} | tee "$artifacts/summary.txt"
cat "$work"/verdicts/*.json >"$artifacts/runs.jsonl"
[ -z "${SOAK_RECORD:-}" ] || cp "$artifacts/summary.txt" "$SOAK_RECORD"
exit "$status"
