#!/usr/bin/env bash
# Block-level updates of the real launcher against nginx. The install self-test installs into
# VELMOR_SELFTEST_DIR and, run again on that folder, updates it: the same code a press of the
# desktop button runs, without clicks. A large file with a few blocks changed and 64 KiB inserted
# arrives as its index and a few ranges; with the indices gone from the server it arrives whole.
source "$(dirname "$0")/common.sh"

# The log goes where this test can read it, not to the state folder of whoever runs it.
export XDG_STATE_HOME=$work/state
launcher_log=$XDG_STATE_HOME/VelmorOT/launcher.log
export VELMOR_SELFTEST=install VELMOR_SELFTEST_DIR=$work/selftest-dir
installed=$VELMOR_SELFTEST_DIR
world=bin/data/world.dat
access_log=$work/nginx/access.log

# The first release: a client program, a small file and 8 MiB that do not compress.
client1=$work/client-1
block_client "$client1"

# run_update VERSION: one self-test run on the installed folder; its report must say VERSION.
run_update() {
    local version=$1
    rm -f "$(report_file)"
    start_launcher
    eventually report_written || failed "no self-test report; stderr: $(cat "$work/launcher.err")"
    stop_launcher
    {
        printf '{\n  "install": {\n    "ok": true,\n    "version": "%s"\n  },\n' "$version"
        expected_server_records
        printf '}'
    } >"$work/expected.json"
    same_text "$work/expected.json" "$(report_file)" "the report of $version"
    cp "$launcher_log" "$artifacts/" 2>/dev/null || true
}

# same_tree CLIENT: the installed folder holds CLIENT, byte for byte (and the run's lock file).
same_tree() {
    diff -r -x _launcher.lock "$1" "$installed" >/dev/null ||
        failed "the installed tree differs from $1: $(diff -r -x _launcher.lock "$1" "$installed" | head)"
}

# Requests after line FROM of the access log, as "METHOD URI STATUS BYTES".
requests_since() { tail -n +"$(($1 + 1))" "$access_log"; }
# publish_behind VERSION CLIENT: publishes a release between the installed one and VERSION (its
# large file and small file edited otherwise), then VERSION keeping two manifests, so that the
# installed copy is two releases behind: VERSION offers patches only from the release between,
# and the large file, which does not compress, arrives by blocks.
publish_behind() {
    local version=$1 client=$2 between=$work/between-$1
    rm -rf "$between"
    cp -a "$client" "$between"
    edited "$client/$world" "$between/$world" 7
    printf 'between = %s\n' "$version" >"$between/bin/config/client.cfg"
    publish "$version-between" "$between"
    publish "$version" "$client" --keep 2
}
# Lines of the launcher's log after line FROM.
log_since() { tail -n +"$(($1 + 1))" "$launcher_log"; }
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

start_update_server
publish 1.0 "$client1"
[ -s "$www/client/blocks/$world.vxblocks" ] || failed "the publisher wrote no index of $world"
run_update 1.0
same_tree "$client1"

# The second release: 1 % of the blocks changed, 64 KiB inserted off a block boundary near the
# start, and the small file changed.
client2=$work/client-2
cp -a "$client1" "$client2"
edited "$client1/$world" "$client2/$world" 2 100000
printf 'windowed = false\n' >"$client2/bin/config/client.cfg"
publish_behind 2.0 "$client2"
requests_before=$(lines "$access_log")
log_before=$(lines "$launcher_log")
run_update 2.0
cmp "$client2/$world" "$installed/$world" || failed "$world is not the second release's"
same_tree "$client2"

# Where the launcher asks for a piece: its object when the manifest says so, else its path.
manifest_has_objects || failed "the manifest does not advertise its objects"
index_uri=$(object_uri "$www/client/blocks/$world.vxblocks")
file_uri=$(object_uri "$client2/$world")
requests_since "$requests_before" >"$work/requests-2.txt"
index_bytes=$(awk -v uri="$index_uri" \
    '$1 == "GET" && $2 == uri && $3 == 200 {n++; b += $4} END {if (n == 1) print b}' \
    "$work/requests-2.txt")
[ -n "$index_bytes" ] || failed "the index of $world was not fetched once: $(cat "$work/requests-2.txt")"
read -r range_requests range_bytes < <(awk -v uri="$file_uri" \
    '$1 == "GET" && $2 == uri && $3 == 206 {n++; b += $4} END {print n + 0, b + 0}' \
    "$work/requests-2.txt")
[ "$range_requests" -gt 0 ] || failed "no range of $world was fetched: $(cat "$work/requests-2.txt")"
if grep -q "^GET $file_uri 200 " "$work/requests-2.txt"; then
    failed "$world was fetched whole: $(cat "$work/requests-2.txt")"
fi
grep -q "^GET $(object_uri "$client2/bin/config/client.cfg") 200 " "$work/requests-2.txt" ||
    failed "the small file was not fetched whole: $(cat "$work/requests-2.txt")"

size=$(stat -c %s "$client2/$world")
sent=$((index_bytes + range_bytes))
awk -v size="$size" -v index_bytes="$index_bytes" -v ranges="$range_requests" \
    -v range_bytes="$range_bytes" -v sent="$sent" -v world="$world" 'BEGIN {
    printf "block update of %s (%d bytes): index %d bytes + %d ranges of %d bytes = %d bytes, %.2f %%\n",
        world, size, index_bytes, ranges, range_bytes, sent, 100 * sent / size }'
[ $((sent * 100)) -lt $((size * 5)) ] || failed "$sent bytes sent for $world, not below 5 % of $size"
# The launcher counts the index and the ranges' own bytes: nginx's bodies hold them, and, when
# several ranges share one answer, the parts' headers besides.
line=$(log_since "$log_before" | grep -oE "blocos $world: [0-9]+ bytes baixados, [0-9]+ reaproveitados da cópia anterior") ||
    failed "no block line for $world in the launcher's log: $(log_since "$log_before")"
read -r fetched reused < <(sed -E 's/.*: ([0-9]+) bytes baixados, ([0-9]+) .*/\1 \2/' <<<"$line")
[ $((fetched + reused)) -eq $((size + index_bytes)) ] ||
    failed "$line: fetched and reused do not add up to the file and its index ($size + $index_bytes)"
[ "$fetched" -le "$sent" ] && [ $((sent - fetched)) -lt $((range_requests * 200 + 100 * 40)) ] ||
    failed "$line: not what nginx sent ($sent bytes in $range_requests answers)"

# The third release, served without its indices: the advertised index answers 404 and the file
# is fetched whole, once.
client3=$work/client-3
cp -a "$client2" "$client3"
edited "$client2/$world" "$client3/$world" 3
publish_behind 3.0 "$client3"
index_uri=$(object_uri "$www/client/blocks/$world.vxblocks")
file_uri=$(object_uri "$client3/$world")
rm -r "$www/client/blocks" "$www$index_uri"
requests_before=$(lines "$access_log")
log_before=$(lines "$launcher_log")
run_update 3.0
cmp "$client3/$world" "$installed/$world" || failed "$world is not the third release's"
same_tree "$client3"

requests_since "$requests_before" | awk -v index_uri="$index_uri" \
    -v file_uri="$file_uri" '$1 == "GET" && ($2 == index_uri || $2 == file_uri) {print $2, $3}' \
    >"$work/fetched-3.txt"
printf '%s\n' "$index_uri 404" "$file_uri 200" >"$work/expected-3.txt"
same_text "$work/expected-3.txt" "$work/fetched-3.txt" "the requests for $world without its index"
log_since "$log_before" | grep -Eq " blocos $world: .*404.*; baixando o arquivo inteiro$" ||
    failed "no fallback line for $world in the launcher's log: $(log_since "$log_before")"

echo "e2e block update: ok ($artifacts)"
