#!/usr/bin/env bash
# Serves a release folder (what velmor-publish writes) with nginx on 127.0.0.1, without root:
# HTTPS on one free port for the launcher, plain HTTP on another for pages a web view opens and
# for a caching edge in front (scripts/serve-edge.sh), and "/login.php" answering the
# players-online query to any method. Both servers send the cache rules of docs/hosting.md:
# client/objects/ immutable for a year, everything else under client/ revalidated ("no-cache",
# with nginx's ETag and Last-Modified); an error answer gets neither.
#
#   serve-release.sh start STATE_DIR WEB_ROOT CERT_DIR [PLAYERS_ONLINE]
#       CERT_DIR holds server.pem and server.key (tests/support/make-certs.sh makes them).
#       Writes STATE_DIR/nginx.conf, nginx.pid, error.log, access.log (one line per request of
#       either server: METHOD URI STATUS BYTES), traffic.log (the same with the bytes sent in
#       all, headers included: METHOD URI STATUS BODY_BYTES SENT_BYTES), http-access.log and
#       http-traffic.log (the same two for the plain HTTP server alone: what an edge in front
#       fetched from this origin), ranges.log (either server's requests with the answer's type
#       and the Range asked: METHOD URI STATUS BYTES "CONTENT_TYPE" "RANGE"), https_port and
#       http_port; prints the HTTPS base URL.
#       LIMIT_RATE in the environment (nginx's form, e.g. 8m) slows each HTTPS response to that
#       many bytes a second, so that a download's progress can be watched on loopback; with
#       LIMIT_PLAIN_HTTP=1 the plain HTTP server's responses too.
#       HTTPS_PORT in the environment fixes the HTTPS port (for a launcher built with that port
#       in its base address); the start fails when the port is taken.
#       RANGES in the environment chooses how both servers answer a request for several ranges:
#         unset      one multipart/byteranges 206, as nginx does by default;
#         single     max_ranges 1: a 200 with the whole file (as S3 and nginx so configured do);
#         refuse-several  a 416 to any Range header holding a comma (as Alibaba OSS does).
#       A single range always gets its 206.
#   serve-release.sh stop STATE_DIR
#       Stops that nginx and waits until it is gone.
set -euo pipefail

usage() { sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

stop() {
    local state=$1 pid
    [ -s "$state/nginx.pid" ] || return 0
    pid=$(cat "$state/nginx.pid")
    kill -QUIT "$pid" 2>/dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

# release_locations INDENT PLAYERS_ONLINE: the locations both servers share, the cache rules of
# docs/hosting.md. An object's year goes on its answers only (add_header without "always": a
# 200, 206 or 304); its 404 says no-store, and the rest of client/ says no-cache on errors too,
# so that no cache keeps a file's absence.
release_locations() {
    local indent=$1 players=$2
    sed "s/^/$indent/" <<CONF
# Objects are named by the SHA-256 of their bytes and never rewritten: kept for a year. One
# that is not there yet is an answer no cache may keep.
location /client/objects/ {
    add_header Cache-Control "public, max-age=31536000, immutable";
    error_page 404 = @missing_object;
}
location @missing_object {
    add_header Cache-Control "no-store" always;
    return 404;
}
# The manifest, its signature, the launcher record and the rest of client/ change with each
# release: a cache asks again before each use (If-None-Match, If-Modified-Since), errors too.
location /client/ {
    add_header Cache-Control "no-cache" always;
}
# The players-online query is a program of the game's web application, not a file.
location = /login.php {
    default_type application/json;
    return 200 '{"playersonline":$players}';
}
CONF
}

# server_rules INDENT PLAYERS_ONLINE LIMIT: a server's directives after its root: the RANGES
# choice, the rate limit (nothing for nginx's defaults) and the shared locations.
server_rules() {
    local indent=$1 players=$2 limit=$3
    case "${RANGES:-}" in
        "") ;;
        single) echo "${indent}max_ranges 1;" ;;
        refuse-several) echo "${indent}if (\$http_range ~ \",\") { return 416; }" ;;
    esac
    [ "$limit" = 0 ] || echo "${indent}limit_rate $limit;"
    release_locations "$indent" "$players"
}

write_config() {
    local state=$1 root=$2 certs=$3 players=$4 https_port=$5 http_port=$6
    local user_line="" https_limit=${LIMIT_RATE:-0} http_limit=0
    # A master running as root hands requests to an unprivileged user unless told otherwise;
    # the release folder may be private to whoever runs this.
    [ "$(id -u)" -ne 0 ] || user_line="user root root;"
    [ "${LIMIT_PLAIN_HTTP:-0}" != 1 ] || http_limit=$https_limit
    cat >"$state/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log info;
events { worker_connections 256; }
http {
    types {
        application/json json;
        application/zip zip;
        text/html html;
        image/png png;
    }
    default_type application/octet-stream;
    server_tokens off;
    sendfile on;
    client_body_temp_path $state/tmp/body;
    proxy_temp_path $state/tmp/proxy;
    fastcgi_temp_path $state/tmp/fastcgi;
    uwsgi_temp_path $state/tmp/uwsgi;
    scgi_temp_path $state/tmp/scgi;
    log_format release '\$request_method \$request_uri \$status \$body_bytes_sent';
    log_format traffic '\$request_method \$request_uri \$status \$body_bytes_sent \$bytes_sent';
    log_format ranges '\$request_method \$request_uri \$status \$body_bytes_sent "\$sent_http_content_type" "\$http_range"';
    access_log $state/access.log release;
    access_log $state/traffic.log traffic;
    access_log $state/ranges.log ranges;

    server {
        listen 127.0.0.1:$https_port ssl;
        ssl_certificate $certs/server.pem;
        ssl_certificate_key $certs/server.key;
        root $root;
$(server_rules "        " "$players" "$https_limit")
    }
    server {
        listen 127.0.0.1:$http_port;
        root $root;
$(server_rules "        " "$players" "$http_limit")
        access_log $state/access.log release;
        access_log $state/traffic.log traffic;
        access_log $state/ranges.log ranges;
        access_log $state/http-access.log release;
        access_log $state/http-traffic.log traffic;
    }
}
CONF
}

start() {
    local state=$1 root=$2 certs=$3 players=${4:-0}
    [[ "$players" =~ ^[0-9]+$ ]] || { echo "serve-release: players online must be a number" >&2; exit 2; }
    case "${RANGES:-}" in
        "" | single | refuse-several) ;;
        *) echo "serve-release: RANGES must be unset, single or refuse-several" >&2; exit 2 ;;
    esac
    mkdir -p "$state/tmp"
    state=$(cd "$state" && pwd) root=$(cd "$root" && pwd) certs=$(cd "$certs" && pwd)
    [ -s "$certs/server.pem" ] && [ -s "$certs/server.key" ] ||
        { echo "serve-release: no server.pem/server.key in $certs" >&2; exit 1; }
    # A port found free can be taken before nginx binds it; try a few pairs.
    local attempt https_port http_port
    for attempt in 1 2 3 4 5; do
        https_port=${HTTPS_PORT:-$(free_port)} http_port=$(free_port)
        [ "$https_port" != "$http_port" ] || continue
        write_config "$state" "$root" "$certs" "$players" "$https_port" "$http_port"
        : >"$state/access.log"
        : >"$state/traffic.log"
        : >"$state/ranges.log"
        : >"$state/http-access.log"
        : >"$state/http-traffic.log"
        if nginx -p "$state" -c "$state/nginx.conf" -e "$state/error.log" 2>>"$state/error.log"; then
            echo "$https_port" >"$state/https_port"
            echo "$http_port" >"$state/http_port"
            echo "https://127.0.0.1:$https_port"
            return 0
        fi
        stop "$state"
        echo "serve-release: attempt $attempt failed; see $state/error.log" >&2
    done
    exit 1
}

case "${1:-}" in
    start) [ $# -ge 4 ] || usage; shift; start "$@" ;;
    stop) [ $# -eq 2 ] || usage; stop "$2" ;;
    *) usage ;;
esac
