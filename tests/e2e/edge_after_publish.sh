#!/usr/bin/env bash
# A release published behind a caching edge: Varnish with Debian's rules (scripts/serve-edge.sh)
# in front of nginx. Three runs of the real launcher's install self-test warm the edge with the
# first release, installing it from nothing at once; then the second is published at the origin
# and the three update at once through the edge. Every run must install the release it read,
# and after the publication that is the second: the manifest (no-cache) is asked of the origin
# each time, never served from the edge's copy, while every object (immutable) is fetched from
# the origin once at most, whatever the number of players asking for it.
source "$(dirname "$0")/common.sh"

world=bin/data/world.dat
players=3
client1=$work/client-1.0
client2=$work/client-2.0
block_client "$client1"
cp -a "$client1" "$client2"
edited "$client1/$world" "$client2/$world" 2
printf 'windowed = false\n' >"$client2/bin/config/client.cfg"

start_origin nginx
start_edge edge nginx
start_relay edge "$(cat "$work/edge/https_port")"
edge_log=$work/edge/access.log
origin_log=$work/nginx/http-access.log

# together ROUND VERSION: the players' runs started at once, each on its folder, all through the
# edge; each must report VERSION and hold its tree.
together() {
    local round=$1 version=$2 player
    for player in $(seq 1 "$players"); do
        start_run "$round-$player" "$work/folder-$player" "$relay_url"
    done
    for player in $(seq 1 "$players"); do
        finish_run "$round-$player"
        expect_run "$round-$player" "$version"
        same_tree_as "$work/client-$version" "$work/folder-$player"
    done
}

publish 1.0 "$client1"
together warm 1.0

publish 2.0 "$client2"
edge_before=$(wc -l <"$edge_log")
origin_before=$(wc -l <"$origin_log")
together update 2.0

# The manifest went to the origin as often as players asked the edge for it.
manifests() { tail -n +"$(($2 + 1))" "$1" | grep -c '^GET /client/manifest.json 200 ' || true; }
asked=$(manifests "$edge_log" "$edge_before")
fetched=$(manifests "$origin_log" "$origin_before")
[ "$asked" -gt 0 ] && [ "$asked" -eq "$fetched" ] ||
    failed "the players asked the edge for the manifest $asked times, the edge asked the origin $fetched times"

if manifest_has_objects; then
    # Each object left the origin once at most in the whole test, however many runs used it.
    again=$(awk '$1 == "GET" && $2 ~ "^/client/objects/" {n[$2]++} END {for (u in n) if (n[u] > 1) print u, n[u]}' "$origin_log")
    [ -z "$again" ] || failed "objects fetched from the origin more than once: $again"
    grep -Eq '^GET /client/(files/bin|blocks)/' "$edge_log" &&
        failed "runs fetched by path although the manifest says objects: $(grep -E '^GET /client/(files/bin|blocks)/' "$edge_log")"
    file_uri=$(object_uri "$client2/$world")
else
    file_uri=/client/files/$world
fi
awk -v uri="$file_uri" -v players="$players" '$2 == uri {n++; b += $4; s[$3]++} END {
    printf "update through the edge: %d players, the file'\''s %d answers (", players, n
    for (status in s) { printf "%s%d × %s", sep, s[status], status; sep = ", " }
    printf "), %d bytes from the edge\n", b }' < <(tail -n +"$((edge_before + 1))" "$edge_log")
tail -n +"$((origin_before + 1))" "$origin_log" | awk -v uri="$file_uri" '$2 == uri {n++; b += $4} END {
    printf "the origin sent the edge the file %d times, %d bytes\n", n, b }'
echo "e2e edge after publish: ok ($artifacts)"
