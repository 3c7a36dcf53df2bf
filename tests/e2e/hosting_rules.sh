#!/usr/bin/env bash
# The rules of docs/hosting.md as the test servers apply them, with curl and no launcher. The
# doc's nginx block is the one scripts/serve-release.sh writes, but for its four named values.
# Both of the script's servers send the year-long rule on objects' answers ("no-store" on an
# object's 404) and "no-cache" on the rest of client/, errors included, with ETag and
# Last-Modified; RANGES gives the three
# ways a host answers several ranges. The Varnish edge of scripts/serve-edge.sh answers several
# ranges with a 416 and one with its 206, asks the origin for the manifest each time, keeps an
# object after one fetch, and sends /login.php to the origin.
source "$(dirname "$0")/common.sh"

"$project_dir/scripts/make-sample-client.sh" "$work/client" 1
publish 1.0 "$work/client"
object=$(served_uri bin/data/world-1.dat)
start_origin nginx
start_origin nginx-single RANGES=single
start_origin nginx-refuse RANGES=refuse-several
start_edge edge nginx
https() { echo "https://127.0.0.1:$(cat "$work/$1/https_port")"; }
plain() { echo "http://127.0.0.1:$(cat "$work/$1/http_port")"; }

# answer URL [CURL_ARGUMENTS…]: "STATUS|CACHE_CONTROL|TYPE|validators" of a GET, the type without
# its parameters, "validators" when both ETag and Last-Modified came.
answer() {
    local url=$1
    shift
    curl -sS --cacert "$CERT_DIR/ca.pem" -o /dev/null -D - "$@" "$url" | tr -d '\r' | awk '
        NR == 1 {status = $2}
        tolower($1) == "cache-control:" {sub(/^[^:]*: */, ""); cache = $0}
        tolower($1) == "content-type:" {sub(/^[^:]*: */, ""); sub(/;.*/, ""); type = $0}
        tolower($1) == "etag:" {etag = 1}
        tolower($1) == "last-modified:" {modified = 1}
        END {print status "|" cache "|" type "|" (etag && modified ? "validators" : "")}'
}
expect() {
    local what=$1 expected=$2 got
    shift 2
    got=$(answer "$@")
    [ "$got" = "$expected" ] || failed "$what: $got, not $expected"
}

immutable="public, max-age=31536000, immutable"
for base in "$(https nginx)" "$(plain nginx)"; do
    expect "$base an object" "200|$immutable|application/octet-stream|validators" "$base$object"
    expect "$base a range of an object" "206|$immutable|application/octet-stream|validators" \
        "$base$object" -r 0-99
    expect "$base the manifest" "200|no-cache|application/json|validators" "$base/client/manifest.json"
    expect "$base the launcher record" "200|no-cache|application/json|validators" \
        "$base/client/files/launcher.json"
    expect "$base a file by path" "200|no-cache|application/octet-stream|validators" \
        "$base/client/files/bin/vxc.bin"
    expect "$base the history" "200|no-cache|application/json|validators" \
        "$base/client/history/00000001.json"
    expect "$base an object not there" "404|no-store|text/html|" "$base/client/objects/$(printf '%064d' 0)"
    expect "$base a signature not there" "404|no-cache|text/html|" "$base/client/manifest.json.minisig"
    [ "$(curl -sS --cacert "$CERT_DIR/ca.pem" -X POST -d '{"type":"cacheinfo"}' "$base/login.php")" = \
        '{"playersonline":37}' ] || failed "$base/login.php does not answer the players-online query"
done

# Several ranges, by each kind of host; one range always gets its 206.
several=(-r 0-99,4096-4195)
expect "nginx, several ranges" "206|$immutable|multipart/byteranges|validators" "$(https nginx)$object" "${several[@]}"
expect "max_ranges 1, several ranges" "200|$immutable|application/octet-stream|validators" \
    "$(https nginx-single)$object" "${several[@]}"
expect "max_ranges 1, one range" "206|$immutable|application/octet-stream|validators" \
    "$(https nginx-single)$object" -r 0-99
expect "refusing several, several ranges" "416||text/html|" "$(plain nginx-refuse)$object" "${several[@]}"
expect "refusing several, one range" "206|$immutable|application/octet-stream|validators" \
    "$(plain nginx-refuse)$object" -r 0-99

# The edge: Varnish's own answers to ranges, the manifest asked of the origin every time, the
# object kept after its first fetch, /login.php at the origin.
edge=$(https edge)
origin_log=$work/origin-since.log
origin_before=$(wc -l <"$work/nginx/http-access.log")
since_edge() { tail -n +"$((origin_before + 1))" "$work/nginx/http-access.log" >"$origin_log"; }
expect "the edge, several ranges" "416|$immutable|application/octet-stream|validators" "$edge$object" "${several[@]}"
[ "$(curl -sS --cacert "$CERT_DIR/ca.pem" -o /dev/null -r 4096-4195 -w '%{http_code} %header{content-range}' "$edge$object")" = \
    "206 bytes 4096-4195/262144" ] || failed "the edge does not answer one range with its 206"
for _ in 1 2 3; do expect "the edge, the manifest" "200|no-cache|application/json|validators" "$edge/client/manifest.json"; done
expect "the edge, the object whole" "200|$immutable|application/octet-stream|validators" "$edge$object"
since_edge
[ "$(grep -c "^GET /client/manifest.json 200 " "$origin_log")" -eq 3 ] ||
    failed "the edge did not ask the origin for the manifest each time: $(cat "$origin_log")"
[ "$(grep -c "^GET $object " "$origin_log")" -eq 1 ] ||
    failed "the edge did not keep the object after one fetch: $(cat "$origin_log")"
grep -qx "GET $object 200 262144" "$origin_log" || failed "the edge fetched the object other than whole: $(cat "$origin_log")"
[ "$(curl -sS --cacert "$CERT_DIR/ca.pem" -X POST -d '{"type":"cacheinfo"}' "$edge/login.php")" = \
    '{"playersonline":37}' ] || failed "the edge does not pass /login.php on"
since_edge
grep -q '^POST /login.php 200 ' "$origin_log" || failed "/login.php did not reach the origin"

# The doc's block: the script's HTTPS server with an operator's port, certificate pair, folder and
# web application.
awk '/^    server \{/ {on = 1} on {print substr($0, 5)} on && /^    \}/ {exit}' "$work/nginx/nginx.conf" |
    sed -E -e 's/^    listen 127\.0\.0\.1:[0-9]+ ssl;$/    listen 443 ssl;/' \
        -e "s#^    ssl_certificate $CERT_DIR/server.pem;#    ssl_certificate /etc/ssl/velmor/update.pem;#" \
        -e "s#^    ssl_certificate_key $CERT_DIR/server.key;#    ssl_certificate_key /etc/ssl/velmor/update.key;#" \
        -e "s#^    root $www;#    root /srv/www/update;#" \
        -e '/^        default_type application\/json;$/d' \
        -e "s#^        return 200 '\\{\"playersonline\":37\\}';#        proxy_pass http://127.0.0.1:8080;#" \
        >"$work/script-block.conf"
awk '/^<!-- The block of scripts\/serve-release.sh/ {on = 1; next} on && /^```nginx$/ {grab = 1; next}
    grab && /^```$/ {exit} grab {print}' "$project_dir/docs/hosting.md" >"$work/doc-block.conf"
[ -s "$work/doc-block.conf" ] || failed "no nginx block in docs/hosting.md"
same_text "$work/doc-block.conf" "$work/script-block.conf" "the server block of docs/hosting.md"
echo "e2e hosting rules: ok"
