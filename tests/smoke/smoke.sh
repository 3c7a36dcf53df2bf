#!/usr/bin/env bash
# Smoke test of the real launcher under a virtual X server: the fixed 900 × 560 window, the page
# served from the embedded table, its calls answered, the self-test started by the setup hook,
# and a clean exit when the window closes.
# Usage: smoke.sh LAUNCHER CLOSE_WINDOW ARTIFACT_DIR
set -euo pipefail
launcher=$1 close_window=$2 artifacts=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

failed() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=../support/eventually.sh
source "$here/../support/eventually.sh"

python3 "$here/proxy_recorder.py" "$work/port" "$work/proxy.log" &
eventually test -s "$work/port" || failed "proxy recorder did not start"
touch "$work/proxy.log"

# A fresh profile, and the self-test asked for with the empty text.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache TMPDIR=$work
export XDG_STATE_HOME=$work/state
export HTTPS_PROXY=http://127.0.0.1:$(cat "$work/port") NO_PROXY= no_proxy=
export VELMOR_SELFTEST=
mkdir -p "$HOME"
"$launcher" 2>"$work/stderr" &
launcher_pid=$!

main_window() { xdotool search --onlyvisible --name '^VelmorOT Launcher$' 2>/dev/null | head -n1; }
has_main_window() { [ -n "$(main_window)" ]; }
eventually has_main_window || failed "no main window; stderr: $(cat "$work/stderr")"
window=$(main_window)

geometry=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$geometry" = 900x560 ] || failed "main window is $geometry, not 900x560"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "minimum size: 900 by 560" <<<"$hints" || failed "no fixed minimum size: $hints"
grep -q "maximum size: 900 by 560" <<<"$hints" || failed "resizable: $hints"
# The window carries the launcher's icon and the application id docks group it by.
icon=$(xprop -id "$window" _NET_WM_ICON | sed -n 1p)
grep -q 'Icon (128 x 128)' <<<"$icon" || failed "no 128 px window icon: $icon"
xprop -id "$window" WM_CLASS | grep -q '"com.velmorot.launcher"' ||
    failed "WM_CLASS is not the application id: $(xprop -id "$window" WM_CLASS)"

# fetch_launcher_info and check_status each reach for the update server through the proxy.
connects() { [ "$(grep -c '^CONNECT ' "$work/proxy.log")" -ge 2 ]; }
eventually connects || failed "the page's calls never reached the native side: $(cat "$work/proxy.log")"

# The failed launcher-info record comes back to the page, which paints its status dot red
# (#ff6f93, a shade off once its glow is blended in).
shot=$artifacts/main-window.png
red_dot() {
    import -window root "$shot"
    [ "$(convert "$shot" -fuzz 6% -fill black +opaque '#ff6f93' -fill white -opaque '#ff6f93' \
        -format '%[fx:mean*w*h>=20]' info:)" = 1 ]
}
eventually red_dot || failed "the page never showed the launcher-info reply"

# The setup hook started the self-test, which leaves its report in the temporary folder.
eventually test -s "$work/velmor-launcher-selftest.json" || failed "the self-test never ran"

"$close_window" "$window"
status=0
wait "$launcher_pid" || status=$?
[ "$status" -eq 0 ] || failed "exit status $status after the last window closed; stderr: $(cat "$work/stderr")"
[ ! -s "$work/stderr" ] || failed "a plain start wrote to stderr: $(cat "$work/stderr")"

# The log: versions, each command's start and reply, the HTTP client's diagnostic text.
log=$XDG_STATE_HOME/VelmorOT/launcher.log
for entry in 'VelmorOT Launcher 3\.0\.0$' 'WebKitGTK .*, libcurl ' 'window open, self-test started' \
    'command fetch_launcher_info started' 'command fetch_launcher_info answered: \{' \
    'command desktop_status answered: ' 'http failure: ClientError \{ kind: ' 'last window closed$'; do
    grep -Eq "^[0-9T:.-]+Z $entry" "$log" || failed "the log has no line matching $entry: $(cat "$log")"
done
echo "smoke: ok ($shot)"
