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
# Everything else a test starts in the background (relays, launchers of runs side by side):
# stopped when it ends, however it ends. Servers are found by their state folders:
# $work/nginx* (scripts/serve-release.sh) and $work/edge* (scripts/serve-edge.sh).
background_pids=()

kept_logs() {
    for log in "$work"/launcher.out "$work"/launcher.err "$work"/nginx/access.log \
        "$work"/nginx/error.log "$work"/relay.log; do
        [ -f "$log" ] && cp "$log" "$artifacts/" || true
    done
    for state in "$work"/nginx* "$work"/edge*; do
        [ -d "$state" ] || continue
        for log in "$state"/*.log; do
            [ -f "$log" ] && cp "$log" "$artifacts/$(basename "$state")-$(basename "$log")"
        done
    done
    for run in "$work"/runs/*; do
        [ -d "$run" ] || continue
        mkdir -p "$artifacts/runs/${run##*/}"
        cp "$run"/launcher.* "$run"/state/VelmorOT/launcher.log "$run"/tmp/velmor-launcher-selftest.json \
            "$artifacts/runs/${run##*/}/" 2>/dev/null
    done
    return 0
}

cleanup() {
    local status=$? pid state
    set +e
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
    for pid in "${background_pids[@]}"; do kill "$pid" 2>/dev/null; done
    # The sample clients were started by the launcher, not by this script; each wrote its pid.
    for marker in "$work"/local/VelmorOT/game/bin/vxc-started.txt; do
        [ -f "$marker" ] && kill "$(awk '/^pid / {print $2}' "$marker")" 2>/dev/null
    done
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null
    for pid in "${background_pids[@]}"; do wait "$pid" 2>/dev/null; done
    for state in "$work"/edge*; do
        [ -d "$state" ] && "$project_dir/scripts/serve-edge.sh" stop "$state"
    done
    for state in "$work"/nginx*; do
        [ -d "$state" ] && "$project_dir/scripts/serve-release.sh" stop "$state"
    done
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

# within SECONDS COMMAND…: polls the command about twice a second until it succeeds, for at most
# SECONDS: a bound for a machine under load, never a verdict on speed.
within() {
    local seconds=$1 round
    shift
    for round in $(seq 1 $((seconds * 2))); do
        if "$@"; then return 0; fi
        sleep 0.5
    done
    return 1
}

# start_origin NAME [VARIABLE=VALUE…]: one more nginx serving $www, its state in $work/NAME (a
# name starting with "nginx", so that the clean-up stops it), with RANGES=…, LIMIT_RATE=… as
# given.
start_origin() {
    local name=$1
    shift
    env "$@" "$project_dir/scripts/serve-release.sh" start "$work/$name" "$www" "$CERT_DIR" 37 \
        >/dev/null || failed "nginx $name did not start: $(cat "$work/$name/error.log")"
}

# start_edge NAME ORIGIN: the caching edge of scripts/serve-edge.sh, its state in $work/NAME (a
# name starting with "edge"), in front of the plain HTTP port of the nginx in $work/ORIGIN.
start_edge() {
    "$project_dir/scripts/serve-edge.sh" start "$work/$1" "$(cat "$work/$2/http_port")" "$CERT_DIR" \
        >/dev/null || failed "the edge $1 did not start: $(cat "$work/$1"/*.log)"
}

# start_relay NAME PORT: a CONNECT relay of its own to PORT of 127.0.0.1; relay_url is then its
# address, for a run's HTTPS_PROXY.
start_relay() {
    python3 "$e2e_dir/connect_relay.py" "$2" "$work/relay-$1.port" "$work/relay-$1.log" &
    background_pids+=($!)
    eventually test -s "$work/relay-$1.port" || failed "the relay $1 did not start"
    relay_url=http://127.0.0.1:$(cat "$work/relay-$1.port")
}

# Runs side by side: the install self-test of a launcher of its own, each with its own home,
# temporary folder (where its report goes) and log, on a folder of its own.
declare -A run_pids=()
run_folder() { echo "$work/runs/$1"; }
run_report() { echo "$(run_folder "$1")/tmp/velmor-launcher-selftest.json"; }
run_log() { echo "$(run_folder "$1")/state/VelmorOT/launcher.log"; }

# start_run NAME DIR PROXY: starts the run NAME on DIR through the relay at PROXY.
start_run() {
    local name=$1 dir=$2 proxy=$3 folder
    folder=$(run_folder "$name")
    mkdir -p "$folder"/{home,data,cache,config,tmp,state,local}
    env HOME="$folder/home" XDG_DATA_HOME="$folder/data" XDG_CACHE_HOME="$folder/cache" \
        XDG_CONFIG_HOME="$folder/config" XDG_STATE_HOME="$folder/state" TMPDIR="$folder/tmp" \
        LOCALAPPDATA="$folder/local" HTTPS_PROXY="$proxy" \
        VELMOR_SELFTEST=install VELMOR_SELFTEST_DIR="$dir" \
        "$LAUNCHER" >"$folder/launcher.out" 2>"$folder/launcher.err" &
    run_pids[$name]=$!
    background_pids+=($!)
}

run_reported() { [ -s "$(run_report "$1")" ] && [ "$(tail -c1 "$(run_report "$1")")" = "}" ]; }
run_windows() {
    xdotool search --all --pid "${run_pids[$1]}" --onlyvisible --name '^VelmorOT( Launcher)?$' 2>/dev/null
}
has_run_window() { [ -n "$(run_windows "$1")" ]; }
run_gone() { ! kill -0 "${run_pids[$1]}" 2>/dev/null; }

# finish_run NAME: waits for the run's report, closes its launcher's windows as a window manager
# does, and checks that it then ended with 0.
finish_run() {
    local name=$1 window status=0
    within 180 run_reported "$name" ||
        failed "run $name wrote no report; stderr: $(cat "$(run_folder "$name")/launcher.err")"
    within 60 has_run_window "$name" || failed "run $name shows no window"
    for window in $(run_windows "$name"); do "$CLOSE_WINDOW" "$window"; done
    within 60 run_gone "$name" || failed "run $name did not end once its windows were closed"
    wait "${run_pids[$name]}" || status=$?
    [ "$status" -eq 0 ] ||
        failed "run $name: exit status $status; stderr: $(cat "$(run_folder "$name")/launcher.err")"
}

# expected_report VERSION: the whole report of an install self-test that installed VERSION.
expected_report() {
    printf '{\n  "install": {\n    "ok": true,\n    "version": "%s"\n  },\n' "$1"
    expected_server_records
    printf '}'
}

# expect_run NAME VERSION: the run's report says, byte for byte, that it installed VERSION.
expect_run() {
    expected_report "$2" >"$work/expected-$1.json"
    same_text "$work/expected-$1.json" "$(run_report "$1")" "the report of run $1"
}

# run_version NAME VERSION…: prints which of the VERSIONs the run's report says it installed;
# fails, with the report, when it is none of them byte for byte (a failed run among them).
run_version() {
    local name=$1 version
    shift
    for version in "$@"; do
        if cmp -s <(expected_report "$version") "$(run_report "$name")"; then
            echo "$version"
            return 0
        fi
    done
    failed "run $name did not install any of $*: $(cat "$(run_report "$name")")"
}

# same_tree_as CLIENT DIR: DIR holds CLIENT, byte for byte (and the run's lock file).
same_tree_as() {
    diff -r -x _launcher.lock "$1" "$2" >/dev/null ||
        failed "$2 differs from $1: $(diff -r -x _launcher.lock "$1" "$2" | head)"
}

# object_uri FILE: where a launcher fetches FILE's bytes when the manifest says "objects".
object_uri() { echo "/client/objects/$(sha256sum "$1" | cut -d' ' -f1)"; }
# manifest_has_objects: the served manifest has the member "objects": "sha256".
manifest_has_objects() {
    python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1])).get("objects") != "sha256")' \
        "$www/client/manifest.json"
}

# edited FROM TO SEED [INSERT_AT]: FROM with 1 % of its 4 KiB blocks replaced at places the seed
# picks, and 64 KiB inserted at INSERT_AT when given. The same seed gives the same bytes.
edited() {
    python3 - "$@" <<'PY'
import random, sys
source, target, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = bytearray(open(source, "rb").read())
rng = random.Random(seed)
blocks = len(data) // 4096
for block in sorted(rng.sample(range(blocks), blocks // 100)):
    data[block * 4096:(block + 1) * 4096] = rng.randbytes(4096)
if len(sys.argv) > 4:
    at = int(sys.argv[4])
    data[at:at] = rng.randbytes(64 * 1024)
open(target, "wb").write(data)
PY
}

# block_client DIR: a first release for block updates: a client program, a small file and
# bin/data/world.dat, 8 MiB that do not compress.
block_client() {
    mkdir -p "$1/bin/data" "$1/bin/config"
    printf '#!/bin/sh\necho "VelmorOT test client"\n' >"$1/bin/vxc.bin"
    chmod 0755 "$1/bin/vxc.bin"
    printf 'windowed = true\n' >"$1/bin/config/client.cfg"
    head -c $((8 * 1024 * 1024)) /dev/zero |
        openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f \
            -iv 00000000000000000000000000000000 -nosalt >"$1/bin/data/world.dat"
}

# served_uri PATH: the URI a launcher fetches a listed file's bytes from, as the served manifest
# says: its object when the manifest has "objects": "sha256", else its path under client/files.
# "bootstrap" names the package.
served_uri() {
    python3 - "$www/client/manifest.json" "$1" <<'PY'
import json, sys
manifest, path = json.load(open(sys.argv[1])), sys.argv[2]
entry = manifest["bootstrap"] if path == "bootstrap" else manifest["files"][path]
if manifest.get("objects") == "sha256":
    print("/client/objects/" + entry["hash"])
else:
    print("/client/files/" + ("VelmorOT-Client.zip" if path == "bootstrap" else path))
PY
}

# taken_uri PATH OLD: where the launcher fetches PATH of the served release whole, its old copy
# being the file OLD (or none when OLD is missing): the patch the record offers from exactly those
# bytes, else the file compressed when the record offers it, else the file itself. Block updates
# are the caller's to expect.
taken_uri() {
    local old_hash=
    [ -f "$2" ] && old_hash=$(sha256sum "$2" | cut -d' ' -f1)
    python3 - "$www/client/manifest.json" "$1" "$old_hash" <<'PY'
import json, sys
manifest, path, old_hash = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
record = manifest["files"][path]
if manifest.get("objects") == "sha256":
    patches = [p for p in record.get("patches", []) if p["from"] == old_hash]
    frame = patches[0] if patches else record.get("zstd")
    print("/client/objects/" + (frame or record)["hash"])
else:
    print("/client/files/" + path)
PY
}

# release_fetches LOG: prints the lines of an access log that fetched a piece of a release by
# either address, a path under client/files or an object, but for block indices (whether under
# client/blocks or an object the manifest names as an index); nothing when none did.
release_fetches() {
    python3 - "$www/client/manifest.json" "$1" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
indices = {"/client/objects/" + entry["hash"]
           for entry in manifest.get("block_indices", {}).get("files", {}).values()}
for line in open(sys.argv[2]):
    fields = line.split()
    if len(fields) > 1 and fields[0] == "GET" and fields[1] not in indices and \
            fields[1].startswith(("/client/files/", "/client/objects/")):
        print(line, end="")
PY
}

# listed_files_fetched LOG: the lines of release_fetches LOG that fetched a listed file (not
# the package, nor the launcher record).
listed_files_fetched() {
    release_fetches "$1" | grep -Ev "^GET ($(served_uri bootstrap)|/client/files/launcher.json) " || true
}
