#!/usr/bin/env bash
# The command line without any display: what only prints needs none and opens nothing.
# Usage: command_line.sh LAUNCHER
set -uo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed() { echo "FAIL: $*" >&2; exit 1; }

# run EXPECTED_STATUS ARGS...: output in $work/out and $work/err
run() {
    local expected=$1 status
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_STATE_HOME="$work/state" \
        "$launcher" "$@" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq "$expected" ] || failed "$* ended with $status, not $expected: $(cat "$work/err")"
}

run 0 --help
grep -q -- '--self-test=MODE' "$work/out" || failed "--help does not list --self-test: $(cat "$work/out")"
grep -q -- '--self-test-dir=DIR' "$work/out" || failed "--help does not list --self-test-dir"
grep -q -- '--verbose' "$work/out" || failed "--help does not list --verbose"
grep -q -- '--diagnose=\[FILE\]' "$work/out" || failed "--help does not list --diagnose"
[ ! -s "$work/err" ] || failed "--help wrote to stderr"

run 0 -h
grep -q -- '-h, --help' "$work/out" || failed "-h: $(cat "$work/out")"

for version in --version -v; do
    run 0 $version
    grep -qx 'VelmorOT Launcher 3.0.0' "$work/out" || failed "$version: $(cat "$work/out")"
    grep -Eq '^WebKitGTK [0-9.]+, libcurl [0-9.]+ \(OpenSSL/[0-9.a-z]+\)$' "$work/out" ||
        failed "$version libraries: $(cat "$work/out")"
    [ ! -s "$work/err" ] || failed "$version wrote to stderr"
    [ ! -e "$work/state" ] || failed "$version opened the log"
done

for wrong in "--no-such-option" "--self-test" "surplus" "-x" "--version=1" "--help=" "--verbose=yes"; do
    run 2 $wrong
    [ ! -s "$work/out" ] || failed "$wrong wrote to stdout"
    [ "$(wc -l <"$work/err")" -le 2 ] || failed "$wrong: more than a short message: $(cat "$work/err")"
    grep -q 'velmor-launcher: ' "$work/err" || failed "$wrong: $(cat "$work/err")"
done

# Without a display a start fails as before, with the log in the state folder saying why, and
# --verbose copies the log to stderr. The log names the update server, the route to it (without
# the proxy's password) and the release keys.
HTTPS_PROXY=http://player:s3cr3t@proxy.invalid:3128 run 101 --verbose
grep -q '^erro ao rodar o launcher WebKitGTK: no display' "$work/err" || failed "no display: $(cat "$work/err")"
grep -Eq 'Z VelmorOT Launcher 3\.0\.0$' "$work/err" || failed "--verbose copied no log: $(cat "$work/err")"
log=$work/state/VelmorOT/launcher.log
grep -q 'start-up failed: erro ao rodar o launcher WebKitGTK: no display' "$log" || failed "log: $(cat "$log")"
[ "$(stat -c %a "$log")" = 600 ] || failed "the log is readable by others"
grep -Eq 'Z update server: https://' "$log" || failed "the log names no update server: $(cat "$log")"
grep -q 'Z route to the update server: proxy http://proxy.invalid:3128$' "$log" ||
    failed "the log names no route: $(cat "$log")"
grep -Eq 'Z release keys: ' "$log" || failed "the log names no release keys: $(cat "$log")"
! grep -q 's3cr3t' "$log" "$work/err" || failed "the proxy's password reached the log"
run 101
[ "$(grep -c 'start-up failed' "$work/err")" -eq 0 ] || failed "without --verbose the log reached stderr"
echo "command line: ok"
