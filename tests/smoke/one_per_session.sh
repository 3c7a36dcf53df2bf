#!/usr/bin/env bash
# One launcher per session, under a private session bus and a virtual X server: a second start
# brings the first one's window back and ends; a self-test start (here through --self-test) runs
# on its own beside it and writes its report; without a session bus two starts are two launchers.
# Usage: dbus-run-session -- xvfb-run -a one_per_session.sh LAUNCHER CLOSE_WINDOW
set -euo pipefail
launcher=$1 close_window=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
failed() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=../support/eventually.sh
source "$here/../support/eventually.sh"

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || failed "no session bus: run under dbus-run-session"
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_STATE_HOME=$work/state TMPDIR=$work
export NO_PROXY='*' no_proxy='*'
unset VELMOR_SELFTEST VELMOR_SELFTEST_DIR
mkdir -p "$HOME"

windows() { xdotool search --onlyvisible --name '^VelmorOT Launcher$' 2>/dev/null || true; }
window_count() { windows | grep -c . || true; }
has_windows() { [ "$(window_count)" -eq "$1" ]; }
viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
not_viewable() { ! viewable "$1"; }

"$launcher" 2>"$work/first.stderr" &
first=$!
eventually has_windows 1 || failed "no first window; stderr: $(cat "$work/first.stderr")"
window=$(windows)

# Hidden the way a minimised window is; the second start must bring it back.
xdotool windowunmap "$window"
eventually not_viewable "$window" || failed "could not hide the first window"
status=0
timeout 30 "$launcher" >"$work/second.out" 2>"$work/second.stderr" || status=$?
[ "$status" -eq 0 ] || failed "the second start ended with $status: $(cat "$work/second.stderr")"
[ ! -s "$work/second.out" ] && [ ! -s "$work/second.stderr" ] ||
    failed "the second start printed: $(cat "$work/second.out" "$work/second.stderr")"
eventually viewable "$window" || failed "the first launcher's window did not come forward"
kill -0 "$first" || failed "the first launcher ended"
[ "$(window_count)" -eq 1 ] || failed "a second window opened"
grep -q 'brought its window forward' "$XDG_STATE_HOME/VelmorOT/launcher.log" ||
    failed "the log does not say the second start handed over"

# A self-test run is never swallowed by the running launcher.
mkdir -p "$work/selftest-tmp"
TMPDIR=$work/selftest-tmp "$launcher" --self-test download 2>"$work/selftest.stderr" &
selftest=$!
eventually has_windows 2 || failed "the self-test start opened no window of its own"
eventually test -s "$work/selftest-tmp/velmor-launcher-selftest.json" ||
    failed "the self-test start wrote no report"
grep -q '"download"' "$work/selftest-tmp/velmor-launcher-selftest.json" ||
    failed "--self-test download did not run the download test"
for id in $(windows); do "$close_window" "$id"; done
wait "$first" || failed "the first launcher ended with $?"
wait "$selftest" || failed "the self-test launcher ended with $?"

# No session bus: every start is a launcher of its own, as before.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
"$launcher" 2>"$work/lone1.stderr" &
lone1=$!
eventually has_windows 1 || failed "no window without a bus: $(cat "$work/lone1.stderr")"
"$launcher" 2>"$work/lone2.stderr" &
lone2=$!
eventually has_windows 2 || failed "without a bus the second start did not open its own window"
for id in $(windows); do "$close_window" "$id"; done
wait "$lone1" && wait "$lone2" || failed "a launcher without a bus ended badly"
echo "one per session: ok"
