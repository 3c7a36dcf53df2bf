#!/usr/bin/env bash
# tools/deploy/velmor-deploy to a server over SFTP (Debian's sshd on a port of its own, key
# authentication only, reached by rclone's sftp backend with its key in RCLONE_CONFIG_VPS_*
# variables), whose folder nginx serves (scripts/serve-release.sh), checked from outside
# through that nginx and through three fronts that keep what they should not: one serves an old
# manifest, one a 404 it kept for a new object, one an old launcher record; each is reported,
# and nothing is collected.
# The same release deployed again writes nothing on the server (one of its files has a block
# index, two folders down in client/blocks/bin/data/).
# An object on the server with other bytes (of another size, of the same size) stops the
# deploy before the manifest and is not overwritten; half an object a cut upload left where new
# objects arrive is sent again whole. The client key is in no output or log.
source "$(dirname "$0")/common.sh"
source "$project_dir/tests/deploy/rigs.sh"

client=$work/client
mkdir -p "$client/bin/data"
printf '#!/bin/sh\necho "VelmorOT test client"\n' >"$client/bin/vxc.bin"
chmod 0755 "$client/bin/vxc.bin"
for n in 1 2 3; do printf 'file %s\n' "$n" >"$client/bin/data/f$n.txt"; done
head -c $((2 * 1024 * 1024)) /dev/urandom >"$client/bin/data/large.dat"

start_sshd
target=$work/vps
mkdir -p "$target"
"$project_dir/scripts/serve-release.sh" start "$work/nginx-origin" "$target" "$CERT_DIR" 37 >/dev/null ||
    failed "nginx did not start: $(cat "$work/nginx-origin/error.log")"
origin=https://127.0.0.1:$(cat "$work/nginx-origin/https_port")
origin_http=http://127.0.0.1:$(cat "$work/nginx-origin/http_port")/
CACHE=all start_front stale "$origin_http"
stale=https://127.0.0.1:$front_port
CACHE=objects start_front early "$origin_http"
early=https://127.0.0.1:$front_port
CACHE=records start_front records "$origin_http"
records=https://127.0.0.1:$front_port
remote=vps:$target

# deploy_to LOG URL [ARGUMENTS…]: the deploy checked through URL, its status left in $status.
deploy_to() {
    local log=$1 url=$2
    shift 2
    status=0
    deploy "$work/$log" --from "$www" --to "$remote" --url "$url" --ca-file "$CERT_DIR/ca.pem" \
        --cache-headers no "$@" || status=$?
}
# must_say LOG TEXT: the deploy's output holds TEXT.
must_say() { grep -qF -- "$2" "$work/$1" || failed "$1 does not say \"$2\": $(cat "$work/$1")"; }
served_version() { curl -fsS --cacert "$CERT_DIR/ca.pem" "$1/client/manifest.json" | python3 -c 'import json, sys; print(json.load(sys.stdin)["version"])'; }

publish 1.0 "$client"
deploy_to deploy-1.log "$origin"
[ "$status" -eq 0 ] || failed "the first deploy: $(cat "$work/deploy-1.log")"
diff -r "$www/client" "$target/client" >/dev/null || failed "the server's folder is not the release"
[ "$(served_version "$stale")" = 1.0 ] || failed "the stale front does not serve 1.0"

# The second release, read through the front that kept the first manifest: reported, bounded.
printf 'file 2, second release\n' >"$client/bin/data/f2.txt"
publish 2.0 "$client"
new_object=$(sha256sum "$client/bin/data/f2.txt" | cut -d' ' -f1)
store_state "$target" >"$work/target-1"
deploy_to deploy-2-stale.log "$stale" --wait 3
[ "$status" -eq 1 ] || failed "the deploy through a stale front ended with $status: $(cat "$work/deploy-2-stale.log")"
must_say deploy-2-stale.log "still serves another manifest (version 1.0), not the manifest of 2.0 just sent"
must_say deploy-2-stale.log "nothing collected"
store_state "$target" >"$work/target-2"
store_changes "$work/target-1" "$work/target-2" | sort >"$work/written-2"
# Only what the second release changed reached the server, counted in its folder.
package=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["bootstrap"]["hash"])' "$www/client/manifest.json")
sort >"$work/expected-2" <<FILES
client/objects/$new_object
client/objects/$package
client/files/bin/data/f2.txt
client/files/VelmorOT-Client.zip
client/history/00000002.json
client/manifest.json
FILES
same_text "$work/expected-2" "$work/written-2" "the files the second deploy wrote"

# A front that kept a 404 for the new object, asked before the object was there.
deploy_to deploy-2-early.log "$early" --wait 10
[ "$status" -eq 0 ] || failed "the deploy through the objects front: $(cat "$work/deploy-2-early.log")"
printf 'file 3, third release\n' >"$client/bin/data/f3.txt"
publish 3.0 "$client"
third_object=$(sha256sum "$client/bin/data/f3.txt" | cut -d' ' -f1)
[ "$(curl -s -o /dev/null -w '%{http_code}' --cacert "$CERT_DIR/ca.pem" "$early/client/objects/$third_object")" = 404 ] ||
    failed "the early front did not answer 404 for an object not sent yet"
deploy_to deploy-3-early.log "$early" --wait 10
[ "$status" -eq 1 ] || failed "the deploy through the front with a kept 404 ended with $status: $(cat "$work/deploy-3-early.log")"
must_say deploy-3-early.log "/client/objects/$third_object: HEAD answers 404 (missing)"
must_say deploy-3-early.log "nothing collected"
# Through the origin the same release checks whole, and nothing more is sent.
deploy_to deploy-3.log "$origin"
[ "$status" -eq 0 ] || failed "the third deploy through the origin: $(cat "$work/deploy-3.log")"
must_say deploy-3.log "objects: 0 sent"
must_say deploy-3.log "3.0 is live"
# Once more: nothing written on the server.
store_state "$target" >"$work/target-3"
deploy_to deploy-3-again.log "$origin"
[ "$status" -eq 0 ] || failed "the third deploy again: $(cat "$work/deploy-3-again.log")"
store_state "$target" >"$work/target-3-again"
[ -z "$(store_changes "$work/target-3" "$work/target-3-again")" ] ||
    failed "deploying 3.0 again wrote $(store_changes "$work/target-3" "$work/target-3-again")"
must_say deploy-3-again.log "files and records: 0 sent"
must_say deploy-3-again.log "history: 0 entries sent"
must_say deploy-3-again.log "manifest of 3.0: already there"

# Objects on the server with other bytes stop the deploy before the manifest; none is replaced.
printf 'file 1, fourth release\n' >"$client/bin/data/f1.txt"
publish 4.0 "$client"
fourth_object=$(sha256sum "$client/bin/data/f1.txt" | cut -d' ' -f1)
for clash in longer same-size; do
    case $clash in
        longer) { cat "$client/bin/data/f1.txt"; echo extra; } >"$target/client/objects/$fourth_object" ;;
        same-size) tr 'a-z' 'A-Z' <"$client/bin/data/f1.txt" >"$target/client/objects/$fourth_object" ;;
    esac
    cp "$target/client/objects/$fourth_object" "$work/clash"
    deploy_to "deploy-4-$clash.log" "$origin"
    [ "$status" -eq 1 ] || failed "a deploy over an object with other bytes ($clash) ended with $status"
    cmp -s "$work/clash" "$target/client/objects/$fourth_object" || failed "the clashing object ($clash) was overwritten"
    cmp -s "$www/client/history/00000003.json" "$target/client/manifest.json" ||
        failed "the manifest changed although an object clashed ($clash)"
done
must_say deploy-4-longer.log "objects on the remote have other bytes than the release's (not overwritten): $fourth_object"
must_say deploy-4-same-size.log "immutable file modified"
rm "$target/client/objects/$fourth_object"
# What an upload cut halfway leaves (rclone writes an SFTP file in place): half the object, in
# the folder where new objects arrive; the next deploy sends it whole and moves it into place.
mkdir -p "$target/client/objects-incoming"
head -c 10 "$client/bin/data/f1.txt" >"$target/client/objects-incoming/$fourth_object"
deploy_to deploy-4.log "$origin"
[ "$status" -eq 0 ] || failed "the fourth deploy once the clash was removed: $(cat "$work/deploy-4.log")"
cmp -s "$client/bin/data/f1.txt" "$target/client/objects/$fourth_object" || failed "the fourth release's object is not whole"
[ ! -e "$target/client/objects-incoming" ] || failed "the deploy left client/objects-incoming: $(ls "$target/client/objects-incoming")"
[ "$(served_version "$origin")" = 4.0 ] || failed "the origin does not serve 4.0"

# A new launcher build, deployed while a front still serves the launcher record it kept: the
# old record is reported and nothing is collected; through the origin the record and the build
# check whole.
curl -fsS --cacert "$CERT_DIR/ca.pem" -o /dev/null "$records/client/files/launcher.json" ||
    failed "the records front does not serve the launcher record"
"$WINDOWS_PROGRAM" 3.1.0 4096 "$work/launcher-build.exe" || failed "cannot make the launcher build"
"$PUBLISHER" --client "$client" --version 5.0 --out "$www" --launcher "$work/launcher-build.exe" \
    --launcher-version 3.1.0 --launcher-url https://127.0.0.1/downloads/velmor-launcher-setup.exe \
    --launcher-build "windows-x86_64=$work/launcher-build.exe" >"$work/publish-5.0.log" ||
    failed "publishing 5.0: $(cat "$work/publish-5.0.log")"
deploy_to deploy-5-records.log "$records" --wait 3
[ "$status" -eq 1 ] || failed "the deploy through a front with an old record ended with $status: $(cat "$work/deploy-5-records.log")"
must_say deploy-5-records.log "/client/files/launcher.json: serves other bytes than the ones just sent (stale)"
must_say deploy-5-records.log "nothing collected"
deploy_to deploy-5.log "$origin"
[ "$status" -eq 0 ] || failed "the fifth deploy through the origin: $(cat "$work/deploy-5.log")"
must_say deploy-5.log "the launcher record and 1 launcher builds"
cmp -s "$work/launcher-build.exe" "$target/client/launcher/windows-x86_64/3.1.0/velmor-launcher.exe" ||
    failed "the launcher build on the server is not the one published"

# The client's private key (one of its lines) is in no output or log of the test.
secret_line=$(sed -n 3p "$work/sshd/client_key")
[ -n "$secret_line" ] || failed "no key line to look for"
secret_absent "$secret_line" "$work"/deploy-*.log "$work/sshd/sshd.log" "$work"/nginx-*/*.log
cp "$work"/deploy-*.log "$artifacts/"
echo "e2e deploy over SFTP: ok ($artifacts)"
