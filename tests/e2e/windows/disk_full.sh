#!/usr/bin/env bash
# The update under Wine on a disk too small for it (a 2 MiB tmpfs, on_small_disk.sh), against
# nginx serving releases of the Linux publisher: it stops at the first file that does not fit
# with Windows' text for a full disk, that file keeps its old content and no part of it stays
# behind; a bootstrap package that does not fit is removed. Files beside the game are never
# touched. A launcher build that does not fit is not staged and no part of it stays (the accepted
# record's serial does); an install
# on a disk the launcher cannot write stages nothing. OPERATION is velmor-run-operation.exe; SMALL_DISK_PREFIX a Wine prefix for the
# namespace's own Wine.
source "$(dirname "$0")/../common.sh"
[ -n "${OPERATION:-}" ] && [ -n "${SMALL_DISK_PREFIX:-}" ] || failed "OPERATION and SMALL_DISK_PREFIX must be set"
export LC_ALL=C.UTF-8
readonly kib=1024
# The system's text for ERROR_DISK_FULL as Wine 8 gives it (Windows: "There is not enough space
# on the disk.").
readonly disk_full="Disk full."

"$project_dir/scripts/serve-release.sh" start "$work/nginx" "$www" "$CERT_DIR" 37 >/dev/null
base_url=https://localhost:$(cat "$work/nginx/https_port")
ca_file=Z:$CERT_DIR/ca.pem
mkdir -p "$work/disk"

random_file() { mkdir -p "$(dirname "$1")"; head -c "$2" /dev/urandom >"$1"; }
text_file() { mkdir -p "$(dirname "$1")"; printf '%s' "$2" >"$1"; }

# run_on_small_disk SEED OPERATION...: the operation's output; the disk's files in $work/left.txt.
run_on_small_disk() {
    local seed=$1 status=0
    shift
    "$e2e_dir/windows/on_small_disk.sh" "$work/disk" 2m "$seed" "$work/left.txt" \
        "$SMALL_DISK_PREFIX" "$OPERATION" "$@" >"$work/outcome.txt" 2>"$work/operation.err" ||
        status=$?
    [ "$status" -ne 77 ] || { echo "skipped: no user and mount namespace here"; exit 77; }
    [ "$status" -eq 1 ] || failed "the operation ended with $status, not 1: $(cat "$work/outcome.txt" "$work/operation.err")"
    [ -s "$work/left.txt" ] || failed "nothing was listed from the small disk"
}

# listing_of FOLDER: what on_small_disk.sh writes for these files.
listing_of() { (cd "$1" && find . -type f -exec sha256sum {} + | sort -k2); }

# Update: room for the old files and for a, then b, one at a time, but not for c after them.
client=$work/client-update
random_file "$client/bin/a.dat" $((512 * kib))
random_file "$client/bin/b.dat" $((512 * kib))
random_file "$client/bin/c.dat" $((1536 * kib))
text_file "$client/bin/d.dat" "new d"
text_file "$client/bin/vxc.bin" "client 2"
publish 2.0 "$client"
seed=$work/seed-update
for name in a b c d; do text_file "$seed/game/bin/$name.dat" "old $name"; done
text_file "$seed/game/bin/vxc.bin" "client 1"
text_file "$seed/game/bin/player.cfg" "volume=3"
text_file "$seed/saves/slot1" "level 40"
run_on_small_disk "$seed" update "$base_url" "$ca_file" "Z:$work/disk/game"
[ "$(head -n1 "$work/outcome.txt" | tr -d '\r')" = "write bin/c.dat: $disk_full" ] ||
    failed "update outcome: $(cat "$work/outcome.txt")"
expected=$work/expected-update
cp -a "$seed" "$expected"
cp "$client/bin/a.dat" "$client/bin/b.dat" "$expected/game/bin/"
listing_of "$expected" >"$work/expected.txt"
same_text "$work/expected.txt" "$work/left.txt" "the small disk after the update"

# Bootstrap: a package larger than the disk.
client=$work/client-install
random_file "$client/bin/data.dat" $((3 * 1024 * kib))
text_file "$client/bin/vxc.bin" "client"
publish 2.0 "$client"
seed=$work/seed-install
mkdir -p "$seed/game"
text_file "$seed/saves/slot1" "level 40"
run_on_small_disk "$seed" install "$base_url" "$ca_file" "Z:$work/disk/game"
[ "$(head -n1 "$work/outcome.txt" | tr -d '\r')" = "write: $disk_full" ] ||
    failed "install outcome: $(cat "$work/outcome.txt")"
listing_of "$seed" >"$work/expected.txt"
same_text "$work/expected.txt" "$work/left.txt" "the small disk after the install"

# The launcher's own update: a build of 3 MiB announced by a signed record, for an install
# running 2.0.0 on the small disk.
wine "$WINDOWS_PROGRAM" 3.0.0 $((3 * 1024 * kib)) "$(winepath -w "$work/build.exe")" </dev/null ||
    failed "cannot make the launcher build"
SIGN_KEY=$RELEASE_KEY publish 2.0 "$client" --launcher-build "windows-x86_64=$work/build.exe" \
    --serial 7
public_key=$(sed -n 2p "${RELEASE_KEY%.key}.pub")
seed=$work/seed-launcher
text_file "$seed/VelmorOT/velmor-launcher.exe" "starter"
text_file "$seed/VelmorOT/builds/2.0.0/velmor-launcher.exe" "build 2.0.0"
run_on_small_disk "$seed" stage-build "$base_url" "$ca_file" "Z:$work/disk/VelmorOT" 2.0.0 "$public_key"
[ "$(head -n1 "$work/outcome.txt" | tr -d '\r')" = "3.0.0 write: $disk_full" ] ||
    failed "stage-build outcome: $(cat "$work/outcome.txt")"
expected=$work/expected-launcher
cp -a "$seed" "$expected"
: >"$expected/VelmorOT/builds/_launcher.lock"
# The record was accepted before its build did not fit: its serial is kept.
text_file "$expected/VelmorOT/builds/release_serial.txt" 7
listing_of "$expected" >"$work/expected.txt"
same_text "$work/expected.txt" "$work/left.txt" "the small disk after staging the launcher build"
READ_ONLY=1 run_on_small_disk "$seed" stage-build "$base_url" "$ca_file" "Z:$work/disk/VelmorOT" \
    2.0.0 "$public_key"
[[ "$(head -n1 "$work/outcome.txt" | tr -d '\r')" == "pasta de instalação sem permissão de escrita: Z:"*"VelmorOT"?"builds: "* ]] ||
    failed "stage-build outcome on a read-only disk: $(cat "$work/outcome.txt")"
echo "read-only install: $(head -n1 "$work/outcome.txt" | tr -d '\r')"
listing_of "$seed" >"$work/expected.txt"
same_text "$work/expected.txt" "$work/left.txt" "the read-only disk"
[ -z "$(ls -A "$work/disk")" ] || failed "the small disk showed outside its namespace"
echo "disk full under Wine: ok"
