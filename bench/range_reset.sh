#!/usr/bin/env bash
# What one reset in the range phase costs a block update: the update of a 32 MiB file with 1 % of
# its 4 KiB blocks changed, undisturbed, then with the connection that carries its index and its
# ranges reset once part of the ranges has passed (tests/support/tcp_forwarder.py, aimed at the
# download client's connection), the bytes nginx sent counted from its traffic log. Prints both
# and their ratio; the goal is at most 2. It records nothing: docs/reliability.md quotes it.
#
#   bench/range_reset.sh [--after BYTES]
#       --after  how far into the connection's answers the reset strikes (default: the index and
#                half the ranges)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
limit_seconds=600
usage_lines=2,10
block=4096
after=""
case "${1:-}" in
    "") ;;
    --after) [[ "${2:-}" =~ ^[0-9]+$ ]] || usage; after=$2 ;;
    *) usage ;;
esac

scratch=$data/range-reset
nginx_state=$data/range-reset-nginx
bench_start "$scratch" "$nginx_state"
bench_build velmor-bench velmor-publish
bench_certs
rm -rf "$scratch"
mkdir -p "$scratch/raw"

# The old release and the new, each a client program and bin/data/big.dat.
random_bytes range-reset-old $((32 * 1024 * 1024)) >"$scratch/raw/old.dat"
cp "$scratch/raw/old.dat" "$scratch/raw/new.dat"
count=$(($(stat -c %s "$scratch/raw/new.dat") / block / 100))
random_bytes range-reset-new $((count * block)) |
    bench_py change-blocks "$scratch/raw/new.dat" range-reset "$count" "$block" >/dev/null
for name in old new; do
    client=$scratch/client-$name
    mkdir -p "$client/bin/data"
    printf '#!/bin/sh\necho "VelmorOT benchmark client"\n' >"$client/bin/vxc.bin"
    chmod 0755 "$client/bin/vxc.bin"
    cp "$scratch/raw/$name.dat" "$client/bin/data/big.dat"
done
"$publish" --client "$scratch/client-new" --version 2 --out "$scratch/www" >/dev/null
manifest=$scratch/www/client/manifest.json
index_bytes=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["block_indices"]["files"]["bin/data/big.dat"]["size"])' "$manifest")

base_url=$("$root/scripts/serve-release.sh" start "$nginx_state" "$scratch/www" "$certs")
traffic=$nginx_state/traffic.log
https_port=$(cat "$nginx_state/https_port")

# sent_since LINE: the bytes nginx sent from line LINE of its traffic log on, once it has
# logged every answer (it logs each just after its last byte left).
sent_since() {
    local lines=-1
    while [ "$lines" != "$(wc -l <"$traffic")" ]; do
        lines=$(wc -l <"$traffic")
        sleep 0.5
    done
    tail -n +"$1" "$traffic" | awk '{sent += $5} END {print sent + 0}'
}

# update NAME [FORWARDER OPTION...]: one update of the old installation through a forwarder with
# these options; sets sent to the bytes nginx sent for it.
update() {
    local name=$1 first port_file=$scratch/forwarder-$1.port
    shift
    python3 "$root/tests/support/tcp_forwarder.py" --listen-port-file "$port_file" \
        --target "$https_port" --log "$scratch/forwarder-$name.log" "$@" >/dev/null 2>&1 &
    background_pids+=($!)
    for _ in $(seq 1 100); do [ -s "$port_file" ] && break; sleep 0.1; done
    first=$(($(wc -l <"$traffic") + 1))
    "$bench" update "https://127.0.0.1:$(cat "$port_file")" "$scratch/installation" \
        --ca "$certs/ca.pem" --seed "$scratch/client-old" --runs 1 --warmup 0 \
        >>"$scratch/bench.log" 2>&1 || { echo "range-reset: the $name update failed" >&2; exit 1; }
    cmp -s "$scratch/installation/bin/data/big.dat" "$scratch/client-new/bin/data/big.dat" ||
        { echo "range-reset: the $name update did not install the new file" >&2; exit 1; }
    sent=$(sent_since "$first")
}

update undisturbed
undisturbed=$sent
ranges=$((undisturbed - index_bytes))
after=${after:-$((index_bytes + ranges / 2))}
# The query client's connection fetches the manifest; the download client's, the second opened,
# fetches the index and then the ranges.
update reset --faults reset=1 --fault-connections 2 --fault-at "$after"
reset=$sent
grep -q "reset after $after bytes struck" "$scratch/forwarder-reset.log" ||
    { echo "range-reset: the reset never struck" >&2; exit 1; }
struck=$(grep -o 'connection 2: reset after [0-9]* bytes struck' "$scratch/forwarder-reset.log")

echo "32 MiB file, $count of its blocks changed, index $index_bytes bytes; $struck"
awk -v a="$undisturbed" -v b="$reset" 'BEGIN {
    printf "undisturbed: %d bytes sent; with the reset: %d bytes sent; %.2f × (goal: at most 2)\n", a, b, b / a }'
