#!/usr/bin/env bash
# Measures the launcher's updates on the hosts an update server meets, on this machine, over
# loopback only, and records the figures with the machine's description as the section
# "## Hosting" of docs/benchmarks.md (replaced when present, but for the notes written by hand
# at its end, under "### Notes written by hand", which are kept; the rest of the record is kept).
#
#   bench/hosting.sh [--runs N] [--quick] [--out FILE]
#       --runs N    timed runs per row of the 100 Mbit/s table, after one untimed warm-up
#                   (default 3); the median counts
#       --quick     small inputs (a 32 MiB file; 8 MiB and 8 parts for the runs side by side;
#                   20 s instead of 3 minutes after the publication behind the edge), 1 run, and
#                   the section goes to build-bench/benchmarks-hosting-quick.md unless --out
#                   says otherwise
#       --out FILE  the record that gets the section (default docs/benchmarks.md)
#   bench/hosting.sh --clean
#       Deletes build-bench/bench-data/hosting-* (the generated inputs kept between runs).
#
# Builds velmor-bench and velmor-publish in build-bench/ (as bench/run.sh does) and makes the
# inputs under build-bench/bench-data/hosting-* (kept for the next run): an old file of random
# bytes and A, the same with 1 % of its 4 KiB blocks changed, each published by velmor-publish
# (objects and all) as a release of bin/vxc.bin and bin/data/big.dat, A once more without its
# manifest's "block_indices" (the whole-file update); and three client trees for the runs side
# by side, each a 1 % change of the last one's large file with all its parts new. A "launcher"
# is one velmor-bench update process (the core update the launcher runs, without a window) on an
# installation of its own. The cases:
#   100 Mbit/s  A's block update and whole-file update on nginx with max_ranges 1 and on plain
#               nginx, each through tests/support/tcp_forwarder.py (one link of 12,500,000 bytes
#               a second shared by all of the launcher's connections) with a round trip of 0
#               and of 80 ms
#   edge-warm   one launcher updates to A through the caching edge (scripts/serve-edge.sh), then
#               10 side by side: what the origin sent the edge for them
#   publish     20 launchers update to the second tree, started a quarter second apart behind
#               one 100 Mbit/s link (the server's), and the third is published over it once the
#               first piece was fetched
#   edge-publish  the edge warmed with the second tree, the third published at the origin, then
#               20 updates to it through the edge, one every 9 s for 3 minutes
# Every run side by side is judged: its exit status, and its installation, which must be one
# release's tree byte for byte. Bytes are the servers' own counts (nginx's traffic logs; the
# origin's plain HTTP log for what an edge fetched). Everything the script starts (nginx, the
# edges, the forwarders, the launchers) is stopped when it ends, however it ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
limit_seconds=1800
# 100 Mbit/s: bytes a second of the shared link.
rate=12500000
round_trips=(0 80)
# The record the plain host is held to: "Block-level updates" of 2026-12-18, A's block update
# (its bytes sent, its median and the whole-file update's, s), made from the same bytes as here.
recorded_sent=3222989
recorded_block_s=1.411
recorded_whole_s=22.334

clean_inputs() { rm -rf "$data"/hosting-*; echo "hosting: removed $data/hosting-*"; }
bench_options 2,16 3 1 "$@"

if [ "$quick" = 1 ]; then
    size_mib=32 side_mib=8 parts=8 part_kib=128 spread_s=20
    edge_storage=malloc,256m
    out=${out:-$build/benchmarks-hosting-quick.md}
else
    size_mib=256 side_mib=64 parts=16 part_kib=256 spread_s=180
    edge_storage=malloc,1g
    out=${out:-$root/docs/benchmarks.md}
fi
block=4096
crowd_runs=20
warm_runs=10
# The runs behind the server's link start this far apart.
publish_stagger_s=0.25

inputs=$data/hosting-2-$size_mib-$side_mib-$parts
scratch=$data/hosting-scratch
plain_state=$data/hosting-nginx-plain
single_state=$data/hosting-nginx-single
a_state=$data/hosting-nginx-a
live_state=$data/hosting-nginx-live
origin_state=$data/hosting-nginx-origin
bench_start "$scratch" "$plain_state" "$single_state" "$a_state" "$live_state" "$origin_state"
edge_states=("$data/hosting-edge-a" "$data/hosting-edge-side")

bench_build velmor-bench velmor-publish

# change_blocks FILE KEY: overwrites 1 % of FILE's 4 KiB blocks (rounded down), at places drawn
# from SHA-256 of KEY and a counter, with new random bytes keyed by KEY (as bench/delta.sh).
change_blocks() {
    local file=$1 key=$2 count
    count=$(( $(stat -c %s "$file") / block / 100 ))
    random_bytes "$key-bytes" $((count * block)) | bench_py change-blocks "$file" "$key" "$count" "$block"
}

vxc_program() {
    printf '#!/bin/sh\necho "VelmorOT benchmark client"\n' >"$1"
    chmod 0755 "$1"
}

# publish_release NAME VERSION DATA: a release of bin/vxc.bin and DATA as bin/data/big.dat under
# www/NAME, and the installation of it the runs start from (seed/NAME). Only first installations
# fetch the package: none here, so it is removed, at its path and as its object.
publish_release() {
    local name=$1 version=$2 file=$3 client=$inputs/client-$1 package
    rm -rf "$client"
    mkdir -p "$client/bin/data"
    vxc_program "$client/bin/vxc.bin"
    ln "$file" "$client/bin/data/big.dat"
    "$publish" --client "$client" --version "$version" --out "$inputs/www/$name" >/dev/null
    rm -rf "$client"
    package=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["bootstrap"]["hash"])' \
        "$inputs/www/$name/client/manifest.json")
    rm -f "$inputs/www/$name/client/files/VelmorOT-Client.zip" "$inputs/www/$name/client/objects/$package"
    mkdir -p "$inputs/seed/$name"
    cp -al "$inputs/www/$name/client/files/bin" "$inputs/seed/$name/bin"
}

# side_tree N: the client tree of the runs side by side, version N: bin/vxc.bin, a config file,
# bin/data/world.dat (random bytes; from the second version on 1 % of the last one's blocks
# changed) and the parts, all new in each version.
side_tree() {
    local n=$1 tree=$inputs/side/client-$1 part
    mkdir -p "$tree/bin/data" "$tree/bin/config"
    vxc_program "$tree/bin/vxc.bin"
    printf 'release = %s\n' "$n" >"$tree/bin/config/client.cfg"
    if [ "$n" = 1 ]; then
        random_bytes hosting-world $((side_mib * 1024 * 1024)) >"$tree/bin/data/world.dat"
    else
        cp "$inputs/side/client-$((n - 1))/bin/data/world.dat" "$tree/bin/data/world.dat"
        change_blocks "$tree/bin/data/world.dat" "hosting-world-$n" >/dev/null
    fi
    for part in $(seq 1 "$parts"); do
        random_bytes "hosting-part-$n-$part" $((part_kib * 1024)) >"$tree/bin/data/part-$part.dat"
    done
}

bench_certs
if [ ! -e "$inputs/done" ]; then
    say "Inputs ($size_mib MiB file and A; three trees of $side_mib MiB and $parts parts of $part_kib KiB)"
    rm -rf "$data"/hosting-[0-9]-*
    mkdir -p "$inputs/raw"
    raw=$inputs/raw
    # The bytes and release names of bench/delta.sh's old file and A, so that plain nginx's row
    # compares with that record.
    random_bytes delta-old $((size_mib * 1024 * 1024)) >"$raw/old.dat"
    cp "$raw/old.dat" "$raw/a.dat"
    change_blocks "$raw/a.dat" delta-a >"$inputs/changed"
    publish_release old delta-1 "$raw/old.dat"
    publish_release a delta-2a "$raw/a.dat"
    rm -rf "$raw"
    cp -al "$inputs/www/a" "$inputs/www/a-whole"
    bench_py drop-block-indices "$inputs/www/a-whole/client/manifest.json"
    for n in 1 2 3; do side_tree "$n"; done
    touch "$inputs/done"
fi
changed_a=$(cat "$inputs/changed")
big() { echo "$inputs/www/$1/client/files/bin/data/big.dat"; }
a_bytes=$(stat -c %s "$(big a)")
a_uri=$(bench_py piece-uri "$inputs/www/a" bin/data/big.dat)
side() { echo "$inputs/side/client-$1"; }

rm -rf "$scratch" "$plain_state" "$single_state" "$a_state" "$live_state" "$origin_state" "${edge_states[@]}"
mkdir -p "$scratch/tmp" "$scratch/live" "$scratch/edge-www"
export TMPDIR=$scratch/tmp
ca=$certs/ca.pem
log=$scratch/bench.log
: >"$log"
# The servers' logs and the verdicts of the last run, kept for a look once it ended.
kept=$build/hosting-logs
rm -rf "$kept"
mkdir -p "$kept"
# keep FILE NAME: FILE copied into $kept as NAME.
keep() { cp "$1" "$kept/$2"; }

say "Servers on 127.0.0.1: nginx, nginx with max_ranges 1, the edges, the links"
"$root/scripts/serve-release.sh" start "$plain_state" "$inputs/www" "$certs" >/dev/null
RANGES=single "$root/scripts/serve-release.sh" start "$single_state" "$inputs/www" "$certs" >/dev/null
# The edges' origins serve a release at their root, where the cache rules of docs/hosting.md
# apply (client/objects/ immutable, the rest of client/ revalidated).
"$root/scripts/serve-release.sh" start "$a_state" "$inputs/www/a" "$certs" >/dev/null
"$root/scripts/serve-release.sh" start "$live_state" "$scratch/live" "$certs" >/dev/null
"$root/scripts/serve-release.sh" start "$origin_state" "$scratch/edge-www" "$certs" >/dev/null
edge_a=$(EDGE_STORAGE=$edge_storage "$root/scripts/serve-edge.sh" start "${edge_states[0]}" \
    "$(cat "$a_state/http_port")" "$certs")
edge_side=$(EDGE_STORAGE=$edge_storage "$root/scripts/serve-edge.sh" start "${edge_states[1]}" \
    "$(cat "$origin_state/http_port")" "$certs")

# start_link NAME PORT RTT_MS: tests/support/tcp_forwarder.py to PORT of 127.0.0.1, one link of
# $rate bytes a second each way shared by every connection, with that round trip; link_url is
# then its HTTPS base address.
start_link() {
    local name=$1 port=$2 rtt=$3 port_file=$scratch/link-$1.port
    python3 "$root/tests/support/tcp_forwarder.py" --listen-port-file "$port_file" --target "$port" \
        --rtt-ms "$rtt" --rate "$rate" --log "$scratch/link-$name.log" &
    background_pids+=($!)
    for _ in $(seq 1 100); do
        [ -s "$port_file" ] && break
        sleep 0.1
    done
    [ -s "$port_file" ] || { echo "hosting: the link $name did not start" >&2; exit 1; }
    link_url=https://127.0.0.1:$(cat "$port_file")
}
declare -A links=()
for host in single plain; do
    state=$plain_state
    [ "$host" = plain ] || state=$single_state
    for rtt in "${round_trips[@]}"; do
        start_link "$host-$rtt" "$(cat "$state/https_port")" "$rtt"
        links[$host-$rtt]=$link_url
    done
done
start_link live "$(cat "$live_state/https_port")" 0
live_url=$link_url

# lines FILE: its lines so far (0 when missing).
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

# settled LOG: returns once LOG has not grown for a second (nginx logs a request just after its
# last byte left).
settled() {
    local count=-1
    while [ "$count" != "$(lines "$1")" ]; do
        count=$(lines "$1")
        sleep 1
    done
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- 100 Mbit/s: A on nginx with max_ranges 1 and on plain nginx, 0 and 80 ms
say "100 Mbit/s rows: $runs timed runs each after one warm-up, median"
rows=$scratch/rows.tsv
: >"$rows"
dest=$scratch/installation
installed=$dest/bin/data/big.dat
# row HOST RTT KIND: A's update (KIND block: with its index; whole: without) through the link
# to HOST with that round trip; the timed runs, then one more under /usr/bin/time -v whose
# bytes the server's traffic log counts, its file checked against A's.
row() {
    local host=$1 rtt=$2 kind=$3 release=a traffic first counted
    [ "$kind" = block ] || release=a-whole
    # The file's object, under the release's folder.
    local file_uri=/$release$a_uri
    traffic=$plain_state/traffic.log
    [ "$host" = plain ] || traffic=$single_state/traffic.log
    printf '%-7s %3s ms %-6s ' "$host" "$rtt" "$kind" >&2
    set_measured "$bench" update "${links[$host-$rtt]}/$release" "$dest" --ca "$ca" --seed "$inputs/seed/old"
    timed_runs
    settled "$traffic"
    first=$(($(lines "$traffic") + 1))
    peak_memory
    settled "$traffic"
    counted=$(bench_py row-traffic "$traffic" "$first" "$file_uri")
    cmp -s "$installed" "$(big a)" || { echo "hosting: $host $rtt $kind: the update did not install A's file" >&2; exit 1; }
    printf '%s s (%s–%s), %s KiB, %s\n' "$median" "$min" "$max" "$rss" "$(tr '\t' ' ' <<<"$counted")" >&2
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$host" "$rtt" "$kind" "$median" "$min" "$max" "$rss" "$counted" >>"$rows"
}
for host in single plain; do
    for rtt in "${round_trips[@]}"; do
        row "$host" "$rtt" block
        row "$host" "$rtt" whole
    done
done
rm -rf "$dest"
keep "$rows" rows.tsv
keep "$single_state/ranges.log" single-ranges.log
keep "$plain_state/ranges.log" plain-ranges.log

# ---- Launchers side by side
crowd=$scratch/crowd
declare -A crowd_pids=()
# crowd_start CASE NAME URL SEED: one launcher (velmor-bench update, one run, no warm-up) of
# the release at URL on an installation of its own, $crowd/CASE/NAME, made from SEED.
crowd_start() {
    local case=$1 name=$2 url=$3 seed=$4 folder=$crowd/$1/$2
    mkdir -p "$folder"
    timeout "$limit_seconds" "$bench" update "$url" "$folder/installation" --ca "$ca" --seed "$seed" \
        --runs 1 --warmup 0 >"$folder/out" 2>"$folder/err" &
    crowd_pids[$case/$name]=$!
    background_pids+=($!)
}
# crowd_wait CASE NAME: waits for that launcher and adds its line to $crowd/CASE/runs.tsv
# (NAME, exit status, seconds or "-", installation).
crowd_wait() {
    local case=$1 name=$2 folder=$crowd/$1/$2 status=0 seconds
    wait "${crowd_pids[$case/$name]}" || status=$?
    seconds=$(sed -n 's/^result .*median_s=\([^ ]*\).*/\1/p' "$folder/out")
    printf '%s\t%s\t%s\t%s\n' "$name" "$status" "${seconds:--}" "$folder/installation" >>"$crowd/$case/runs.tsv"
}
crowd_running() { kill -0 "${crowd_pids[$1/$2]}" 2>/dev/null; }
# verdict CASE NAME=TREE...: every run of CASE judged (bench/hosting.py); the summary in words.
verdict() {
    local case=$1
    shift
    bench_py crowd-verdict "$crowd/$case/runs.tsv" "$crowd/$case/verdict.json" "$@" | tee "$crowd/$case/verdict.txt" >&2
}
# publish_side N FOLDER: the side tree N published into FOLDER, over what is there, the
# publisher's wall time (/usr/bin/time) written to $scratch/publish-N.seconds. publish_seconds N
# prints it.
publish_side() {
    timeout "$limit_seconds" /usr/bin/time -f %e -o "$scratch/publish-$1.seconds" \
        "$publish" --client "$(side "$1")" --version "hosting-side-$1" --out "$2" >"$scratch/publish-$1.log" 2>&1
}
publish_seconds() { tail -n1 "$scratch/publish-$1.seconds"; }

# ---- edge-warm: one launcher warms the edge with A, then 10 side by side
say "Edge warmed by one launcher, then $warm_runs side by side"
origin_log=$a_state/http-traffic.log
edge_a_log=${edge_states[0]}/traffic.log
mkdir -p "$crowd/edge-warm" "$crowd/edge-warmer"
: >"$crowd/edge-warm/runs.tsv"
: >"$crowd/edge-warmer/runs.tsv"
origin_first=$(($(lines "$origin_log") + 1))
crowd_start edge-warmer warmer "$edge_a" "$inputs/seed/old"
crowd_wait edge-warmer warmer
# The edge fetches the whole object for the first range asked of it: wait until the origin
# logged that answer, then until its log is quiet.
for _ in $(seq 1 600); do
    tail -n +"$origin_first" "$origin_log" | awk -v uri="$a_uri" '$2 == uri && $3 == 200 {found = 1} END {exit !found}' && break
    sleep 0.1
done
settled "$origin_log"
warmer_kinds=$(bench_py traffic-kinds "$origin_log" "$origin_first" "$crowd/edge-warmer/origin.json")
echo "warming run: $(cut -f2,3 "$crowd/edge-warmer/runs.tsv" | tr '\t' ' '); origin: $warmer_kinds" >&2
origin_first=$(($(lines "$origin_log") + 1))
edge_first=$(($(lines "$edge_a_log") + 1))
for n in $(seq 1 "$warm_runs"); do crowd_start edge-warm "run-$n" "$edge_a" "$inputs/seed/old"; done
for n in $(seq 1 "$warm_runs"); do crowd_wait edge-warm "run-$n"; done
settled "$origin_log"
settled "$edge_a_log"
verdict edge-warm A="$inputs/seed/a" old="$inputs/seed/old"
warmer_seconds=$(cut -f3 "$crowd/edge-warmer/runs.tsv")
warmer_status=$(cut -f2 "$crowd/edge-warmer/runs.tsv")
warm_origin=$(bench_py traffic-kinds "$origin_log" "$origin_first" "$crowd/edge-warm/origin.json")
warm_edge=$(bench_py traffic-kinds "$edge_a_log" "$edge_first" "$crowd/edge-warm/edge.json")
echo "origin during the $warm_runs: $warm_origin" >&2
echo "edge during the $warm_runs: $warm_edge" >&2
rm -rf "$crowd/edge-warm"/run-* "$crowd/edge-warmer"/warmer
keep "$origin_log" edge-warm-origin-traffic.log
keep "$a_state/ranges.log" edge-warm-origin-ranges.log
keep "$edge_a_log" edge-warm-edge-traffic.log
keep "${edge_states[0]}/ranges.log" edge-warm-edge-ranges.log
keep "$crowd/edge-warm/verdict.txt" edge-warm-verdict.txt

# ---- publish: 20 launchers behind the server's link, the third tree published meanwhile
say "Publication over a release while $crowd_runs launchers update"
live_log=$live_state/traffic.log
publish_side 2 "$scratch/live"
mkdir -p "$crowd/publish"
: >"$crowd/publish/runs.tsv"
live_first=$(($(lines "$live_log") + 1))
piece_fetched() {
    tail -n +"$live_first" "$live_log" | grep -Eq '^GET /client/(objects|blocks|files/bin)/'
}
# under_way: "S started, E ended".
under_way() {
    local n ended=0
    for ((n = 1; n <= started; n++)); do crowd_running publish "run-$n" || ended=$((ended + 1)); done
    echo "$started started, $ended ended"
}
started=0 publisher_pid="" publish_began="" publish_ended="" rounds=0
while [ "$started" -lt "$crowd_runs" ] || [ -z "$publish_ended" ]; do
    rounds=$((rounds + 1))
    if [ "$rounds" -gt 2400 ]; then
        echo "hosting: no publication after 2400 rounds: no run fetched a piece of the second release?" >&2
        exit 1
    fi
    if [ "$started" -lt "$crowd_runs" ]; then
        started=$((started + 1))
        crowd_start publish "run-$started" "$live_url" "$(side 1)"
    fi
    if [ -z "$publisher_pid" ] && piece_fetched; then
        publish_began=$(under_way)
        publish_side 3 "$scratch/live" &
        publisher_pid=$!
        background_pids+=($!)
    fi
    if [ -n "$publisher_pid" ] && [ -z "$publish_ended" ] && ! kill -0 "$publisher_pid" 2>/dev/null; then
        wait "$publisher_pid" || { echo "hosting: the publication failed: $(cat "$scratch/publish-3.log")" >&2; exit 1; }
        publish_ended=$(under_way)
    fi
    sleep "$publish_stagger_s"
done
for n in $(seq 1 "$crowd_runs"); do crowd_wait publish "run-$n"; done
live_publish_s=$(publish_seconds 3)
settled "$live_log"
verdict publish second="$(side 2)" third="$(side 3)" first="$(side 1)"
live_kinds=$(bench_py traffic-kinds "$live_log" "$live_first" "$crowd/publish/live.json")
echo "publication: $live_publish_s s; when it began: $publish_began; when it ended: $publish_ended" >&2
echo "the server: $live_kinds" >&2
rm -rf "$crowd/publish"/run-*
keep "$live_state/ranges.log" publish-ranges.log
keep "$crowd/publish/verdict.txt" publish-verdict.txt
keep "$crowd/publish/runs.tsv" publish-runs.tsv

# ---- edge-publish: the edge warmed with the second tree, the third published, 20 updates in
# the 3 minutes after
say "Publication behind the warm edge, then $crowd_runs updates over $spread_s s"
side_origin_log=$origin_state/http-traffic.log
edge_side_log=${edge_states[1]}/traffic.log
publish_side 2 "$scratch/edge-www"
mkdir -p "$crowd/edge-side-warmer" "$crowd/edge-publish"
: >"$crowd/edge-side-warmer/runs.tsv"
: >"$crowd/edge-publish/runs.tsv"
crowd_start edge-side-warmer warmer "$edge_side" "$(side 1)"
crowd_wait edge-side-warmer warmer
side_warmer_status=$(cut -f2 "$crowd/edge-side-warmer/runs.tsv")
settled "$side_origin_log"
publish_side 3 "$scratch/edge-www"
edge_publish_s=$(publish_seconds 3)
published_at=$(date +%s.%N)
side_origin_first=$(($(lines "$side_origin_log") + 1))
edge_side_first=$(($(lines "$edge_side_log") + 1))
for n in $(seq 1 "$crowd_runs"); do
    # Run n starts (n - 1) × spread ÷ runs seconds after the publication ended.
    at=$(awk -v p="$published_at" -v n="$n" -v s="$spread_s" -v r="$crowd_runs" 'BEGIN {printf "%.3f", p + (n - 1) * s / r}')
    wait_s=$(awk -v at="$at" -v now="$(date +%s.%N)" 'BEGIN {w = at - now; printf "%.3f", (w > 0 ? w : 0)}')
    sleep "$wait_s"
    crowd_start edge-publish "run-$n" "$edge_side" "$(side 2)"
done
last_started_s=$(awk -v p="$published_at" -v now="$(date +%s.%N)" 'BEGIN {printf "%.1f", now - p}')
for n in $(seq 1 "$crowd_runs"); do crowd_wait edge-publish "run-$n"; done
settled "$side_origin_log"
settled "$edge_side_log"
verdict edge-publish third="$(side 3)" second="$(side 2)"
side_origin=$(bench_py traffic-kinds "$side_origin_log" "$side_origin_first" "$crowd/edge-publish/origin.json")
side_edge=$(bench_py traffic-kinds "$edge_side_log" "$edge_side_first" "$crowd/edge-publish/edge.json")
echo "the last run started $last_started_s s after the publication; origin: $side_origin" >&2
echo "edge: $side_edge" >&2
rm -rf "$crowd/edge-publish"/run-* "$crowd/edge-side-warmer"/warmer
keep "$side_origin_log" edge-publish-origin-traffic.log
keep "$edge_side_log" edge-publish-edge-traffic.log
keep "${edge_states[1]}/ranges.log" edge-publish-edge-ranges.log
keep "$crowd/edge-publish/verdict.txt" edge-publish-verdict.txt
keep "$crowd/edge-publish/runs.tsv" edge-publish-runs.tsv
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- The record
figure() { bench_py crowd-figure "$crowd/$1/verdict.json" "$2"; }
kinds() { bench_py kinds-figure "$crowd/$1" "$2" "$3"; }
table=$(bench_py hosting-rows-table "$rows" "$a_bytes")
cases=$scratch/cases.tsv
printf '%s\t%s\t%s\n' \
    "publish: $crowd_runs over one 100 Mbit/s link, the third published meanwhile" "$crowd/publish/verdict.json" "$crowd/publish/live.json" \
    "edge-publish: $crowd_runs through the warm edge in the $spread_s s after a publish" "$crowd/edge-publish/verdict.json" "$crowd/edge-publish/origin.json" \
    "edge-warm: $warm_runs through the edge one launcher warmed" "$crowd/edge-warm/verdict.json" "$crowd/edge-warm/origin.json" \
    >"$cases"
crowd_table=$(bench_py crowd-table "$cases")
goals=$(
    bench_py count-goal "Publish over a release while $crowd_runs launchers update: failed runs" "$(figure publish failed)"
    bench_py count-goal "Publish over a release while $crowd_runs launchers update: installations with mixed files" "$(figure publish mixed)"
    bench_py count-goal "$crowd_runs updates through a warm edge in the $spread_s s after a publish: failed runs" "$(figure edge-publish failed)"
    bench_py hosting-rows-goals "$rows" "$a_bytes" "$recorded_sent" "$recorded_block_s" "$recorded_whole_s"
    bench_py count-goal "$warm_runs launchers through an edge one launcher warmed: bytes the origin sent for objects" "$(kinds edge-warm/origin.json objects sent)"
    bench_py count-goal "$warm_runs launchers through an edge one launcher warmed: bytes the origin sent at paths" "$(kinds edge-warm/origin.json paths sent)"
    bench_py count-goal "$warm_runs launchers through an edge one launcher warmed: failed runs" "$(figure edge-warm failed)"
)

describe_machine "$data"
mib() { echo $(($1 / 1048576)); }
thousands() { python3 -c 'import sys; print("{:,}".format(int(sys.argv[1])))' "$1"; }
section=$scratch/section.md
cat >"$section" <<DOC
## Hosting

Written by \`bench/hosting.sh\` (\`bench/run.sh\` keeps this section as it is). Recorded
$(date -u +%Y-%m-%dT%H:%MZ) at commit $(git -C "$root" rev-parse --short HEAD); the 100 Mbit/s rows are the median of $runs timed runs
after one warm-up, with the range; each case side by side ran once.

$(machine_rows)
| libcurl / OpenSSL | $(curl --version | sed -n 1p | cut -d' ' -f1-4) / $(openssl version) |
| nginx | $(nginx -v 2>&1 | sed 's/^nginx version: //') |
| Varnish | $(varnishd -V 2>&1 | sed -n 1p | sed 's/^varnishd (\(.*\) revision.*/\1/'), Debian's builtin rules, storage $edge_storage |

A launcher here is one \`velmor-bench update\` process: the core update the launcher runs
(\`update_client_files\`), without a window, on an installation of its own, over HTTPS
(HTTP/1.1) with the throw-away authority. Releases are published by \`velmor-publish\`, every
piece also as its object (\`client/objects/<SHA-256>\`, the manifest's \`"objects": "sha256"\`),
and served by \`scripts/serve-release.sh\` (nginx) on 127.0.0.1; the edge is
\`scripts/serve-edge.sh\` (Varnish with Debian's rules behind an nginx TLS front, in front of the
origin's plain HTTP port), its storage \`EDGE_STORAGE=$edge_storage\`.

### 100 Mbit/s, 1 % of a $(mib "$a_bytes") MiB file changed

Inputs: those of "Block-level updates", byte for byte (the same generator and keys): an old
file of $(mib "$a_bytes") MiB of random bytes and A, the same with $changed_a of its 4 KiB blocks (1 %) replaced at
fixed pseudo-random places, each a release of \`bin/vxc.bin\` and \`bin/data/big.dat\`, now
with its objects; every update starts from an installation of the old release (copied in
before each run, untimed). Block index: A's release; whole file: the same
release with its manifest's \`block_indices\` removed. The link is
\`tests/support/tcp_forwarder.py --rate $rate\` (100 Mbit/s each way, one link shared by all of
the launcher's connections, so sixteen connections in flight do not get sixteen links) with
\`--rtt-ms\` 0 or 80, in front of nginx's HTTPS port; nginx itself has no rate limit. nginx
with \`max_ranges 1\` answers several ranges with the whole file (200), as S3 does; plain nginx
answers them in one multipart body.

$table

- Bytes: the server's own count (its \`traffic.log\`: \`\$body_bytes_sent\`, and \`\$bytes_sent\`
  with status lines and headers) over one more run of each row, the one under
  \`/usr/bin/time -v\`. On the host without several ranges that includes the 200 to the first
  request of several ranges, which the launcher drops unread with its connection ("Of which a
  200 dropped"): what nginx had handed to its socket by then (the forwarder reads it at the
  link's rate; the kernel's socket buffers between nginx and the forwarder hold the rest).
- The record's row compared with plain nginx: A's block update in "Block-level updates"
  ($(thousands "$recorded_sent") bytes sent, $recorded_block_s s against the whole-file update's $recorded_whole_s s), measured with
  nginx's \`limit_rate\` per response and no round trip, its manifest without the objects
  member; here one link paces every response, ranges included.
- Requests (answers): every request the row made, by status: the manifest, the index, the
  ranges (and the whole file).

### Launchers side by side

Each case ran once. The trees of "publish" and "edge-publish": a first one of \`bin/vxc.bin\`,
a config file, \`bin/data/world.dat\` ($side_mib MiB of random bytes) and $parts parts of $part_kib KiB; the second and
the third each change 1 % more of \`world.dat\`'s blocks, the config file and every part.

- publish: $crowd_runs launchers update installations of the first tree to the second, started
  $publish_stagger_s s apart behind one link of 100 Mbit/s (the forwarder, round trip 0) in front of nginx,
  as a server's uplink shared by all of them. Once nginx had logged the first piece of the
  second release, \`velmor-publish\` published the third into the same folder, over the
  second ($live_publish_s s). When it began: $publish_began; when its manifest was in place:
  $publish_ended.
- edge-publish: the edge in front of an origin holding the second tree, warmed by one launcher
  updating the first tree to it through the edge (exit status $side_warmer_status); then the third
  was published at the origin ($edge_publish_s s), and $crowd_runs launchers updated installations of
  the second through the edge, one started every $(awk -v s="$spread_s" -v r="$crowd_runs" 'BEGIN {printf "%g", s / r}') s from the end of the publication
  (the last one $last_started_s s after it). What the edge answered them: $side_edge.
- edge-warm: one launcher updates the old release to A ($(mib "$a_bytes") MiB, 1 % changed) through the
  edge (exit status $warmer_status, $warmer_seconds s), for which the origin sent: $warmer_kinds.
  Then $warm_runs launchers do the same side by side. What the edge answered them: $warm_edge.
- Every run is judged: its exit status, and its installation, which must hold one release's
  tree exactly (its paths and nothing more, each file byte for byte; the run's lock file
  aside). Failed: an exit status other than 0, or a tree that is no release's; mixed: a tree
  holding files of two releases, or a file of none. Installed: how many trees are each
  release's. Origin sent: what the origin's log counted for the case's runs (the edge cases: the
  plain HTTP server the edge fetches from; "publish": the one server), by kind: the manifest,
  objects (files, package and indices by their SHA-256), paths (\`client/files\`,
  \`client/blocks\`) and other records under \`client/\` (signature, launcher record).

$crowd_table

| Goal | Measured | Goal | |
|---|---:|---:|---|
$goals
DOC

# The notes written by hand at the end of the section stay (their heading: hosting.py's NOTES).
notes=$(bench_py hosting-notes "$out" 2>/dev/null || true)
[ -z "$notes" ] || printf '\n%s\n' "$notes" >>"$section"
mkdir -p "$(dirname "$out")"
bench_py put-hosting-section "$out" "$section"

say "Results"
printf '%s\n\n| Goal | Measured | Goal | |\n|---|---:|---:|---|\n%s\n' "$table" "$goals"
echo "hosting: written to $out" >&2
