# shellcheck shell=bash
# Apache Traffic Server as a reverse proxy with the rules of Debian's /etc/trafficserver; sourced
# by scripts/serve-cache-edge.sh. records.config keeps every cache setting Debian ships
# (proxy.config.http.cache.*, required_headers 2, the heuristic lifetimes, ram_cache_cutoff,
# max_doc_size 0, ...) and cache.config stays empty; storage.config keeps its 256M, in a file of
# the state folder instead of /var/cache/trafficserver.

# traffic_server drops root for proxy.config.admin.user_id, which Debian sets to this user.
# shellcheck disable=SC2034 # read by serve-cache-edge.sh
edge_user=trafficserver

# write_edge_config STATE PORT ORIGIN_PORT CERT_DIR
write_edge_config() {
    local state=$1 port=$2 origin_port=$3 certs=$4 etc=$1/etc
    rm -rf "$etc"
    cp -a /etc/trafficserver "$etc"
    mkdir -p "$state/cache" "$state/run"
    # The edge's own copy of the certificate pair, which its user can read.
    cp "$certs/server.pem" "$certs/server.key" "$etc/"
    # Debian's port 8080 (IPv4 and IPv6, plain HTTP) becomes one TLS port on loopback.
    replace_line "$etc/records.config" "CONFIG proxy.config.http.server_ports STRING 8080 8080:ipv6" \
        "CONFIG proxy.config.http.server_ports STRING $port:ssl:ip-in=127.0.0.1"
    # The cache's 256M in the state folder.
    replace_line "$etc/storage.config" "/var/cache/trafficserver 256M" "$state/cache 256M"
    # Debian's remap.config is empty, and reverse_proxy.enabled 1 with remap_required 1 refuses
    # every request until a rule names the site: https://127.0.0.1/ (the launcher's base
    # address) is the origin's plain HTTP port. Its certificate is the test authority's.
    echo "map https://127.0.0.1/ http://127.0.0.1:$origin_port/" >>"$etc/remap.config"
    echo "dest_ip=* ssl_cert_name=$etc/server.pem ssl_key_name=$etc/server.key" >>"$etc/ssl_multicert.config"
    # Beside Debian's binary log, edge-access.log of serve-cache-edge.sh, as text: psql is the
    # whole reply's bytes, pshl its headers'.
    replace_line "$etc/logging.yaml" "  logs:" \
"    - name: velmor_edge
      format: '%<cqhm> /%<cqup> %<pssc> %<psql> %<pshl>'
  logs:
    - filename: edge-access
      format: velmor_edge
      mode: ascii"
    # Where the configuration, cache, logs and runtime files are: the state folder, instead of
    # /etc/trafficserver, /var/cache/trafficserver, /var/log/trafficserver and
    # /run/trafficserver; the programs and plugins are Debian's.
    cat >"$state/runroot.yaml" <<YAML
prefix: /usr
exec_prefix: /usr
bindir: /usr/bin
sbindir: /usr/sbin
sysconfdir: $etc
datadir: $state/cache
includedir: /usr/include
libdir: /usr/lib/trafficserver
libexecdir: /usr/lib/trafficserver/modules
localstatedir: $state
runtimedir: $state/run
logdir: $state
cachedir: $state/cache
YAML
}

# run_edge STATE: traffic_server alone (no traffic_manager), in the foreground until SIGTERM.
run_edge() {
    TS_RUNROOT=$1/runroot.yaml exec traffic_server >"$1/traffic_server.out" 2>&1
}

# The log that says when Traffic Server is ready, and the line that says it, after "cache
# enabled": a request before it would pass uncached.
edge_log() { echo "$1/diags.log"; }
# shellcheck disable=SC2034 # read by serve-cache-edge.sh
edge_ready_line='Traffic Server is fully initialized'
