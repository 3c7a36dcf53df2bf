#!/usr/bin/env bash
# Updates through the caching edges of scripts/serve-cache-edge.sh, Squid and Apache Traffic
# Server with the caching rules Debian ships, each in front of an nginx origin of its own. On
# each edge, players install the first release into empty folders, then update to the second
# (a 2 MiB file with 1 % of its blocks changed, which comes as its patch from the first, and a
# changed small file): one player first, the others at once after it. Every run must install its release exactly. The origin's access log says what
# reached it: each object answered whole (200) left the origin once at most, however many
# players asked the edge for it, but for objects larger than the edge keeps by its defaults
# (Squid's memory cache: 512 KiB); those, and the ranges of a block update, which neither
# edge keeps, are counted and printed with the ratio of the origin's bytes to the players'.
# Every object a player fetches whole is under that rule, whatever the manifest names it for.
source "$(dirname "$0")/common.sh"

# The edges, and the largest whole object each keeps with its defaults (0: no limit below its
# cache). Debian's squid.conf names no cache_dir, so Squid keeps objects in memory only, up to
# its compiled maximum_object_size_in_memory; Traffic Server's max_doc_size 0 is no limit.
edges=(squid trafficserver)
declare -A largest_kept=([squid]=$((512 * 1024)) [trafficserver]=0)
players=3
world=bin/data/world.dat
client1=$work/client-1.0
client2=$work/client-2.0
block_client "$client1"
truncate -s $((2 * 1024 * 1024)) "$client1/$world"
cp -a "$client1" "$client2"
edited "$client1/$world" "$client2/$world" 2
printf 'windowed = false\n' >"$client2/bin/config/client.cfg"

# via_edge EDGE PATH [CURL_ARGUMENTS…]: a GET of PATH through the edge as the launcher asks it,
# https://127.0.0.1/ and that name in Host; the body goes nowhere.
via_edge() {
    local edge=$1 path=$2
    shift 2
    curl -sS --http1.1 -o /dev/null --cacert "$CERT_DIR/ca.pem" \
        --connect-to "127.0.0.1:443:127.0.0.1:$(cat "$work/edge-$edge/https_port")" \
        "$@" "https://127.0.0.1$path"
}

# As root each edge drops to its package's user, which must pass through the test's folder.
[ "$(id -u)" -ne 0 ] || chmod o+x "$work"
declare -A relay_of=() server_of=()
for edge in "${edges[@]}"; do
    start_origin "nginx-$edge"
    mkdir -p "$work/edge-$edge"
    "$project_dir/scripts/serve-cache-edge.sh" "$edge" "$work/edge-$edge" \
        "$(cat "$work/nginx-$edge/http_port")" "$CERT_DIR" >"$work/edge-$edge/serve.log" 2>&1 &
    background_pids+=($!)
done
for edge in "${edges[@]}"; do
    within 90 test -s "$work/edge-$edge/https_port" ||
        failed "the $edge edge did not start: $(cat "$work/edge-$edge/serve.log")"
    start_relay "$edge" "$(cat "$work/edge-$edge/https_port")"
    relay_of[$edge]=$relay_url
    # The launcher reports the server its answers name: Squid passes nginx's on, Traffic
    # Server names itself.
    server_of[$edge]=$(via_edge "$edge" /.server-name -D - | tr -d '\r' |
        awk 'tolower($1) == "server:" {print $2}')
done

# expect_run_via EDGE NAME VERSION: the run's report says, byte for byte, that it installed
# VERSION, and names the server the edge's answers name.
expect_run_via() {
    expected_report "$3" | sed "s|\"server\": \"nginx\"|\"server\": \"${server_of[$1]}\"|" \
        >"$work/expected-$2.json"
    same_text "$work/expected-$2.json" "$(run_report "$2")" "the report of run $2"
}

# phase ROUND VERSION FIRST LAST: players FIRST to LAST of every edge at once, each on its own
# folder through its edge; each must report VERSION and hold its tree.
phase() {
    local round=$1 version=$2 first=$3 last=$4 edge player
    for edge in "${edges[@]}"; do
        for player in $(seq "$first" "$last"); do
            start_run "$edge-$round-$player" "$work/folders/$edge-$player" "${relay_of[$edge]}"
        done
    done
    for edge in "${edges[@]}"; do
        for player in $(seq "$first" "$last"); do
            finish_run "$edge-$round-$player"
            expect_run_via "$edge" "$edge-$round-$player" "$version"
            same_tree_as "$work/client-$version" "$work/folders/$edge-$player"
        done
    done
}

# mark ROUND: a request of a path of its own through every edge, once the edge's log holds it
# (Traffic Server writes its log some seconds late): it ends the round in both logs.
mark() {
    local edge
    for edge in "${edges[@]}"; do
        via_edge "$edge" "/.end-of-$1" || failed "the $edge edge does not answer"
        within 60 grep -qs "^GET /.end-of-$1 " "$work/edge-$edge/edge-access.log" ||
            failed "the $edge edge did not log the end of $1"
    done
}

# round ROUND VERSION: one player of each edge, then the others together.
round() {
    phase "$1" "$2" 1 1
    phase "$1" "$2" 2 "$players"
    mark "$1"
}

publish 1.0 "$client1"
round install 1.0
publish 2.0 "$client2"
# The update takes the patch from the first release's bytes: one small whole object, which the
# edges keep, in place of ranges, which they do not.
patch_uri=$(taken_uri "$world" "$client1/$world")
[ "$patch_uri" != "$(object_uri "$client2/$world")" ] ||
    failed "the second release offers no patch of $world from the first"
round update 2.0

# requests_of LOG ROUND: the log's lines of the round, "METHOD URI STATUS BODY_BYTES", after the
# previous round's end and without the test's own paths ("/.…"); an edge's log gives the body's
# bytes as the sent less the headers'.
requests_of() {
    awk -v round="$2" '$2 == "/.end-of-" round {exit} $2 ~ /^\/\.end-of-/ {delete line; next}
        $2 !~ /^\/\./ {line[++n] = $0} END {for (i = 1; i <= n; i++) if (i in line) print line[i]}' "$1" |
        awk 'NF == 5 {$4 -= $5; NF = 4} {print}'
}
for edge in "${edges[@]}"; do
    limit=${largest_kept[$edge]}
    for round in install update; do
        requests_of "$work/nginx-$edge/http-access.log" "$round" >"$work/$edge-$round-origin.txt"
        requests_of "$work/edge-$edge/edge-access.log" "$round" >"$work/$edge-$round-edge.txt"
    done
    awk '$3 == 206' "$work/$edge-update-origin.txt" | grep -q . &&
        failed "$edge: ranges in the update: $(cat "$work/$edge-update-origin.txt")"
    [ "$(awk -v uri="$patch_uri" '$2 == uri && $3 == 200' "$work/$edge-update-edge.txt" | wc -l)" \
        -eq "$players" ] || failed "$edge: not every player took the patch: $(cat "$work/$edge-update-edge.txt")"
    cat "$work/$edge"-{install,update}-origin.txt >"$work/$edge-origin.txt"
    cat "$work/$edge"-{install,update}-edge.txt >"$work/$edge-edge.txt"

    # Each object the origin sent whole, and kept by the edge's rules, left the origin once, and
    # every player got it: the others from the edge.
    while read -r uri count; do
        size=$(stat -c %s "$www$uri")
        [ "$limit" -ne 0 ] && [ "$size" -gt "$limit" ] && continue
        [ "$count" -eq 1 ] || failed "$edge: the origin sent $uri ($size bytes) whole $count times"
        served=$(awk -v uri="$uri" '$1 == "GET" && $2 == uri && $3 == 200' "$work/$edge-edge.txt" | wc -l)
        [ "$served" -ge "$players" ] ||
            failed "$edge: the edge answered $uri whole $served times, not once for each of $players players"
    done < <(awk '$1 == "GET" && $2 ~ /^\/client\/objects\// && $3 == 200 {n[$2]++}
        END {for (uri in n) print uri, n[uri]}' "$work/$edge-origin.txt")

    for round in install update; do
        python3 - "$edge" "$round" "$limit" "$www" "$work/$edge-$round-origin.txt" \
            "$work/$edge-$round-edge.txt" <<'PY'
import os, sys
edge, round_, limit, www, origin_file, edge_file = sys.argv[1:3] + [int(sys.argv[3])] + sys.argv[4:]

def tally(path):
    """Answers and body bytes: objects whole, objects by ranges, everything else."""
    counts = {"whole": [0, 0], "large": [0, 0], "ranges": [0, 0], "other": [0, 0]}
    for line in open(path):
        method, uri, status, size = line.split()
        kind = "other"
        if method == "GET" and uri.startswith("/client/objects/"):
            if status == "206":
                kind = "ranges"
            elif status == "200":
                large = limit and os.path.getsize(www + uri) > limit
                kind = "large" if large else "whole"
        counts[kind][0] += 1
        counts[kind][1] += int(size)
    return counts

origin, players = tally(origin_file), tally(edge_file)
sent = sum(bytes_ for _, bytes_ in origin.values())
got = sum(bytes_ for _, bytes_ in players.values())
print(f"{edge}, {round_}: the origin sent {sent} bytes, the players got {got}: ratio {sent / got:.3f}")
names = {"whole": "objects whole", "large": f"objects whole over {limit // 1024} KiB",
         "ranges": "objects by ranges", "other": "the rest"}
for kind, name in names.items():
    if players[kind][0] or origin[kind][0]:
        print(f"    {name}: {players[kind][0]} answers to players, {origin[kind][0]} from the origin; "
              f"{players[kind][1]} bytes to players, {origin[kind][1]} from the origin")
PY
    done
done
echo "e2e edges with Debian's default rules: ok ($artifacts)"
