#!/usr/bin/env bash
# A caching edge on 127.0.0.1 in front of the plain HTTP port of an origin that
# scripts/serve-release.sh started, with the caching rules of the configuration Debian's package
# ships, kept as they are: the files under /etc are copied into the state folder and changed only
# where the edge must become an accelerator for that origin on a free port, answer TLS with the
# test authority's certificate (the launcher speaks only HTTPS) and keep its cache, logs and pid
# in the state folder. scripts/cache-edge/KIND.sh says, line by line, what it changes and why.
# docs/hosting.md says what each edge's defaults do with the update server's files.
#
#   serve-cache-edge.sh KIND STATE_DIR ORIGIN_HTTP_PORT CERT_DIR
#       KIND is squid or trafficserver. CERT_DIR holds server.pem and server.key, as for
#       serve-release.sh. Runs in the foreground until it gets SIGTERM or SIGINT, then stops the
#       edge and waits for it. Once the edge is ready, writes STATE_DIR/https_port; its
#       edge-access.log has one line per request it answered: METHOD URI STATUS SENT_BYTES
#       HEADER_BYTES (the body's bytes are the difference). The edge's own logs and
#       configuration are in STATE_DIR too. Started as root, the edge drops to its package's
#       user (proxy, trafficserver), who then owns STATE_DIR and must be able to reach it.
set -euo pipefail

usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# replace_line FILE OLD NEW: the line OLD of FILE, whole, becomes NEW (which may hold several
# lines); fails when FILE has no such line, so that a changed package's file is not run half
# configured.
replace_line() {
    local file=$1 old=$2 new=$3
    grep -qxF -- "$old" "$file" || { echo "serve-cache-edge: no line '$old' in $file" >&2; exit 1; }
    OLD=$old NEW=$new awk '$0 == ENVIRON["OLD"] {print ENVIRON["NEW"]; next} {print}' "$file" >"$file.new"
    mv "$file.new" "$file"
}

# ready_within SECONDS PID LOG OFFSET: the edge says it is ready in LOG past its first OFFSET
# bytes (what earlier attempts wrote) before SECONDS, and still runs.
ready_within() {
    local seconds=$1 pid=$2 log=$3 offset=$4
    for _ in $(seq 1 $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || return 1
        tail -c +"$((offset + 1))" "$log" 2>/dev/null | grep -qF -- "$edge_ready_line" && return 0
        sleep 0.1
    done
    return 1
}

[ $# -eq 4 ] || usage
kind=$1 state=$2 origin_port=$3 certs=$4
[[ "$origin_port" =~ ^[0-9]+$ ]] || { echo "serve-cache-edge: the origin's port must be a number" >&2; exit 2; }
case "$kind" in squid | trafficserver) ;; *) usage ;; esac
# shellcheck source-path=SCRIPTDIR source=cache-edge/squid.sh
source "$(dirname "$0")/cache-edge/$kind.sh"
mkdir -p "$state"
state=$(cd "$state" && pwd) certs=$(cd "$certs" && pwd)
[ -s "$certs/server.pem" ] && [ -s "$certs/server.key" ] ||
    { echo "serve-cache-edge: no server.pem/server.key in $certs" >&2; exit 1; }

server=""
stop_edge() {
    [ -n "$server" ] || exit 0
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    exit 0
}
trap stop_edge TERM INT

# A port found free can be taken before the edge binds it; try a few.
for attempt in 1 2 3 4 5; do
    rm -f "$state/https_port"
    port=$(free_port)
    write_edge_config "$state" "$port" "$origin_port" "$certs"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "$edge_user:" "$state"
        runuser -u "$edge_user" -- test -w "$state" ||
            { echo "serve-cache-edge: $edge_user cannot reach $state" >&2; exit 1; }
    fi
    log=$(edge_log "$state")
    offset=$(stat -c %s "$log" 2>/dev/null || echo 0)
    run_edge "$state" &
    server=$!
    if ready_within 60 "$server" "$log" "$offset"; then
        echo "$port" >"$state/https_port"
        wait "$server"
        exit $?
    fi
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
    echo "serve-cache-edge: attempt $attempt failed; see the logs in $state" >&2
done
exit 1
