# Shared by the end-to-end scripts; sourced, not run. The caller's environment names the pieces:
# LAUNCHER PUBLISHER CLOSE_WINDOW CERT_DIR ARTIFACTS. DISPLAY is a virtual X server (xvfb-run).
set -euo pipefail

e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project_dir=$(cd "$e2e_dir/../.." && pwd)
test_name=$(basename "$0" .sh)
artifacts=$ARTIFACTS/$test_name
rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-e2e-XXXXXX")
www=$work/www
launcher_pid=""
relay_pid=""

kept_logs() {
    for log in "$work"/launcher.out "$work"/launcher.err "$work"/nginx/access.log \
        "$work"/nginx/error.log "$work"/relay.log; do
        [ -f "$log" ] && cp "$log" "$artifacts/" || true
    done
}

cleanup() {
    local status=$?
    set +e
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
    # The sample clients were started by the launcher, not by this script; each wrote its pid.
    for marker in "$work"/local/VelmorOT/game/bin/vxc-started.txt; do
        [ -f "$marker" ] && kill "$(awk '/^pid / {print $2}' "$marker")" 2>/dev/null
    done
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null
    [ -d "$work/nginx" ] && "$project_dir/scripts/serve-release.sh" stop "$work/nginx"
    kept_logs
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

failed() {
    echo "FAIL ($test_name): $*" >&2
    import -window root "$artifacts/failure.png" 2>/dev/null || true
    exit 1
}

# shellcheck source=../support/eventually.sh
source "$project_dir/tests/support/eventually.sh"

screenshot() { import -window root "$artifacts/$1.png"; }

# The launcher's world: its own home, data, cache and temporary folders, the game directory under
# LOCALAPPDATA, and the update server reached through the relay.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export TMPDIR=$work/tmp LOCALAPPDATA=$work/local
mkdir -p "$HOME" "$TMPDIR" "$LOCALAPPDATA" "$www"
game=$LOCALAPPDATA/VelmorOT/game
unset HTTP_PROXY http_proxy ALL_PROXY all_proxy https_proxy REQUEST_METHOD
export NO_PROXY= no_proxy=

start_update_server() {
    "$project_dir/scripts/serve-release.sh" start "$work/nginx" "$www" "$CERT_DIR" 37 >/dev/null
    python3 "$e2e_dir/connect_relay.py" "$(cat "$work/nginx/https_port")" "$work/relay.port" \
        "$work/relay.log" &
    relay_pid=$!
    eventually test -s "$work/relay.port" || failed "the relay did not start"
    export HTTPS_PROXY=http://127.0.0.1:$(cat "$work/relay.port")
}

# publish VERSION CLIENT_DIR [ARGUMENTS...]: a release with the launcher itself announced as the
# launcher build; signed with SIGN_KEY when the caller names one.
publish() {
    local version=$1 client=$2
    shift 2
    mkdir -p "$www/downloads"
    cp "$LAUNCHER" "$www/downloads/velmor-launcher"
    "$PUBLISHER" --client "$client" --version "$version" --out "$www" --launcher "$LAUNCHER" \
        --launcher-version 3.0.0 --launcher-url https://127.0.0.1/downloads/velmor-launcher \
        ${SIGN_KEY:+--sign "$SIGN_KEY"} "$@" \
        >"$work/publish-$version.log" || failed "publishing $version: $(cat "$work/publish-$version.log")"
}

main_window() { xdotool search --onlyvisible --name '^VelmorOT Launcher$' 2>/dev/null | head -n1; }
web_window() { xdotool search --onlyvisible --name '^VelmorOT$' 2>/dev/null | head -n1; }
has_main_window() { [ -n "$(main_window)" ]; }
has_web_window() { [ -n "$(web_window)" ]; }

start_launcher() {
    "$LAUNCHER" >"$work/launcher.out" 2>"$work/launcher.err" &
    launcher_pid=$!
    eventually has_main_window || failed "no main window; stderr: $(cat "$work/launcher.err")"
}

# Closes every window of the launcher the way a window manager does; it must then end with 0.
stop_launcher() {
    local window status=0
    for window in $(web_window) $(main_window); do "$CLOSE_WINDOW" "$window"; done
    wait "$launcher_pid" || status=$?
    launcher_pid=""
    [ "$status" -eq 0 ] || failed "launcher exit status $status; stderr: $(cat "$work/launcher.err")"
}

# The self-test report, once written whole (it ends with its closing brace).
report_file() { echo "$TMPDIR/velmor-launcher-selftest.json"; }
report_written() { [ -s "$(report_file)" ] && [ "$(tail -c1 "$(report_file)")" = "}" ]; }

# The two records every report carries, as the launcher sees this server and this launcher build.
expected_server_records() {
    local hash size
    hash=$(sha256sum "$LAUNCHER" | cut -c1-12)
    size=$(stat -c %s "$LAUNCHER")
    cat <<JSON
  "launcher_info": {
    "error": null,
    "hash": "$hash",
    "ok": true,
    "server": "nginx",
    "size": $size,
    "version": "3.0.0"
  },
  "status": {
    "error": null,
    "ok": true,
    "players_online": 37
  }
JSON
}

# same_text EXPECTED_FILE ACTUAL_FILE WHAT: byte for byte, with a diff when they differ.
same_text() {
    cmp -s "$1" "$2" || failed "$3 differs from the expected text:
$(diff "$1" "$2" || true)"
}

# Where a button of the main window is, found by its colour in a screenshot: "x y" of its centre
# in window coordinates, or nothing while it is not shown enabled (a disabled button is greyed
# and darkened). Only the cards' row is searched; the logo above has red in it too.
readonly desk_button_colour='#98302a' web_button_colour='#7a2bb5'
button_centre() {
    local colour=$1 window shot box
    window=$(main_window)
    [ -n "$window" ] || return 1
    shot=$work/button.png
    import -window "$window" "$shot" 2>/dev/null || return 1
    box=$(convert "$shot" -crop 900x200+0+360 +repage -fuzz 10% -fill black +opaque "$colour" \
        -fill white -opaque "$colour" -format '%[fx:mean*w*h] %@' info:)
    # A whole button is some 380 × 44 pixels; text and shading take a part of it.
    awk -v box="$box" 'BEGIN {
        split(box, part, " "); if (part[1] < 8000) exit 1
        split(part[2], g, /[x+]/); printf "%d %d\n", g[3] + g[1] / 2, 360 + g[4] + g[2] / 2 }'
}
button_enabled() { button_centre "$1" >/dev/null; }

# click_button COLOUR: waits until the button shows enabled, then clicks its centre.
click_button() {
    local colour=$1 centre
    eventually button_enabled "$colour" || failed "the button ($colour) never showed enabled"
    centre=$(button_centre "$colour")
    # shellcheck disable=SC2086 # "x y"
    xdotool mousemove --window "$(main_window)" $centre click 1
}
