#!/usr/bin/env bash
# tools/deploy/velmor-deploy against an S3-compatible store (npm's s3rver) behind nginx for TLS,
# with the real launcher's install self-test reading through that nginx. A release of 201 files
# (one of 2 MiB, whose block index lies two folders down, client/blocks/bin/data/, a folder s3rver
# lists only when asked for its files by name) is deployed and installed, and the third's update
# takes that file's patch; a second with one file
# changed sends only that file's object, the package's and the small records (counted in
# s3rver's own store folder); deploying it again sends nothing; a third deploy killed after each step (its objects arrived, moved into place,
# the files, the history) leaves the second installing whole, and the next deploy finishes it;
# the collection (--keep 2) lists, then removes, what no kept release names, and the current
# release still installs. A key the store refuses fails before anything is written; rclone's
# secret key is never in any output.
source "$(dirname "$0")/common.sh"
source "$project_dir/tests/deploy/rigs.sh"
# rclone's S3 client cannot load a CA bundle named by AWS_CA_BUNDLE (velmor-deploy hands it to
# rclone as --ca-cert); this store is plain HTTP and needs none.
unset AWS_CA_BUNDLE

client1=$work/client-1.0
mkdir -p "$client1/bin/data"
printf '#!/bin/sh\necho "VelmorOT test client"\n' >"$client1/bin/vxc.bin"
chmod 0755 "$client1/bin/vxc.bin"
for n in $(seq -w 1 199); do printf 'file %s of the first release\n' "$n" >"$client1/bin/data/f$n.txt"; done
head -c $((2 * 1024 * 1024)) /dev/urandom >"$client1/bin/data/large.dat"
client2=$work/client-2.0 client3=$work/client-3.0
cp -a "$client1" "$client2"
printf 'changed in the second release\n' >"$client2/bin/data/f100.txt"
cp -a "$client2" "$client3"
printf 'changed in the third release\n' >"$client3/bin/data/f007.txt"
# 1 % of the large file's blocks changed: the third release offers it as a patch from the second.
edited "$client2/bin/data/large.dat" "$client3/bin/data/large.dat" 3

start_s3rver
start_front s3 "http://127.0.0.1:$s3_port/velmor/"
start_relay front "$front_port"
store=$work/s3/velmor
remote=s3store:velmor
url=https://127.0.0.1:$front_port

# deployed LOG ARGUMENTS…: a deploy that must succeed.
deployed() {
    local log=$1
    shift
    deploy "$work/$log" --from "$www" --to "$remote" --url "$url" --ca-file "$CERT_DIR/ca.pem" "$@" ||
        failed "deploy $log: $(cat "$work/$log")"
}
# install_run NAME FOLDER VERSION CLIENT: a run of the launcher installs VERSION into FOLDER.
install_run() {
    start_run "$1" "$2" "$relay_url"
    finish_run "$1"
    expect_run "$1" "$3"
    same_tree_as "$4" "$2"
}
# s3rver keeps each key as KEY._S3rver_object beside its metadata: the keys written between
# two listings.
written_keys() { store_changes "$1" "$2" | sed -n 's/\._S3rver_object$//p' | sort; }

publish 1.0 "$client1"
deployed deploy-1.log
install_run first "$work/folder-1" 1.0 "$client1"

# The second release: the changed file's object and the new package, the file at its path, the
# package at its path, the history entry and the manifest; nothing else.
publish 2.0 "$client2"
store_state "$store" >"$work/store-1"
# Credentials the store refuses: a clear failure, nothing written.
status=0
RCLONE_CONFIG_S3STORE_ACCESS_KEY_ID=NOT-THE-STORES deploy "$work/deploy-2-refused.log" --from "$www" \
    --to "$remote" --url "$url" --ca-file "$CERT_DIR/ca.pem" || status=$?
[ "$status" -eq 1 ] || failed "a deploy with a key the store refuses ended with $status"
grep -q 'listing client/history on the remote failed .*InvalidAccessKeyId' "$work/deploy-2-refused.log" ||
    failed "the refused deploy says: $(cat "$work/deploy-2-refused.log")"
store_state "$store" >"$work/store-1-refused"
cmp -s "$work/store-1" "$work/store-1-refused" || failed "a refused deploy changed the store"
# The release goes up through a remote given on the command line, secret and all: its values
# are never shown.
remote=":s3,provider=Other,access_key_id=S3RVER,secret_access_key=$s3_secret,endpoint='http://127.0.0.1:$s3_port',force_path_style=true:velmor"
deployed deploy-2.log
grep -q '^velmor-deploy: deploying 2.0 to :s3,provider=…,access_key_id=…,secret_access_key=…' "$work/deploy-2.log" ||
    failed "the deploy names the remote as: $(head -1 "$work/deploy-2.log")"
remote=s3store:velmor
store_state "$store" >"$work/store-2"
written_keys "$work/store-1" "$work/store-2" >"$work/written-2"
package=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["bootstrap"]["hash"])' "$www/client/manifest.json")
sort >"$work/expected-2" <<KEYS
client/objects/$(sha256sum "$client2/bin/data/f100.txt" | cut -d' ' -f1)
client/objects/$package
client/files/bin/data/f100.txt
client/files/VelmorOT-Client.zip
client/history/00000002.json
client/manifest.json
KEYS
same_text "$work/expected-2" "$work/written-2" "the keys the second deploy wrote"
echo "second release, 1 of 201 files changed: $(grep -c '^client/objects/' "$work/written-2") objects and $(grep -vc '^client/objects/' "$work/written-2") other keys written"

# The same release again: nothing written.
deployed deploy-2-again.log
store_state "$store" >"$work/store-2-again"
[ -z "$(written_keys "$work/store-2" "$work/store-2-again")" ] ||
    failed "deploying 2.0 again wrote $(written_keys "$work/store-2" "$work/store-2-again")"
grep -q 'objects: 0 sent' "$work/deploy-2-again.log" || failed "the deploy again says: $(cat "$work/deploy-2-again.log")"
grep -q 'files and records: 0 sent' "$work/deploy-2-again.log" ||
    failed "the deploy again says: $(cat "$work/deploy-2-again.log")"
echo "second release deployed again: $(written_keys "$work/store-2" "$work/store-2-again" | grep -c .) keys written"
install_run update "$work/folder-1" 2.0 "$client2"

# The third release, its deploy killed after each step before the manifest: the second still
# installs whole from nothing every time.
publish 3.0 "$client3"
for step in incoming objects files history; do
    held_rclone=$(rclone_held_after "$step")
    PATH="$held_rclone:$PATH" "$deploy_tool" --from "$www" --to "$remote" --url "$url" \
        --ca-file "$CERT_DIR/ca.pem" >"$work/deploy-3-$step.log" 2>&1 &
    held=$!
    background_pids+=("$held")
    held_or_ended() { [ -e "$held_rclone/held" ] || ! kill -0 "$held"; }
    within 120 held_or_ended && [ -e "$held_rclone/held" ] ||
        failed "the deploy held after $step did not get there: $(cat "$work/deploy-3-$step.log")"
    background_pids+=("$(cat "$held_rclone/held")")
    kill -KILL "$held"
    # The stopped rclone may already have gone with its parent (a stopped orphan gets SIGHUP).
    kill -KILL "$(cat "$held_rclone/held")" 2>/dev/null || true
    wait "$held" 2>/dev/null || true
    install_run "killed-after-$step" "$work/fresh-$step" 2.0 "$client2"
done
deployed deploy-3.log
install_run update-3 "$work/folder-1" 3.0 "$client3"
grep -q "patch bin/data/large.dat: [0-9]* bytes baixados em vez de 2097152$" "$(run_log update-3)" ||
    failed "the update to 3.0 did not take the large file's patch: $(grep large.dat "$(run_log update-3)")"

# The collection: with --keep 2, what the first release named and the later two do not.
named() { python3 - "$@" <<'PY'
import json, sys
for path in sys.argv[1:]:
    m = json.load(open(path))
    files = m["files"].values()
    frames = [f["zstd"] for f in files if "zstd" in f] + [p for f in files for p in f.get("patches", [])]
    for r in [m["bootstrap"], *files, *m.get("block_indices", {}).get("files", {}).values(), *frames]:
        print(r["hash"])
PY
}
named "$www/client/history/00000003.json" | sort -u >"$work/named-3"
named "$www/client/history/00000002.json" "$www/client/history/00000003.json" | sort -u >"$work/named-kept"
named "$www/client/history/00000001.json" | sort -u |
    comm -23 - "$work/named-kept" >"$work/expected-removed"
[ -s "$work/expected-removed" ] || failed "the first release names nothing the later two do not"
store_state "$store" >"$work/store-3"
deployed deploy-gc-dry.log --keep 2 --dry-run
sed -n 's|^would remove client/objects/||p' "$work/deploy-gc-dry.log" | sort >"$work/listed-removed"
same_text "$work/expected-removed" "$work/listed-removed" "the objects the dry run lists"
store_state "$store" >"$work/store-3-dry"
cmp -s "$work/store-3" "$work/store-3-dry" || failed "the dry run changed the store"
deployed deploy-gc.log --keep 2
(cd "$store/client/objects" && ls | sed -n 's/\._S3rver_object$//p' | sort) >"$work/objects-left"
[ -z "$(comm -12 "$work/objects-left" "$work/expected-removed")" ] ||
    failed "objects left that the collection should remove: $(comm -12 "$work/objects-left" "$work/expected-removed")"
[ -z "$(comm -23 "$work/named-kept" "$work/objects-left")" ] ||
    failed "the collection removed objects the kept releases name: $(comm -23 "$work/named-kept" "$work/objects-left")"
echo "collection with --keep 2: $(wc -l <"$work/expected-removed") objects removed, $(wc -l <"$work/objects-left") kept"
install_run after-collection "$work/fresh-after" 3.0 "$client3"

# rclone's secret key, in the test's rclone.conf and once on the command line, is in no output.
secret_absent "$s3_secret" "$work"/deploy-*.log "$work"/nginx-*/*.log "$work/s3rver.log"
cp "$work"/deploy-*.log "$artifacts/"
echo "e2e deploy to S3: ok ($artifacts)"
