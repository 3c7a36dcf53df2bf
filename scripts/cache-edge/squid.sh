# shellcheck shell=bash
# Squid as an accelerator with the rules of Debian's /etc/squid/squid.conf; sourced by
# scripts/serve-cache-edge.sh. That file has refresh_pattern lines of its own, keeps Squid's
# compiled caching defaults otherwise (cache_mem 256 MB, maximum_object_size_in_memory 512 KB,
# range_offset_limit 0) and names no cache_dir, so the cache is in memory only: nothing of it
# goes to disk, here as on a machine that runs Debian's service.

# Squid drops root for the user Debian built it with.
# shellcheck disable=SC2034 # read by serve-cache-edge.sh
edge_user=proxy

# write_edge_config STATE PORT ORIGIN_PORT CERT_DIR
write_edge_config() {
    local state=$1 port=$2 origin_port=$3 certs=$4 conf=$1/squid.conf
    cp /etc/squid/squid.conf "$conf"
    # The edge's own copy of the certificate pair, which its user can read.
    cp "$certs/server.pem" "$certs/server.key" "$state/"
    # Debian's forward-proxy port becomes an accelerator's TLS port on loopback, answering for
    # https://127.0.0.1/ (the launcher's base address) with the test authority's certificate,
    # and every request goes to the origin's plain HTTP port. Debian's http_access rules stay:
    # they let 127.0.0.1 in, which is where the launchers come from.
    replace_line "$conf" "http_port 3128" \
"https_port 127.0.0.1:$port accel defaultsite=127.0.0.1 tls-cert=$state/server.pem tls-key=$state/server.key
cache_peer 127.0.0.1 parent $origin_port 0 no-query no-digest originserver name=origin"
    # Core files, the pid file and the logs go to the state folder instead of /var/spool/squid,
    # /run and /var/log/squid: Squid's own access log and edge-access.log of
    # serve-cache-edge.sh. The network measurement database (a file in /var/spool/squid) is not
    # kept. shutdown_lifetime 0: no 30 s grace for clients when the test ends the edge.
    replace_line "$conf" "coredump_dir /var/spool/squid" \
"coredump_dir $state
pid_filename $state/squid.pid
cache_log $state/cache.log
access_log stdio:$state/access.log squid
logformat velmor_edge %rm %rp %>Hs %<st %<sh
access_log stdio:$state/edge-access.log velmor_edge
netdb_filename none
shutdown_lifetime 0 seconds"
}

# run_edge STATE: Squid in the foreground (-N) until SIGTERM.
run_edge() {
    exec squid -N -f "$1/squid.conf" >"$1/squid.out" 2>&1
}

# The log that says when Squid is ready, and the line that says it: its TLS port is open and
# its memory cache ready.
edge_log() { echo "$1/cache.log"; }
# shellcheck disable=SC2034 # read by serve-cache-edge.sh
edge_ready_line='Accepting reverse-proxy HTTPS Socket connections'
