#!/usr/bin/env bash
# A caching edge on 127.0.0.1 in front of the plain HTTP port of an origin that
# scripts/serve-release.sh started, as a CDN stands in front of an update server: Varnish with
# the rules Debian's package ships (its builtin VCL, default_ttl 120 s, default_grace 10 s; no
# VCL of ours but the backend, given with -b), and an nginx TLS front before it, since the
# launcher speaks only HTTPS and Varnish only plain HTTP. The front passes every request and its
# Range header on as it came and every answer back as it comes (proxy_buffering off), caching
# nothing itself; "/login.php" it sends to the origin directly, as an edge routes the
# players-online query to the game's web application. docs/hosting.md says what Varnish's rules
# do with the update server's files.
#
#   serve-edge.sh start STATE_DIR ORIGIN_HTTP_PORT CERT_DIR
#       CERT_DIR holds server.pem and server.key, as for serve-release.sh. Writes
#       STATE_DIR/nginx.conf, nginx.pid, error.log, access.log (one line per request the edge
#       answered: METHOD URI STATUS BYTES), traffic.log (METHOD URI STATUS BODY_BYTES
#       SENT_BYTES), ranges.log (METHOD URI STATUS BYTES "CONTENT_TYPE" "RANGE"), varnishd.pid,
#       varnish.log (varnishd's own output), https_port and varnish_port; prints the HTTPS base
#       URL. Started as root, Varnish drops to its package's users (varnish, and vcache for the
#       cache process), so its working folder is a fresh one under /tmp that they can reach
#       (named in STATE_DIR/varnish_workdir), not STATE_DIR; otherwise it is STATE_DIR/varnish.
#       EDGE_STORAGE in the environment replaces Varnish's storage, varnishd's -s (default
#       malloc,256m, as Debian's service has it), e.g. malloc,1g for objects of 256 MiB and more.
#   serve-edge.sh stop STATE_DIR
#       Stops the front and Varnish and waits until both are gone.
set -euo pipefail

usage() { sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# gone PID...: none of them runs any more (waits up to 10 s).
gone() {
    local pid alive
    for _ in $(seq 1 100); do
        alive=0
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ "$alive" = 1 ] || return 0
        sleep 0.1
    done
    return 1
}

stop_front() {
    local state=$1 pid
    [ -s "$state/nginx.pid" ] || return 0
    pid=$(cat "$state/nginx.pid")
    kill -QUIT "$pid" 2>/dev/null || return 0
    gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
}

# The manager stops its cache process when told to end; both are waited for.
stop_varnish() {
    local state=$1 manager workers
    if [ -s "$state/varnishd.pid" ]; then
        manager=$(cat "$state/varnishd.pid")
        workers=$(pgrep -P "$manager" 2>/dev/null || true)
        if kill -TERM "$manager" 2>/dev/null; then
            # shellcheck disable=SC2086 # one pid a word
            if ! gone "$manager" $workers; then
                # shellcheck disable=SC2086
                kill -KILL "$manager" $workers 2>/dev/null || true
                # shellcheck disable=SC2086
                gone "$manager" $workers || true
            fi
        fi
        rm -f "$state/varnishd.pid"
    fi
    if [ -s "$state/varnish_workdir" ]; then
        rm -rf "$(cat "$state/varnish_workdir")"
        rm -f "$state/varnish_workdir"
    fi
}

stop() {
    stop_front "$1"
    stop_varnish "$1"
}

write_front_config() {
    local state=$1 certs=$2 https_port=$3 varnish_port=$4 origin_port=$5 user_line=""
    [ "$(id -u)" -ne 0 ] || user_line="user root root;"
    cat >"$state/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log info;
events { worker_connections 256; }
http {
    server_tokens off;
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

    upstream edge_cache {
        server 127.0.0.1:$varnish_port;
        keepalive 16;
    }
    server {
        listen 127.0.0.1:$https_port ssl;
        ssl_certificate $certs/server.pem;
        ssl_certificate_key $certs/server.key;
        # Passed on as they come: headers (Range among them) and answers, unbuffered, uncached.
        proxy_http_version 1.1;
        proxy_set_header Connection "";
        proxy_set_header Host \$http_host;
        proxy_buffering off;
        location / {
            proxy_pass http://edge_cache;
        }
        location = /login.php {
            proxy_pass http://127.0.0.1:$origin_port;
        }
    }
}
CONF
}

start_varnish() {
    local state=$1 origin_port=$2 varnish_port=$3 workdir
    if [ "$(id -u)" -eq 0 ]; then
        # varnishd's unix jail runs the manager as "varnish" and the cache process as "vcache";
        # both must reach the working folder, which a private STATE_DIR's parents may not let.
        getent passwd varnish >/dev/null && getent passwd vcache >/dev/null ||
            { echo "serve-edge: the varnish and vcache users are missing (apt-get install varnish)" >&2; exit 1; }
        workdir=$(mktemp -d /tmp/velmor-edge-varnish.XXXXXX)
        chmod 0755 "$workdir"
        echo "$workdir" >"$state/varnish_workdir"
        workdir=$workdir/work
    else
        workdir=$state/varnish
    fi
    # Debian's service starts it with -j unix,user=vcache -a :6081 -T localhost:6082 -f
    # /etc/varnish/default.vcl -s malloc,256m: here the same storage and parameters, the
    # backend on the command line, no management port, loopback only (EDGE_STORAGE may give
    # more room). Without -F the manager returns once its cache process runs (or fails, e.g.
    # when the port was taken meanwhile).
    varnishd -n "$workdir" -a "127.0.0.1:$varnish_port" -b "127.0.0.1:$origin_port" \
        -s "${EDGE_STORAGE:-malloc,256m}" -T none -P "$state/varnishd.pid" >>"$state/varnish.log" 2>&1
}

start() {
    local state=$1 origin_port=$2 certs=$3
    [[ "$origin_port" =~ ^[0-9]+$ ]] || { echo "serve-edge: the origin's port must be a number" >&2; exit 2; }
    command -v varnishd >/dev/null || { echo "serve-edge: varnishd not found (scripts/deps.sh)" >&2; exit 1; }
    mkdir -p "$state/tmp"
    state=$(cd "$state" && pwd) certs=$(cd "$certs" && pwd)
    [ -s "$certs/server.pem" ] && [ -s "$certs/server.key" ] ||
        { echo "serve-edge: no server.pem/server.key in $certs" >&2; exit 1; }
    # A port found free can be taken before it is bound; try a few.
    local attempt https_port varnish_port
    for attempt in 1 2 3 4 5; do
        https_port=$(free_port) varnish_port=$(free_port)
        [ "$https_port" != "$varnish_port" ] || continue
        : >"$state/access.log"
        : >"$state/traffic.log"
        : >"$state/ranges.log"
        if start_varnish "$state" "$origin_port" "$varnish_port"; then
            write_front_config "$state" "$certs" "$https_port" "$varnish_port" "$origin_port"
            if nginx -p "$state" -c "$state/nginx.conf" -e "$state/error.log" 2>>"$state/error.log"; then
                echo "$https_port" >"$state/https_port"
                echo "$varnish_port" >"$state/varnish_port"
                echo "https://127.0.0.1:$https_port"
                return 0
            fi
        fi
        stop "$state"
        echo "serve-edge: attempt $attempt failed; see $state/varnish.log and $state/error.log" >&2
    done
    exit 1
}

case "${1:-}" in
    start) [ $# -eq 4 ] || usage; shift; start "$@" ;;
    stop) [ $# -eq 2 ] || usage; stop "$2" ;;
    *) usage ;;
esac
