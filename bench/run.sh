#!/usr/bin/env bash
# Measures the launcher's own operations against public tools in the same run, on this machine,
# over loopback only, and records the table with the machine's description in docs/benchmarks.md.
#
#   bench/run.sh [--runs N] [--quick] [--out FILE]
#       --runs N    timed runs per row, after one untimed warm-up (default 5); the median counts
#       --quick     small inputs (64 MiB file, 40 files / 32 MiB release), 3 runs, and the table
#                   goes to build-bench/benchmarks-quick.md unless --out says otherwise
#       --out FILE  where the table goes (default docs/benchmarks.md)
#   bench/run.sh --clean
#       Deletes build-bench/bench-data (the generated inputs kept between runs).
#
# Builds velmor-bench and velmor-publish in build-bench/ (VELMOR_BUILD_BENCH=ON, the build
# script's RelWithDebInfo), makes the inputs under build-bench/bench-data/ (kept for the next
# run), serves them with nginx on 127.0.0.1 (scripts/serve-release.sh) and times:
#   verify    update::verify_local_file    vs openssl dgst -sha256, sha256sum
#   extract   install::extract_zip         vs bsdtar -xf, unzip (when installed)
#   download  download client, to a file   vs curl -o
#   update    update::update_client_files  vs one curl for every file of the release
#   examine   the update's examination     vs openssl dgst -sha256 over the same files
#   update-512k  update of 200 × 512 KiB   vs curl -K, openssl dgst and sync over them
#   bootstrap install::install_bootstrap   vs curl, openssl, bsdtar, sync, openssl in sequence
#   click-*   the click path: the real launcher window under Xvfb, a real click on the desktop
#             button, time to the client's start (bench/click_path.py), for a first installation
#             of the large release, its examination when current, and an update to a second
#             release that changes 200 of its files; vs the same work by the tools above
#   start-up  velmor-launcher under Xvfb     vs the engine floor (bench/engine_floor.cpp: WebKitGTK
#             alone with the same page, scheme and settings) and chromium --app on the same page
#             (bench/startup.py): exec to the first request, and the process tree's PSS
# and checks the ratios against the goals (end of the record).
# Peak memory of one run of each comes from /usr/bin/time -v. nginx and the scratch outputs are
# removed when the script ends, however it ends; every measurement has a time limit.
# What this script shares with bench/delta.sh (options, build, clean-up, the timing of a row) is
# in bench/common.sh; its Python (release figures, curl configs, tables, goals, the record's
# sections) in the modules that bench/commands.py runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
limit_seconds=900

clean_inputs() { rm -rf "$data"; echo "bench: removed $data"; }
bench_options 2,13 5 3 "$@"

if [ "$quick" = 1 ]; then
    big_mib=64 files=40 release_mib=32 large_files=200 small_files=40
    out=${out:-$build/benchmarks-quick.md}
else
    big_mib=512 files=200 release_mib=256 large_files=2000 small_files=200
    out=${out:-$root/docs/benchmarks.md}
fi

inputs=$data/inputs-2-${big_mib}-${files}-${release_mib}-${large_files}-${small_files}
scratch=$data/scratch
nginx_state=$data/nginx
click_nginx_state=$data/nginx-click
bench_start "$scratch" "$nginx_state" "$click_nginx_state"

bench_build velmor-bench velmor-publish velmor-launcher velmor-engine-floor velmor-launcher-bench

# A client tree of $files files (bin/vxc.bin and data files of varied sizes, about
# $release_mib MiB): every other file random bytes, the others base64 text that deflate shrinks
# to about three quarters.
make_client() {
    local client=$1 total=$((release_mib * 1024 * 1024)) count=$((files - 1)) weights=0 i size name
    mkdir -p "$client/bin/data"
    printf '#!/bin/sh\necho "VelmorOT benchmark client"\n' >"$client/bin/vxc.bin"
    chmod 0755 "$client/bin/vxc.bin"
    for i in $(seq 1 "$count"); do weights=$((weights + 1 + (i * 37) % 16)); done
    for i in $(seq 1 "$count"); do
        size=$((total / weights * (1 + (i * 37) % 16)))
        name=$(printf 'bin/data/part-%03d.dat' "$i")
        if [ $((i % 2)) = 0 ]; then
            random_bytes "$name" "$size" >"$client/$name"
        else
            random_bytes "$name" $(((size + 3) / 4 * 3)) | base64 >"$client/$name"
            truncate -s "$size" "$client/$name"
        fi
    done
}

bench_certs
if [ ! -e "$inputs/done" ]; then
    say "Inputs ($big_mib MiB file; release of $files files, about $release_mib MiB)"
    rm -rf "$data"/inputs-*
    mkdir -p "$inputs/www"
    random_bytes big.bin $((big_mib * 1024 * 1024)) >"$inputs/www/big.bin"
    make_client "$inputs/client"
    "$publish" --client "$inputs/client" --version bench-1 --out "$inputs/www" >/dev/null
    # A launcher build announced beside the releases, so that the launcher's page shows itself
    # connected, as a player's does (its bytes are a stand-in: nothing downloads it).
    announcement=(--launcher "$root/bench/client.sh" --launcher-version 3.0.0
                  --launcher-url "https://127.0.0.1:$click_port/downloads/velmor-launcher")
    # Releases of files of 512 KiB of random bytes: a large one (examination, bootstrap) and a
    # small one (update), each under its own base path. Their client says when it started, for
    # the click path.
    for release in large:$large_files small:$small_files; do
        name=${release%%:*} count=${release#*:}
        mkdir -p "$inputs/$name/bin/data"
        cp "$root/bench/client.sh" "$inputs/$name/bin/vxc.bin"
        chmod 0755 "$inputs/$name/bin/vxc.bin"
        for i in $(seq 1 "$count"); do
            random_bytes "$name-$i" $((512 * 1024)) >"$inputs/$name/bin/data/$(printf 'f-%04d.dat' "$i")"
        done
        "$publish" --client "$inputs/$name" --version bench-1 --out "$inputs/www/$name" \
            "${announcement[@]}" >/dev/null
    done
    # The large release's next version: one file in ten changed, spread over the release.
    cp -al "$inputs/large" "$inputs/large-2"
    for i in $(seq 10 10 "$large_files"); do
        name=$inputs/large-2/bin/data/$(printf 'f-%04d.dat' "$i")
        rm "$name"
        random_bytes "large-2-$i" $((512 * 1024)) >"$name"
    done
    "$publish" --client "$inputs/large-2" --version bench-2 --out "$inputs/www/large-2" \
        "${announcement[@]}" >/dev/null
    touch "$inputs/done"
fi
big=$inputs/www/big.bin
zip=$inputs/www/client/files/VelmorOT-Client.zip
ca=$certs/ca.pem
big_bytes=$(stat -c %s "$big")
zip_bytes=$(stat -c %s "$zip")
big_hash=$(sha256sum "$big" | cut -c1-64)
figures=$(bench_py release-figures "$inputs/www")
read -r release_bytes release_files smallest largest <<<"$figures"

large_bytes=$(du -sb "$inputs/large/bin" | cut -f1)
small_bytes=$(du -sb "$inputs/small/bin" | cut -f1)
large_zip=$inputs/www/large/client/files/VelmorOT-Client.zip

say "nginx on 127.0.0.1"
rm -rf "$scratch" "$nginx_state"
mkdir -p "$scratch"
base_url=$("$root/scripts/serve-release.sh" start "$nginx_state" "$inputs/www" "$certs")
echo "$base_url" >&2
# The click path's server: the release the symbolic link points at (bench/click_path.py moves it).
served=$scratch/served
ln -s "$inputs/www/large" "$served"
HTTPS_PORT=$click_port "$root/scripts/serve-release.sh" start "$click_nginx_state" "$served" "$certs" 37 >&2

# One curl for a release, reusing its connection: the manifest, then every file (only those
# that differ from an earlier release's).
bench_py curl-config "$inputs/www" "$base_url" "$scratch/curl-release" >"$scratch/release.curl"
bench_py curl-config "$inputs/www/small" "$base_url/small" "$scratch/curl-small" >"$scratch/small.curl"
bench_py curl-config "$inputs/www/large-2" "$base_url/large-2" "$scratch/curl-changed" "$inputs/www/large" \
    >"$scratch/changed.curl"

results=$scratch/results.tsv
: >"$results"
log=$scratch/bench.log

# row OPERATION PROGRAM BYTES REMOVE MKDIR COMMAND...
#   COMMAND is velmor-bench with one of its own operations (it prepares its runs itself), or a
#   public tool, run through "velmor-bench exec" with REMOVE deleted and MKDIR made before each
#   run ("" for none). Records the median, minimum and maximum of the timed runs, then the peak
#   memory of one more run under /usr/bin/time -v (measure, bench/common.sh).
row() {
    local operation=$1 program=$2 bytes=$3 remove=$4 folder=$5
    shift 5
    local prepare=()
    [ -z "$remove" ] || prepare+=(--remove "$remove")
    [ -z "$folder" ] || prepare+=(--mkdir "$folder")
    printf '%-9s %-40s ' "$operation" "$program" >&2
    measure "${prepare[@]}" "$@"
    printf '%s s (%s–%s), %s KiB\n' "$median" "$min" "$max" "$rss" >&2
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$operation" "$program" "$bytes" "$median" "$min" "$max" "$rss" >>"$results"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say "Measurements: $runs timed runs each after one warm-up, median"

# The file is in the page cache for every reader (the warm-up reads it too).
row verify "velmor_core verify_local_file" "$big_bytes" "" "" "$bench" verify "$big" --hash "$big_hash"
row verify "openssl dgst -sha256" "$big_bytes" "" "" openssl dgst -sha256 "$big"
row verify "sha256sum" "$big_bytes" "" "" sha256sum "$big"

target=$scratch/extract
row extract "velmor_core extract_zip" "$release_bytes" "" "" "$bench" extract "$zip" "$target"
row extract "bsdtar -xf" "$release_bytes" "$target" "$target" bsdtar -xf "$zip" -C "$target"
row extract "bsdtar -xf, then sync every file" "$release_bytes" "$target" "$target" \
    sh -c 'bsdtar -xf "$0" -C "$1" && find "$1" -type f -exec sync {} +' "$zip" "$target"
if command -v unzip >/dev/null 2>&1; then
    row extract "unzip -q" "$release_bytes" "$target" "$target" unzip -q -o "$zip" -d "$target"
fi

file=$scratch/download.bin
url=$base_url/big.bin
row download "velmor_core download client" "$big_bytes" "" "" "$bench" download "$url" "$file" --ca "$ca" --hash "$big_hash"
row download "curl -o" "$big_bytes" "$file" "" curl -s -f --http1.1 --cacert "$ca" -o "$file" "$url"
row download "curl -o, then sync the file" "$big_bytes" "$file" "" \
    sh -c 'curl -s -f --http1.1 --cacert "$0" -o "$1" "$2" && sync "$1"' "$ca" "$file" "$url"

target=$scratch/update
row update "velmor_core update_client_files" "$release_bytes" "" "" "$bench" update "$base_url" "$target" --ca "$ca"
row update "curl -K (one connection, every file)" "$release_bytes" "$scratch/curl-release" "" \
    curl -s -f --http1.1 --cacert "$ca" --create-dirs -K "$scratch/release.curl"
row update "curl -K, then sync every file" "$release_bytes" "$scratch/curl-release" "" \
    sh -c 'curl -s -f --http1.1 --cacert "$0" --create-dirs -K "$1" && find "$2" -type f -exec sync {} +' \
    "$ca" "$scratch/release.curl" "$scratch/curl-release"

# Warm cache, as on a player's second press of the button.
row examine "velmor_core examination (every core)" "$large_bytes" "" "" \
    "$bench" examine "$inputs/www/large/client/manifest.json" "$inputs/large"
# The tools' examination of the large release: every file through one openssl process.
tools_examine=(sh -c 'cd "$0" && find bin -type f -print0 | xargs -0 openssl dgst -sha256' "$inputs/large")
row examine "openssl dgst -sha256 (one process)" "$large_bytes" "" "" "${tools_examine[@]}"

target=$scratch/update-small
row update-512k "velmor_core update_client_files" "$small_bytes" "" "" "$bench" update "$base_url/small" "$target" --ca "$ca"
row update-512k "curl -K, openssl dgst, sync" "$small_bytes" "$scratch/curl-small" "" \
    sh -c 'curl -s -f --http1.1 --cacert "$0" --create-dirs -K "$1" &&
           find "$2" -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null &&
           find "$2" -type f -exec sync {} +' "$ca" "$scratch/small.curl" "$scratch/curl-small"

target=$scratch/bootstrap
row bootstrap "velmor_core install_bootstrap" "$large_bytes" "" "" "$bench" bootstrap "$base_url/large" "$target" --ca "$ca"
# The tools' first installation of the large release into the folder its last argument names.
tools_bootstrap=(sh -c 'curl -s -f --http1.1 --cacert "$0" -o "$2/package.zip" "$1" &&
                        openssl dgst -sha256 "$2/package.zip" >/dev/null &&
                        bsdtar -xf "$2/package.zip" -C "$2" && rm "$2/package.zip" &&
                        find "$2" -type f -exec sync {} + &&
                        find "$2" -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null'
                 "$ca" "$base_url/large/client/files/VelmorOT-Client.zip")
row bootstrap "curl, openssl, bsdtar, sync, openssl" "$large_bytes" "$target" "$target" \
    "${tools_bootstrap[@]}" "$target"
idle_rss=$(peak_kib "$bench" exec --runs 1 --warmup 0 -- true)

say "The click path: the launcher's window, a click on the desktop button, the client's start (Xvfb)"
click=$scratch/click.json
timeout 3600 "$root/bench/click_path.py" --launcher "$build/bench/velmor-launcher-bench" \
    --served "$served" --first "$inputs/www/large" --second "$inputs/www/large-2" \
    --game-home "$scratch/click-home" --runs "$runs" --screenshot "$build/click-path" >"$click" 2>>"$log"
changed_bytes=$(bench_py click-changed-bytes "$click")
# click_row CASE OPERATION BYTES: the launcher's figures of one case, as a row of the table.
click_row() {
    bench_py click-row "$click" "$@" >>"$results"
    tail -n1 "$results" | awk -F'\t' '{printf "%-9s %-40s %s s (%s–%s)\n", $1, $2, $4, $5, $6}' >&2
}
target=$scratch/click-tools
click_row install click-install "$large_bytes"
row click-install "curl, openssl, bsdtar, sync, openssl" "$large_bytes" "$target" "$target" \
    "${tools_bootstrap[@]}" "$target"
click_row examine click-examine "$large_bytes"
row click-examine "openssl dgst -sha256 (one process)" "$large_bytes" "" "" "${tools_examine[@]}"
click_row update click-update "$changed_bytes"
row click-update "openssl every file, curl -K the changed, openssl, sync" "$changed_bytes" \
    "$scratch/curl-changed" "" \
    sh -c '(cd "$3" && find bin -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null) &&
           curl -s -f --http1.1 --cacert "$0" --create-dirs -K "$1" &&
           find "$2" -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null &&
           find "$2" -type f -exec sync {} +' \
    "$ca" "$scratch/changed.curl" "$scratch/curl-changed" "$inputs/large"

say "Start-up and the window's memory, against the engine floor and Chromium's app window (Xvfb)"
startup=$scratch/startup.json
timeout "$limit_seconds" "$root/bench/startup.py" --launcher "$build/velmor-launcher" \
    --floor "$build/bench/velmor-engine-floor" --page "$root/dist/index.html" --runs "$runs" \
    --screenshot "$build/startup" >"$startup" 2>>"$log"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The goals, each from two rows of this run (ours first).
goals=$(bench_py run-goals "$results" "$idle_rss" "$startup")
# The first row of each operation is the launcher's own; the others are compared with it.
table=$(bench_py run-table "$results")
ratios=$(bench_py run-ratios "$results")
settle=3
startup_table=$(bench_py startup-table "$startup")
download_rss=$(awk -F'\t' '$1 == "download" {printf "%.1f", $7 / 1024; exit}' "$results")

describe_machine "$data"
# ext4 without a journal keeps recently freed inodes out of use, which slows the creation of
# many files right after many were deleted (docs/architecture.md, Benchmarks).
device=$(basename "$(df "$data" | awk 'NR == 2 {print $1}')")
if ls /proc/fs/jbd2 2>/dev/null | grep -q "^$device-"; then
    filesystem="$filesystem, with a journal"
else
    filesystem="$filesystem, without a journal"
fi
unzip_version="not installed"
if command -v unzip >/dev/null 2>&1; then unzip_version=$(unzip -v | sed -n 1p | cut -d' ' -f1-2); fi

mkdir -p "$(dirname "$out")"
# The section written by hand from the profiles outlives the figures it explains until someone
# rewrites it: carried over from the record this one replaces.
notes=$(bench_py record-section "$out" notes)
# So is the section bench/delta.sh writes, up to the next one.
blocks=$(bench_py record-section "$out" blocks)
cat >"$out" <<DOC
# Benchmarks

The launcher's own code (\`velmor_core\`, through \`bench/velmor-bench\`) against public tools doing
the same work, measured in the same run on the same inputs by \`bench/run.sh\`. Regenerate with
\`bench/run.sh\` (a few minutes, inputs included; \`--quick\` for a short check). Numbers are from one machine at
one moment: compare the ratios, not the absolute times, with another machine.

Recorded $(date -u +%Y-%m-%dT%H:%MZ) at commit $(git -C "$root" rev-parse --short HEAD).

## Machine

This is a shared 2-core virtual machine: other builds may have run at the same time, so single
runs vary; the median of $runs timed runs is reported, with the range.

$(machine_rows)
| libcurl / curl | $(curl --version | sed -n 1p | cut -d' ' -f1-4) |
| OpenSSL | $(openssl version) |
| libarchive / bsdtar | $(bsdtar --version) |
| unzip | $unzip_version |
| coreutils | $(sha256sum --version | sed -n 1p) |
| nginx | $(nginx -v 2>&1 | sed 's/^nginx version: //') |

## Inputs

- verify, download: one file of $((big_bytes / 1048576)) MiB of random bytes (AES-CTR output).
- examine, bootstrap: a release of $large_files files of 512 KiB of random bytes ($((large_bytes / 1048576)) MiB), its
  package $(( $(stat -c %s "$large_zip") / 1048576)) MiB; update-512k: one of $small_files such files.
- click-install, click-examine: the same large release; click-update: its next version, in
  which one file in ten ($((changed_bytes / 524288)) files, $((changed_bytes / 1048576)) MiB) has new bytes.
- extract, update: a release made by \`velmor-publish\` from a client tree of $release_files files,
  $((release_bytes / 1048576)) MiB in all: a small \`bin/vxc.bin\` and data files of $smallest to $largest MiB, every
  other one random bytes, the others base64 text. Its package (deflate, made by the publisher) is
  $((zip_bytes / 1048576)) MiB.
- Downloads come from nginx (\`scripts/serve-release.sh\`) over HTTPS on 127.0.0.1, HTTP/1.1, with
  the throw-away authority of \`tests/support/make-certs.sh\`. No rate limit.

## Results

$table

MiB/s is the size of the data (the file, or the unpacked release) over the median time. The
download client's whole process peaked at $download_rss MiB while it fetched the $((big_bytes / 1048576)) MiB file: the body
goes to the file one chunk at a time and is never held in memory.

$ratios

## Goals

| Goal | Measured | Goal | |
|---|---:|---:|---|
$goals

The idle process (velmor-bench doing nothing) peaked at $((idle_rss / 1024)) MiB. What the
profiles showed where a goal is not met or close to its bound, and why the rest stays, is
written by hand at the end of this record ("Notes from the profiles"; \`bench/run.sh\` carries
that section over to the next record) and kept with the benchmarks' design in
docs/architecture.md (Benchmarks).

## Start-up and the window's memory

$startup_table

\`bench/startup.py\` runs the three programs under one Xvfb with no session bus and a fresh
profile each run, one untimed run of each first. Exec to the first request: from just before the
launcher's exec to the first connection its first command makes (\`https_proxy\` points at a
listener of the script, which refuses it, so the page shows its failure texts). The engine floor
(\`bench/engine_floor.cpp\`) is WebKitGTK alone: a window of the same size, the same page from
the same embedded scheme, the same web-view settings, and one script that makes one request to
the script's listener when the document is ready; its time runs from its exec to that request.
The launcher's figures divided by the floor's are what is left for the launcher to win. PSS: the sum of
\`Pss\` in \`/proc/PID/smaps_rollup\` over the process tree, $settle s after that request (Chromium:
$settle s after its renderer exists, plus 1 s). Chromium shows \`dist/index.html\` as
\`--app\` window of 900 × 560 (\`--no-sandbox\` when run as root, \`--disable-gpu\`). A screenshot
of the launcher's window from the first run is kept in \`build-bench/startup/\`.
PSS divides each shared page among every process that maps it: run this with no other WebKit or
Chromium process on the machine (one run beside other engineers' launcher tests gave the
launcher 143 MiB, and Chromium less as well).

## The click path

The rows click-* time what a player waits for (\`bench/click_path.py\`): the launcher as a
player runs it (the real entry point, built as \`velmor-launcher-bench\` with the update server
at nginx's fixed port 127.0.0.1:$click_port), under Xvfb with a fresh profile each run, its window and
web processes alive. Once the desktop button shows enabled and the page has been idle 2 s, a
real pointer click (\`xdotool\`) presses it; the time runs from just before that click to the
moment the benchmark client (\`bench/client.sh\`, the release's \`bin/vxc.bin\`) writes the time
on its start. click-install starts with nothing installed (the bootstrap package, the
examination, the client's start), click-examine with the release installed and current,
click-update with the first release installed and the next one served (the changed files put
back before each run). The same work by the tools: \`curl\`, \`openssl\`, \`bsdtar\`, \`sync\`,
\`openssl\` in sequence; \`openssl\` over every file; \`openssl\` over every file, \`curl -K\` for
the changed ones, \`openssl\` over them and \`sync\`. Peak RSS of a click row is the launcher
process's own (\`VmHWM\`), its web processes not counted. Screenshots of the last run of each
case are kept in \`build-bench/click-path/\`.

## How it was measured

- Wall time from the monotonic clock (\`std::chrono::steady_clock\`) in \`velmor-bench\`, for our
  operations in its own process and for the public tools around \`posix_spawnp\`…\`waitpid\` (a
  tool's times therefore include starting its process, a few milliseconds). One untimed warm-up,
  then $runs timed runs; the median is reported.
- Before every run the output of the previous one is deleted and \`sync\` flushes what is left to
  write, untimed. Inputs are in the page cache ($memory of memory; the warm-up reads them).
- Peak memory: "Maximum resident set size" of \`/usr/bin/time -v\` over one more run of each
  program (for ours, the whole \`velmor-bench\` process).
- Our operations make their results durable and check them, which the plain tools do not:
  \`extract_zip\` writes each entry to a temporary file, \`fsync\`s it and renames it into place;
  the download client's file is \`fsync\`ed and hashed while it is written;
  \`update_client_files\` fetches the manifest, checks every listed file, downloads each one into a
  temporary file, hashes it while writing, \`fsync\`s it, reads it back to check size and SHA-256,
  renames it and syncs its folder (so each byte is hashed twice). The rows "then sync" add
  \`sync FILE…\` (coreutils, an \`fsync\` per file) to the tool for a closer comparison.
- Only loopback is used; nginx and every scratch file are removed at the end.
DOC
[ -z "$blocks" ] || printf '\n%s\n' "$blocks" >>"$out"
[ -z "$notes" ] || printf '\n%s\n' "$notes" >>"$out"

say "Results"
printf '%s\n\n%s\n\n%s\n' "$table" "$ratios" "$goals"
echo "bench: written to $out" >&2
