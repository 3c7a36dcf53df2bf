#!/usr/bin/env bash
# Block updates of the real launcher through each kind of host an update server meets: nginx as
# it comes (several ranges in one multipart answer), nginx with max_ranges 1 and S3 (a 200 with
# the whole file), a host that refuses several ranges with a 416 (Alibaba OSS), and a Varnish
# edge with Debian's rules in front of nginx (416 too). Each run updates a copy of the same
# installed first release to the second, whose 8 MiB file has 1 % of its blocks changed: it
# installs the exact new tree, the file arrives as its index and ranges (well under a tenth of
# it), and the host's log shows the answers the launcher adapted to. Then each copy takes the
# third release, which offers the file as a patch from the second's bytes, through the same host.
source "$(dirname "$0")/common.sh"

world=bin/data/world.dat
client1=$work/client-1
client2=$work/client-2
block_client "$client1"
cp -a "$client1" "$client2"
edited "$client1/$world" "$client2/$world" 2
printf 'windowed = false\n' >"$client2/bin/config/client.cfg"
size=$(stat -c %s "$client2/$world")

start_origin nginx
start_origin nginx-single RANGES=single
start_origin nginx-refuse RANGES=refuse-several
start_edge edge nginx

publish 1.0 "$client1"
start_relay first "$(cat "$work/nginx/https_port")"
start_run first "$work/installed-1" "$relay_url"
finish_run first
expect_run first 1.0
same_tree_as "$client1" "$work/installed-1"

# A release between, so that the first release's players are two behind the second: it offers
# patches only from the one between (--keep 2), and the file, which does not compress, arrives
# by blocks.
between=$work/client-between
cp -a "$client1" "$between"
edited "$client1/$world" "$between/$world" 5
printf 'windowed = maybe\n' >"$between/bin/config/client.cfg"
publish 1.5 "$between"
publish 2.0 "$client2" --keep 2
# Where the launcher fetches the new file and its index: by content when the manifest says so.
if manifest_has_objects; then
    file_uri=$(object_uri "$client2/$world")
    index_uri=$(object_uri "$www/client/blocks/$world.vxblocks")
    layout="client/objects"
else
    file_uri=/client/files/$world
    index_uri=/client/blocks/$world.vxblocks
    layout="client/files and client/blocks (no \"objects\" member)"
fi
echo "the second release's $world: $file_uri, its index $index_uri ($layout)"

lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

# The requests for one URI in a ranges.log after line FROM, as "STATUS BYTES CONTENT_TYPE|RANGE".
requests_for() {
    local log=$1 from=$2 uri=$3
    tail -n +"$((from + 1))" "$log" | awk -F'"' -v uri="$uri" '{
        split($1, head, " "); if (head[1] == "GET" && head[2] == uri) print head[3], head[4], $2 "|" $4 }'
}

# check_answers PEER EXPECTED REQUESTS_FILE: the answers the file got from PEER. EXPECTED is
# "multipart" (only 206s, several ranges in a multipart body) or the status of the one answer
# to several ranges (200 or 416) after which every request asks one range and gets its 206.
check_answers() {
    local peer=$1 expected=$2 requests=$3
    [ -s "$requests" ] || failed "$peer: no request for $file_uri"
    if [ "$expected" = multipart ]; then
        awk '$1 != 206' "$requests" | grep -q . &&
            failed "$peer: answers other than 206 for the file: $(cat "$requests")"
        grep -q ' multipart/byteranges' "$requests" ||
            failed "$peer: no multipart answer for the file: $(cat "$requests")"
        return 0
    fi
    [ "$(awk -v s="$expected" '$1 == s' "$requests" | wc -l)" -eq 1 ] ||
        failed "$peer: not exactly one $expected for the file: $(cat "$requests")"
    awk -v s="$expected" '$1 == s' "$requests" | grep -q '|bytes=.*,' ||
        failed "$peer: the $expected did not answer several ranges: $(cat "$requests")"
    awk -v s="$expected" '$1 != s' "$requests" | grep -q . ||
        failed "$peer: no range of the file after the $expected: $(cat "$requests")"
    awk -v s="$expected" '$1 != s && ($1 != 206 || $0 ~ /\|bytes=.*,/)' "$requests" | grep -q . &&
        failed "$peer: after the $expected, requests other than one range answered by a 206: $(cat "$requests")"
    return 0
}

figures=$work/figures.txt
: >"$figures"
# update_through PEER LOG EXPECTED: a copy of the installed first release updated through PEER
# (an nginx state folder or the edge's), LOG its ranges log.
update_through() {
    local peer=$1 log=$2 expected=$3 before origin_before dir=$work/installed-$1 requests
    before=$(lines "$log")
    origin_before=$(lines "$work/nginx/http-access.log")
    cp -a "$work/installed-1" "$dir"
    start_relay "$peer" "$(cat "$work/$peer/https_port")"
    start_run "$peer" "$dir" "$relay_url"
    finish_run "$peer"
    expect_run "$peer" 2.0
    same_tree_as "$client2" "$dir"

    # nginx logs a request once its last byte has left: the log is complete once the run ended.
    requests=$work/requests-$peer.txt
    requests_for "$log" "$before" "$file_uri" >"$requests"
    check_answers "$peer" "$expected" "$requests"
    [ "$(requests_for "$log" "$before" "$index_uri" | awk '$1 == 200' | wc -l)" -eq 1 ] ||
        failed "$peer: the index was not fetched once: $(requests_for "$log" "$before" "$index_uri")"
    if manifest_has_objects; then
        tail -n +"$((before + 1))" "$log" | grep -Eq '^GET /client/(files/bin|blocks)/' &&
            failed "$peer: the run fetched by path although the manifest says objects: $(tail -n +"$((before + 1))" "$log")"
    fi
    # The bytes of the answers the file was rebuilt from are the verdict. Those of a 200 the
    # launcher hung up on are a figure only: what the server had pushed into the sockets' buffers
    # by then depends on how fast each side ran.
    local count used dropped index_bytes statuses counted origin_bytes
    count=$(wc -l <"$requests")
    used=$(awk '$1 == 206 {b += $2} END {print b + 0}' "$requests")
    dropped=$(awk '$1 != 206 {b += $2} END {print b + 0}' "$requests")
    index_bytes=$(requests_for "$log" "$before" "$index_uri" | awk '{b += $2} END {print b + 0}')
    statuses=$(awk '{print $1}' "$requests" | sort | uniq -c | awk '{printf "%s%d × %s", sep, $1, $2; sep = ", "}')
    counted=$(grep -oE "blocos $world: [0-9]+ bytes baixados, [0-9]+ reaproveitados" "$(run_log "$peer")" |
        tail -n1) || failed "$peer: no block line for $world in the launcher's log"
    origin_bytes=$(tail -n +"$((origin_before + 1))" "$work/nginx/http-access.log" |
        awk -v uri="$file_uri" '$2 == uri {b += $4} END {print b + 0}')
    awk -v peer="$peer" -v count="$count" -v statuses="$statuses" -v used="$used" \
        -v dropped="$dropped" -v index_bytes="$index_bytes" -v size="$size" -v counted="$counted" \
        -v origin="$origin_bytes" 'BEGIN {
        printf "%-12s %2d requests (%s): ranges %d bytes = %.2f %% of the file, index %d bytes",
            peer, count, statuses, used, 100 * used / size, index_bytes
        if (dropped > 0) printf "; the answer to several ranges %d bytes", dropped
        if (peer == "edge") printf "; the origin sent the edge %d bytes of the file", origin
        printf "; the launcher logged \"%s\"\n", counted }' | tee -a "$figures"
    [ $((used * 10)) -lt "$size" ] ||
        failed "$peer: $used bytes of ranges for $world, not below 10 % of $size: $(cat "$requests")"
}

update_through nginx "$work/nginx/ranges.log" multipart
update_through nginx-single "$work/nginx-single/ranges.log" 200
update_through nginx-refuse "$work/nginx-refuse/ranges.log" 416
update_through edge "$work/edge/ranges.log" 416

# The third release, one behind for the players each host brought to the second: the file comes
# as the patch from their bytes, one whole object of a few KiB that every host serves alike, and
# no range or block index is asked for.
client3=$work/client-3
cp -a "$client2" "$client3"
edited "$client2/$world" "$client3/$world" 3
publish 3.0 "$client3"
patch_uri=$(taken_uri "$world" "$client2/$world")
[ "$patch_uri" != "$(object_uri "$client3/$world")" ] ||
    failed "the third release offers no patch of $world from the second"
size3=$(stat -c %s "$client3/$world")
patch_size=$(python3 -c 'import json, sys
record = json.load(open(sys.argv[1]))["files"][sys.argv[2]]
print(next(p["size"] for p in record["patches"] if "/client/objects/" + p["hash"] == sys.argv[3]))' \
    "$www/client/manifest.json" "$world" "$patch_uri")
# patch_through PEER LOG: the copy PEER brought to the second release, updated through PEER.
patch_through() {
    local peer=$1 log=$2 before dir=$work/installed-$1
    before=$(lines "$log")
    start_relay "$peer-3" "$(cat "$work/$peer/https_port")"
    start_run "$peer-3" "$dir" "$relay_url"
    finish_run "$peer-3"
    expect_run "$peer-3" 3.0
    same_tree_as "$client3" "$dir"
    [ "$(requests_for "$log" "$before" "$patch_uri" | awk '$1 == 200' | wc -l)" -eq 1 ] ||
        failed "$peer: the patch of $world was not fetched once: $(tail -n +"$((before + 1))" "$log")"
    requests_for "$log" "$before" "$(object_uri "$client3/$world")" | grep -q . &&
        failed "$peer: $world itself was asked for: $(requests_for "$log" "$before" "$(object_uri "$client3/$world")")"
    grep -qx ".*patch $world: $patch_size bytes baixados em vez de $size3" "$(run_log "$peer-3")" ||
        failed "$peer: no patch line for $world in the launcher's log: $(grep " $world" "$(run_log "$peer-3")")"
    echo "$peer: $world ($size3 bytes) as its patch of $patch_size bytes" | tee -a "$figures"
}
patch_through nginx "$work/nginx/ranges.log"
patch_through nginx-single "$work/nginx-single/ranges.log"
patch_through nginx-refuse "$work/nginx-refuse/ranges.log"
patch_through edge "$work/edge/ranges.log"
cp "$figures" "$artifacts/"
echo "e2e block update and patch on every host: ok ($artifacts)"
