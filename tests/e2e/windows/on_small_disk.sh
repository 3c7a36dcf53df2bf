#!/usr/bin/env bash
# Runs a Windows program under Wine with a small disk: in a user and mount namespace of its own,
# DISK becomes a fresh tmpfs of SIZE, filled from the folder SEED first; afterwards LISTING gets
# the SHA-256 and relative path of every file the disk holds (the tmpfs goes with the namespace).
# Wine's server opens the files, so the namespace gets a server of its own: a tmpfs over its
# socket folder hides the one already running, and PREFIX is a Wine prefix for this use alone.
#
#   on_small_disk.sh DISK SIZE SEED LISTING PREFIX PROGRAM [ARGUMENT...]
# Ends with the program's status; 77 when this machine gives no such namespace. With READ_ONLY=1
# the disk is mounted read-only once filled: a folder the program cannot write, whoever it runs as.
set -euo pipefail
if [ "${1:-}" != --inside ]; then
    unshare --user --map-root-user --mount --propagation private true 2>/dev/null || exit 77
    exec unshare --user --map-root-user --mount --propagation private "$0" --inside "$@"
fi
shift
disk=$1 size=$2 seed=$3 listing=$4
export WINEPREFIX=$5 WINEDEBUG=-all
shift 5

mount -t tmpfs -o "size=$size" velmor-small-disk "$disk"
server_folder=/tmp/.wine-$(id -u)
mkdir -p "$server_folder"
mount -t tmpfs -o mode=0700 velmor-wine-server "$server_folder"
trap 'wineserver -k 2>/dev/null || true' EXIT
cp -a "$seed/." "$disk/"
[ "${READ_ONLY:-}" != 1 ] || mount -o remount,ro "$disk"

status=0
wine "$@" </dev/null || status=$?
(cd "$disk" && find . -type f -exec sha256sum {} + | sort -k2) >"$listing"
exit "$status"
