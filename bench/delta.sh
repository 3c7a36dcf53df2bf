#!/usr/bin/env bash
# Measures the launcher's block-level update of a large file against its whole-file update and
# zsync in the same run, on this machine, over loopback only, and records the figures with the
# machine's description as the section "## Block-level updates" of docs/benchmarks.md (replaced
# when present; the rest of the record is kept as it is).
#
#   bench/delta.sh [--runs N] [--quick] [--out FILE]
#       --runs N    timed runs per row, after one untimed warm-up (default 3); the median counts
#       --quick     small inputs (32 MiB files, 128 MiB for the index and memory rows), 1 run,
#                   and the section goes to build-bench/benchmarks-delta-quick.md unless --out
#                   says otherwise
#       --out FILE  the record that gets the section (default docs/benchmarks.md)
#   bench/delta.sh --clean
#       Deletes build-bench/bench-data/delta-* (the generated inputs kept between runs).
#
# Builds velmor-bench and velmor-publish in build-bench/ (as bench/run.sh does), makes the inputs
# under build-bench/bench-data/delta-* (kept for the next run): an old file of random bytes, A
# (1 % of its 4 KiB blocks changed at fixed pseudo-random places) and B (64 KiB of new bytes
# inserted at its start), each published by velmor-publish as a release of bin/vxc.bin and
# bin/data/big.dat, with zsyncmake's control file beside each new file. nginx
# (scripts/serve-release.sh) serves them on 127.0.0.1 at 100 Mbit/s per response, over HTTPS for
# the launcher and plain HTTP for zsync, and the rows are:
#   A, B     our update of the old release to the new one with its block index; the same with
#            the manifest's "block_indices" removed (today's whole-file update); zsync -i OLD
#   index    the publisher's per-file work (SHA-256 and block index) on a 1 GiB file vs sha256sum
#   memory   our block update of that 1 GiB file (1 % changed) vs the same command with the
#            release already current, for the peak memory the reuse adds
# Bytes are the server's own count (nginx's traffic log) over one run of each row. nginx and the
# scratch outputs are removed when the script ends, however it ends.
# What this script shares with bench/run.sh (options, build, clean-up, the timing of a row) is in
# bench/common.sh; its Python (changed blocks, the whole-file manifest, the table, the goals, the
# section put into the record) in the modules that bench/commands.py runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
limit_seconds=1800
# 100 Mbit/s in nginx's limit_rate form: bytes a second.
rate=12500000

clean_inputs() { rm -rf "$data"/delta-*; echo "delta: removed $data/delta-*"; }
bench_options 2,14 3 1 "$@"

if [ "$quick" = 1 ]; then
    size_mib=32 large_mib=128
    out=${out:-$build/benchmarks-delta-quick.md}
else
    size_mib=256 large_mib=1024
    out=${out:-$root/docs/benchmarks.md}
fi
block=4096
inserted=65536

inputs=$data/delta-1-${size_mib}-${large_mib}
scratch=$data/delta-scratch
nginx_state=$data/delta-nginx
bench_start "$scratch" "$nginx_state"

bench_build velmor-bench velmor-publish

# change_blocks FILE KEY: overwrites 1 % of FILE's 4 KiB blocks (rounded down), at places drawn
# from SHA-256 of KEY and a counter, with new random bytes keyed by KEY.
change_blocks() {
    local file=$1 key=$2 count
    count=$(( $(stat -c %s "$file") / block / 100 ))
    random_bytes "$key-bytes" $((count * block)) | bench_py change-blocks "$file" "$key" "$count" "$block"
}

# publish_release NAME VERSION DATA: a release of bin/vxc.bin and DATA as bin/data/big.dat under
# www/NAME, and the folder the benchmark copies into an installation of it (seed/NAME).
publish_release() {
    local name=$1 version=$2 file=$3 client=$inputs/client-$1
    rm -rf "$client"
    mkdir -p "$client/bin/data"
    printf '#!/bin/sh\necho "VelmorOT benchmark client"\n' >"$client/bin/vxc.bin"
    chmod 0755 "$client/bin/vxc.bin"
    ln "$file" "$client/bin/data/big.dat"
    "$publish" --client "$client" --version "$version" --out "$inputs/www/$name" >/dev/null
    rm -rf "$client"
    # Only first installations fetch the package: none here, and it is as large as the release.
    rm "$inputs/www/$name/client/files/VelmorOT-Client.zip"
    mkdir -p "$inputs/seed/$name"
    cp -al "$inputs/www/$name/client/files/bin" "$inputs/seed/$name/bin"
}

# whole_file NAME: NAME's release as today's launcher sees it, its manifest without the
# "block_indices" member; its files are links to NAME's.
whole_file() {
    cp -al "$inputs/www/$1" "$inputs/www/$1-whole"
    bench_py drop-block-indices "$inputs/www/$1-whole/client/manifest.json"
}

# zsync_control NAME: zsyncmake's control file beside NAME's big.dat, blocks of 4 KiB as ours,
# naming the file by its URL relative to the control file's (the served file's own URL).
zsync_control() {
    local file=$inputs/www/$1/client/files/bin/data/big.dat
    zsyncmake -b "$block" -u big.dat -o "$file.zsync" "$file" >/dev/null
}

bench_certs
if [ ! -e "$inputs/done" ]; then
    say "Inputs ($size_mib MiB file, A and B; $large_mib MiB file and its next version)"
    rm -rf "$data"/delta-*
    mkdir -p "$inputs/raw"
    raw=$inputs/raw
    random_bytes delta-old $((size_mib * 1024 * 1024)) >"$raw/old.dat"
    cp "$raw/old.dat" "$raw/a.dat"
    changed_a=$(change_blocks "$raw/a.dat" delta-a)
    { random_bytes delta-b-inserted "$inserted"; cat "$raw/old.dat"; } >"$raw/b.dat"
    random_bytes delta-large-old $((large_mib * 1024 * 1024)) >"$raw/large-old.dat"
    cp "$raw/large-old.dat" "$raw/large-new.dat"
    changed_large=$(change_blocks "$raw/large-new.dat" delta-large)
    publish_release old delta-1 "$raw/old.dat"
    publish_release a delta-2a "$raw/a.dat"
    publish_release b delta-2b "$raw/b.dat"
    publish_release large-old delta-1 "$raw/large-old.dat"
    publish_release large-new delta-2 "$raw/large-new.dat"
    rm -rf "$raw"
    whole_file a
    whole_file b
    zsync_control a
    zsync_control b
    printf '%s %s\n' "$changed_a" "$changed_large" >"$inputs/changed"
    touch "$inputs/done"
fi
read -r changed_a changed_large <"$inputs/changed"
big() { echo "$inputs/www/$1/client/files/bin/data/big.dat"; }
old_file=$(big old)
a_bytes=$(stat -c %s "$(big a)")
b_bytes=$(stat -c %s "$(big b)")
large_bytes=$(stat -c %s "$(big large-new)")
index_bytes=$(stat -c %s "$inputs/www/a/client/blocks/bin/data/big.dat.vxblocks")
zsync_bytes=$(stat -c %s "$(big a).zsync")

say "nginx on 127.0.0.1, $rate bytes/s per response"
rm -rf "$scratch" "$nginx_state"
mkdir -p "$scratch/tmp"
# velmor-bench block-index writes its indices under the temporary folder: on the same disk.
export TMPDIR=$scratch/tmp
base_url=$(LIMIT_RATE=$rate LIMIT_PLAIN_HTTP=1 \
    "$root/scripts/serve-release.sh" start "$nginx_state" "$inputs/www" "$certs")
http_url=http://127.0.0.1:$(cat "$nginx_state/http_port")
echo "$base_url $http_url" >&2
traffic=$nginx_state/traffic.log
ca=$certs/ca.pem

results=$scratch/results.tsv
: >"$results"
log=$scratch/bench.log

# The requests, body bytes and bytes sent in all that nginx logged from line FIRST on, once the
# log has stopped growing (nginx logs a request just after its last byte left).
traffic_since() {
    local first=$1 lines=-1
    while [ "$lines" != "$(wc -l <"$traffic")" ]; do
        lines=$(wc -l <"$traffic")
        sleep 0.5
    done
    tail -n +"$first" "$traffic" | awk '{n++; body += $4; sent += $5} END {printf "%d\t%d\t%d\n", n, body, sent}'
}

# row CASE PROGRAM OUTPUT EXPECTED [--remove PATH | --mkdir DIR]... COMMAND...
#   COMMAND is velmor-bench with one of its own operations (it prepares its runs itself), or a
#   public tool, run through "velmor-bench exec" with the preparation before each run. Records
#   the median, minimum and maximum of the timed runs, then runs once more under /usr/bin/time -v
#   for the peak memory and the server's count of that run's bytes, and checks that OUTPUT then
#   holds EXPECTED's bytes ("" for no check).
row() {
    local case=$1 program=$2 output=$3 expected=$4 first counted
    shift 4
    printf '%-12s %-44s ' "$case" "$program" >&2
    # The timing of bench/common.sh, with the server's log counted from the peak memory's run on.
    set_measured "$@"
    timed_runs
    prepare_once
    first=$(($(wc -l <"$traffic") + 1))
    peak_memory
    counted=$(traffic_since "$first")
    if [ -n "$expected" ] && ! cmp -s "$output" "$expected"; then
        echo "delta: $case: $program did not produce the expected file" >&2
        exit 1
    fi
    printf '%s s (%s–%s), %s KiB, %s\n' "$median" "$min" "$max" "$rss" "$(tr '\t' ' ' <<<"$counted")" >&2
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$case" "$program" "$median" "$min" "$max" "$rss" "$counted" >>"$results"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say "Measurements: $runs timed runs each after one warm-up, median"

dest=$scratch/installation
installed=$dest/bin/data/big.dat
zsync_out=$scratch/zsync
for new in a b; do
    row "$new-block" "velmor_core update, block index" "$installed" "$(big $new)" \
        "$bench" update "$base_url/$new" "$dest" --ca "$ca" --seed "$inputs/seed/old"
    row "$new-whole" "velmor_core update, whole file (no index)" "$installed" "$(big $new)" \
        "$bench" update "$base_url/$new-whole" "$dest" --ca "$ca" --seed "$inputs/seed/old"
    row "$new-zsync" "zsync -i OLD (plain HTTP)" "$zsync_out/big.dat" "$(big $new)" \
        --remove "$zsync_out" --mkdir "$zsync_out" \
        zsync -q -i "$old_file" -o "$zsync_out/big.dat" "$http_url/$new/client/files/bin/data/big.dat.zsync"
done
row index "velmor-bench block-index (SHA-256 + index)" "" "" "$bench" block-index "$(big large-new)"
row index "sha256sum" "" "" sha256sum "$(big large-new)"
row index "openssl dgst -sha256" "" "" openssl dgst -sha256 "$(big large-new)"
row memory "velmor_core update, block index" "$installed" "$(big large-new)" \
    "$bench" update "$base_url/large-new" "$dest" --ca "$ca" --seed "$inputs/seed/large-old"
row memory "velmor_core update, already current" "$installed" "$(big large-new)" \
    "$bench" update "$base_url/large-new" "$dest" --ca "$ca" --seed "$inputs/seed/large-new"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

table=$(bench_py delta-table "$results" "$a_bytes" "$b_bytes")
goals=$(bench_py delta-goals "$results" "$a_bytes" "$b_bytes")

describe_machine "$data"
mib() { echo $(($1 / 1048576)); }
large_label="$(mib "$large_bytes") MiB"
section=$scratch/section.md
cat >"$section" <<DOC
## Block-level updates

Written by \`bench/delta.sh\` (\`bench/run.sh\` keeps this section as it is). Recorded
$(date -u +%Y-%m-%dT%H:%MZ) at commit $(git -C "$root" rev-parse --short HEAD); median of $runs timed runs after one
warm-up, with the range.

$(machine_rows)
| libcurl / OpenSSL | $(curl --version | sed -n 1p | cut -d' ' -f1-4) / $(openssl version) |
| nginx | $(nginx -v 2>&1 | sed 's/^nginx version: //') |
| zsync | $(zsync -V 2>&1 | sed -n 1p | cut -d' ' -f1-2) |

Inputs: an old file of $(mib "$(stat -c %s "$old_file")") MiB of random bytes (AES-CTR output); A, the same with
$changed_a of its 4 KiB blocks (1 %) replaced by new random bytes at fixed pseudo-random places; B,
the old file with $((inserted / 1024)) KiB of new random bytes inserted at its start. Each is published by
\`velmor-publish\` as a release of \`bin/vxc.bin\` and \`bin/data/big.dat\`; the block index of A is
$index_bytes bytes, zsyncmake's control file for it (\`-b $block\`) $zsync_bytes bytes. Each update starts from
an installation of the old release (copied in before each run, untimed). The index row reads a
$large_label file; the memory rows update a $large_label file ($changed_large blocks, 1 %, changed).

$table

- Block index: our update with the manifest's \`block_indices\` (index fetched, the old copy
  searched for every block, each run of missing blocks fetched with one \`Range\` request on one
  connection, the result checked for size and SHA-256). Whole file: the same release with that
  member removed from the manifest (today's launchers). Both over HTTPS (HTTP/1.1); our update
  also examines the installation first, writes the new file under a temporary name, \`fsync\`s
  it, reads it back to check it and renames it into place. zsync 0.6.2 speaks plain HTTP only:
  \`zsync -q -i OLD -o OUT URL-of-the-control-file\`, writing a scratch file without \`fsync\`.
- Bytes: nginx's own count for one more run of each row (its traffic log): body bytes
  (\`\$body_bytes_sent\`) and bytes sent in all (\`\$bytes_sent\`: status lines and headers
  included). For ours that is the manifest, the block index and the ranges (the whole file for
  the whole-file row); for zsync the control file and its ranges (multi-range requests answered
  as multipart bodies, whose part headers count as body). TLS records and the handshake are not
  counted (nginx counts the bytes it hands to TLS), nor are the requests the clients send.
- Rate: nginx's \`limit_rate $rate\` (100 Mbit/s) on both servers. nginx applies it to each
  response and lets one second's worth (12.5 MB) go out before it slows, so responses shorter
  than that (the index, the control file, every range, each of zsync's multi-range answers) go
  at loopback speed: only the whole-file rows are paced.
- index: \`velmor-bench block-index\` reads the file in 128 KiB pieces into a whole-file SHA-256
  and \`update::BlockIndexWriter\`, and writes the index durably, as \`velmor-publish\` does for
  each file apart from its copy; one thread, as the publisher. sha256sum (the goal's peer) and
  \`openssl dgst -sha256\` read the same file. All from the page cache.
- memory: peak RSS (\`/usr/bin/time -v\`, the whole \`velmor-bench\` process) of the block update
  of the $large_label file, and of the same command when the installation already holds the
  release (it then only examines the file). Their difference is what reusing the old copy costs.

| Goal | Measured | Goal | |
|---|---:|---:|---|
$goals
DOC

mkdir -p "$(dirname "$out")"
bench_py put-blocks-section "$out" "$section"

say "Results"
printf '%s\n\n| Goal | Measured | Goal | |\n|---|---:|---:|---|\n%s\n' "$table" "$goals"
echo "delta: written to $out" >&2
