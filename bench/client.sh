#!/bin/sh
# The benchmark's game client: on its start it writes the time (seconds since 1970) into the file
# VELMOR_BENCH_STARTED names, whole or not at all (bench/click_path.py waits for it).
if [ -n "${VELMOR_BENCH_STARTED:-}" ]; then
    date +%s.%N >"$VELMOR_BENCH_STARTED.part" && mv "$VELMOR_BENCH_STARTED.part" "$VELMOR_BENCH_STARTED"
fi
echo "VelmorOT benchmark client"
