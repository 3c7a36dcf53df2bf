#!/usr/bin/env bash
# The launcher against a local update server, for a newcomer on a fresh machine:
#   1. installs what is missing (apt) and makes a throw-away certificate authority for 127.0.0.1;
#   2. starts nginx serving HTTPS on a free port of 127.0.0.1 (downloads slowed to 8 MB/s so the
#      progress bar can be watched) and a local page standing in for the browser version;
#   3. makes a throw-away release key (minisign, no password) and builds the launcher in
#      build-demo/ with that server, that page, that authority and the key's public half built in;
#   4. publishes a sample client with velmor-publish, signed with that key (a program that shows
#      it started, and 64 MB of data);
#   5. starts the launcher in a window. Its game directory is inside the demo folder: your own
#      folders are not touched. Press "BAIXAR E INSTALAR", then close the window to end the demo.
# Without a display it runs the launcher under a virtual X server with the install self-test,
# prints the self-test's report and saves a screenshot. nginx and everything else the demo
# started are stopped when it ends, however it ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-demo
demo=$build/demo
data_megabytes=${VELMOR_DEMO_MEGABYTES:-64}

say() { printf '\n== %s\n' "$*"; }

client_pid() { awk '/^pid / {print $2}' "$1" 2>/dev/null; }

# Runs inside xvfb-run: the launcher with the install self-test, until its report is written.
if [ "${1:-}" = --under-virtual-display ]; then
    report=$TMPDIR/velmor-launcher-selftest.json
    "$build/velmor-launcher" >"$demo/launcher.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 240); do
        if [ -s "$report" ] && [ "$(tail -c1 "$report")" = "}" ]; then break; fi
        # One picture while the package is on its way, a few seconds in, once the page has
        # painted its first progress line.
        if [ -e "$VELMOR_SELFTEST_DIR/_bootstrap.zip.tmp" ] && [ ! -e "$demo/screenshots/downloading.png" ]; then
            seen=$((${seen:-0} + 1))
            [ "$seen" -lt 12 ] || import -window root "$demo/screenshots/downloading.png" || true
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    sleep 1  # the page paints the last stage
    import -window root "$demo/screenshots/launcher.png" || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -s "$report" ] || { echo "demo: no self-test report; launcher output: $(cat "$demo/launcher.log")" >&2; exit 1; }
    exit 0
fi

"$root/scripts/deps.sh"

launcher_pid=""
cleanup() {
    local status=$?
    set +e
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
    for marker in "$demo"/local/VelmorOT/game/bin/vxc-started.txt "$demo"/selftest/bin/vxc-started.txt; do
        [ -f "$marker" ] && kill "$(client_pid "$marker")" 2>/dev/null
    done
    [ -d "$demo/nginx" ] && "$root/scripts/serve-release.sh" stop "$demo/nginx"
    cat <<WHERE

Demo files (kept until the next demo run), under $demo:
  www/                         the release nginx served (velmor-publish's output)
  release-key/                 the demo's throw-away release key (release.key signs)
  local/VelmorOT/game/         the game directory the launcher installed into
  nginx/access.log             every request the launcher made
  screenshots/                 screenshots, when run without a display
  launcher.log                 the launcher's and the sample client's output
  state/VelmorOT/launcher.log  the launcher's own log (server, route, keys, each command)
nginx is stopped.
WHERE
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "Fresh demo folder $demo"
rm -rf "$demo/www" "$demo/local" "$demo/selftest" "$demo/tmp" "$demo/screenshots" "$demo/nginx" "$demo/profile" \
    "$demo/state"
mkdir -p "$demo/www/web" "$demo/local" "$demo/tmp" "$demo/screenshots" "$demo/profile" "$demo/state"
"$root/tests/support/make-certs.sh" "$demo/certs"
"$root/scripts/make-sample-client.sh" "$demo/client" "$data_megabytes"
cat >"$demo/www/web/index.html" <<'PAGE'
<!doctype html>
<html lang="pt-br"><head><meta charset="utf-8"><title>VelmorOT Web</title></head>
<body style="margin:0;height:100vh;display:flex;align-items:center;justify-content:center;
  background:#140a22;color:#efe4fb;font:28px sans-serif">
<p>VelmorOT — a versão web do jogo abriria aqui (página local da demonstração)</p>
</body></html>
PAGE

say "Starting nginx on 127.0.0.1"
base_url=$(LIMIT_RATE=8m "$root/scripts/serve-release.sh" start "$demo/nginx" "$demo/www" "$demo/certs" 37)
web_url=http://127.0.0.1:$(cat "$demo/nginx/http_port")/web/
echo "update server $base_url, browser version $web_url"

# Kept between runs, so the build need not change; a real operator keeps the secret half offline.
if [ ! -s "$demo/release-key/release.pub" ]; then
    say "Making a throw-away release key in $demo/release-key"
    mkdir -p "$demo/release-key"
    minisign -G -W -p "$demo/release-key/release.pub" -s "$demo/release-key/release.key" >/dev/null
fi
release_public_key=$(sed -n 2p "$demo/release-key/release.pub")

say "Building the launcher into build-demo/ (the first build takes a few minutes)"
BUILD_DIR=$build "$root/scripts/build.sh" -DVELMOR_BUILD_TESTS=OFF \
    -DVELMOR_BASE_URL="$base_url" -DVELMOR_WEB_URL="$web_url" \
    -DVELMOR_CA_FILE="$demo/certs/ca.pem" -DVELMOR_RELEASE_PUBLIC_KEY="$release_public_key" \
    >"$demo/build.log" 2>&1 ||
    { tail -n 30 "$demo/build.log" >&2; echo "demo: the build failed; full log: $demo/build.log" >&2; exit 1; }

say "Publishing the sample client as release 1.0, signed"
mkdir -p "$demo/www/downloads"
cp "$build/velmor-launcher" "$demo/www/downloads/velmor-launcher"
"$build/tools/publisher/velmor-publish" --client "$demo/client" --version 1.0 --out "$demo/www" \
    --launcher "$build/velmor-launcher" --launcher-version 3.0.0 \
    --launcher-url "$base_url/downloads/velmor-launcher" --sign "$demo/release-key/release.key"

# The launcher's world stays inside the demo folder (its log under state/), and loopback is never
# sent to a proxy.
export LOCALAPPDATA=$demo/local TMPDIR=$demo/tmp
export XDG_DATA_HOME=$demo/profile/data XDG_CACHE_HOME=$demo/profile/cache
export XDG_STATE_HOME=$demo/state XDG_CONFIG_HOME=$demo/profile/config
export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    say "Starting the launcher. Press \"BAIXAR E INSTALAR\"; close its window to end the demo."
    # The output goes through tee in a process substitution, so that $! is the launcher itself
    # (in a pipeline it would be tee, and cleanup would leave the launcher running).
    "$build/velmor-launcher" > >(tee "$demo/launcher.log") 2>&1 &
    launcher_pid=$!
    wait "$launcher_pid" || true
    launcher_pid=""
    if [ -f "$demo/local/VelmorOT/game/bin/vxc-started.txt" ]; then
        echo "The sample client ran:"
        sed 's/^/  /' "$demo/local/VelmorOT/game/bin/vxc-started.txt"
    fi
else
    say "No display: the launcher runs under a virtual X server with the install self-test"
    export VELMOR_SELFTEST=install VELMOR_SELFTEST_DIR=$demo/selftest
    xvfb-run -a -s "-screen 0 1280x800x24" "$0" --under-virtual-display
    echo "Self-test report ($TMPDIR/velmor-launcher-selftest.json):"
    cat "$TMPDIR/velmor-launcher-selftest.json"
    echo
    echo "Installed by the self-test into $demo/selftest:"
    (cd "$demo/selftest" && find bin -type f | sort | sed 's/^/  /')
    echo "Screenshots: $(ls "$demo"/screenshots/*.png | tr '\n' ' ')"
fi
