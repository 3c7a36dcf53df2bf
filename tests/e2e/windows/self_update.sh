#!/usr/bin/env bash
# The Windows launcher updating itself under Wine, with the runtime's stand-in registered in a
# prefix of its own (WINEPREFIX), under a virtual X server, against nginx serving what the Linux
# publisher made. An install laid out as the installer lays it out (the starter, one build) runs
# 3.0.0, which stages the 3.0.1 the signed launcher record announces; the next start runs 3.0.1,
# which cannot remove 3.0.0 while a self-test of it runs, and removes it at the start after. A 3.0.2 that ends without its window is tried once, the starter falls back
# to 3.0.1 and marks 3.0.2 failed, and it is never fetched again. 3.0.1 comes whole (nothing was
# published before it); 3.0.2 comes from the patch the publisher made from 3.0.1, decoded
# against the running 3.0.1, its whole build never fetched. A record changed after signing
# and one naming an older build are refused before any build is fetched; a self-test and a build
# started from outside an install stage nothing. The publisher refuses the 3.0.1 program as
# 3.0.3, and an older record replayed after a newer one was accepted is refused.
# OLD_BUILD, NEW_BUILD: the launchers 3.0.0 and 3.0.1 with the first test key built in;
# BROKEN_BUILD: a program of version 3.0.2 that ends at once, BUILD_3_0_3 and BUILD_3_0_4 the
# same of those versions; STARTER, PROBE, STAND_IN as their names say.
source "$(dirname "$0")/../common.sh"
for variable in OLD_BUILD NEW_BUILD BROKEN_BUILD BUILD_3_0_3 BUILD_3_0_4 STARTER PROBE STAND_IN \
    WINEPREFIX PUBLISHER RELEASE_KEY DISPLAY; do
    [ -n "${!variable:-}" ] || failed "$variable must be set"
done
export WINEDEBUG=-all
source "$(dirname "$0")/own_wine.sh"

wine reg add 'HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
    /v EBWebView /d "$(winepath -w "$STAND_IN")" /reg:32 /f >/dev/null 2>&1 ||
    failed "cannot register the runtime's stand-in"
wine_variable() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
local_data=$(winepath -u "$(wine_variable LOCALAPPDATA)")
log=$local_data/VelmorOT/launcher.log
root=$local_data/Programs/VelmorOT
builds=$root/builds
rm -rf "$root" "$local_data/VelmorOT"
mkdir -p "$builds/3.0.0"
cp "$STARTER" "$root/velmor-launcher.exe"
cp "$OLD_BUILD" "$builds/3.0.0/velmor-launcher.exe"

start_update_server
access_log=$work/nginx/access.log
mkdir -p "$work/client/bin"
printf 'client\n' >"$work/client/bin/vxc.bin"
# announce VERSION BUILD [KEY]: a release whose launcher record announces BUILD as VERSION for
# Windows, signed with KEY (the first test key by default), with the serial SERIAL when it is set.
publish_build() {
    "$PUBLISHER" --client "$work/client" --version 1.0 --out "$www" --launcher "$2" \
        --launcher-version "$1" --launcher-url https://localhost/downloads/velmor-launcher-setup.exe \
        --launcher-build "windows-x86_64=$2" --sign "${3:-$RELEASE_KEY}" ${SERIAL:+--serial "$SERIAL"}
}
announce() {
    publish_build "$@" >"$work/publish-$1.log" 2>&1 || failed "publishing $1: $(cat "$work/publish-$1.log")"
}
build_requests() { grep -c '^GET /client/launcher/' "$access_log" || true; }

probe() { wine "$PROBE" "$@" </dev/null 2>>"$work/probe.err" | tr -d '\r'; }
# start_installed [ENV=VALUE...]: the starter, as the shortcut starts it, with a fresh log; once
# its window shows, `started_pid` is the starter's process.
start_installed() {
    : >"$log" 2>/dev/null || true
    env "$@" wine "$root/velmor-launcher.exe" </dev/null >"$work/starter.out" 2>"$work/starter.err" &
    started_pid=$!
    probe show "VelmorOT Launcher" >"$work/window.txt" ||
        failed "no window: $(cat "$work/starter.err")"
    grep -qx "visible: yes" "$work/window.txt" || failed "the window is not visible"
}
# close_installed: closes the window; the starter ends with the build's 0.
close_installed() {
    local status=0
    probe close "VelmorOT Launcher"
    wait "$started_pid" || status=$?
    [ "$status" = 0 ] || failed "the starter ended with $status: $(cat "$work/starter.err")"
}
log_says() { eventually grep -qF -- "$1" "$log" || failed "the log never said \"$1\": $(cat "$log")"; }
runs_version() {
    eventually grep -qF "VelmorOT Launcher $1" "$log" || failed "not $1 that ran: $(cat "$log")"
}
same_file() { cmp -s "$1" "$2" || failed "$3"; }

# 3.0.0 stages 3.0.1 in the background; its window was there first.
announce 3.0.1 "$NEW_BUILD"
start_installed
runs_version 3.0.0
log_says "autoatualização: 3.0.1 preparada; entra em uso no próximo início"
! grep -qF "autoatualização: 3.0.1 patch de" "$log" || failed "a patch was tried with none published: $(cat "$log")"
same_file "$NEW_BUILD" "$builds/3.0.1/velmor-launcher.exe" "the staged 3.0.1 is not the published build"
eventually test -f "$builds/3.0.0/started" || failed "3.0.0 was not marked as started"
[ ! -e "$builds/3.0.1/started" ] || failed "3.0.1 marked as started before it ran"
[ "$(find "$builds/3.0.1" -type f | wc -l)" = 1 ] || failed "leftovers beside the staged build"
close_installed

# While 3.0.0 runs (a self-test of it, which never hands over), 3.0.1 cannot remove it: the
# system refuses to delete a running program, and 3.0.0 stays whole for a later start.
temp_folder=$(winepath -u "$(wine_variable TEMP)")
rm -f "$temp_folder/velmor-launcher-selftest.json"
VELMOR_SELFTEST=queries wine "$builds/3.0.0/velmor-launcher.exe" </dev/null \
    >"$work/running-old.out" 2>&1 &
running_old_pid=$!
probe show "VelmorOT Launcher" >/dev/null || failed "no window of the running 3.0.0"
start_installed
runs_version 3.0.1
log_says "autoatualização: nenhuma versão mais nova (publicada 3.0.1, em uso 3.0.1)"
! grep -qF "3.0.0 removida" "$log" || failed "3.0.0 was removed while it ran"
same_file "$OLD_BUILD" "$builds/3.0.0/velmor-launcher.exe" "the running 3.0.0 did not stay whole"
eventually test -s "$temp_folder/velmor-launcher-selftest.json" || failed "the running 3.0.0 did not finish its self-test"
probe close "VelmorOT Launcher"
wait "$started_pid" || failed "the starter ended with $?"
wait "$running_old_pid" || failed "the running 3.0.0 ended with $?"

# The next start runs 3.0.1, which removes 3.0.0 and finds nothing newer.
start_installed
runs_version 3.0.1
log_says "autoatualização: 3.0.0 removida"
log_says "autoatualização: nenhuma versão mais nova (publicada 3.0.1, em uso 3.0.1)"
eventually test -f "$builds/3.0.1/started" || failed "3.0.1 was not marked as started"
[ ! -e "$builds/3.0.0" ] || failed "3.0.0 is still there"
close_installed

# A 3.0.2 that cannot open its window: staged, tried once, 3.0.1 opens instead, 3.0.2 is marked
# failed and never fetched again.
announce 3.0.2 "$BROKEN_BUILD"
start_installed
log_says "autoatualização: 3.0.2 preparada; entra em uso no próximo início"
# Made from the patch from 3.0.1's bytes, which the record lists with its size.
from_new=$(sha256sum "$NEW_BUILD" | cut -d' ' -f1)
patch_size=$(python3 -c 'import json, sys
entry = json.load(open(sys.argv[1]))["builds"]["windows-x86_64"]
print(next(p["size"] for p in entry.get("patches", []) if p["from"] == sys.argv[2]))' \
    "$www/client/files/launcher.json" "$from_new") || failed "the record lists no patch from 3.0.1"
log_says "autoatualização: 3.0.2 patch de 3.0.1: $patch_size bytes baixados em vez de $(stat -c %s "$BROKEN_BUILD")"
grep -qF "GET /client/launcher/windows-x86_64/3.0.2/from-$from_new.zst " "$access_log" ||
    failed "the patch from 3.0.1 was never fetched"
! grep -qF "GET /client/launcher/windows-x86_64/3.0.2/velmor-launcher.exe " "$access_log" ||
    failed "the whole 3.0.2 was fetched"
same_file "$BROKEN_BUILD" "$builds/3.0.2/velmor-launcher.exe" "the staged 3.0.2 is not the published build"
[ "$(find "$builds/3.0.2" -type f | wc -l)" = 1 ] && [ ! -e "$builds/_patch.zst.tmp" ] ||
    failed "leftovers of the patch"
same_file "$NEW_BUILD" "$builds/3.0.1/velmor-launcher.exe" "the running 3.0.1 did not stay whole"
close_installed
start_installed
runs_version 3.0.1
# The starter marks it once the fallback's window has shown.
eventually test -f "$builds/3.0.2/failed" || failed "3.0.2 was not marked as failed"
log_says "autoatualização: 3.0.2 não abriu sua janela; esperando uma versão mais nova"
close_installed
before=$(build_requests)
start_installed
runs_version 3.0.1
log_says "autoatualização: 3.0.2 não abriu sua janela"
close_installed
[ "$(build_requests)" = "$before" ] || failed "a failed build was fetched again"

# Refused before any build is fetched: a record changed after it was signed, one signed by a key
# that is not built in, one naming an older build.
announce 3.0.3 "$BUILD_3_0_3"
printf ' ' >>"$www/client/files/launcher.json"
before=$(build_requests)
start_installed
log_says "autoatualização: launcher.json: versão recusada: a assinatura não confere com o launcher.json"
close_installed
announce 3.0.3 "$BUILD_3_0_3" "$OTHER_KEY"
start_installed
log_says "autoatualização: launcher.json: versão recusada: assinada por uma chave desconhecida"
close_installed
announce 3.0.0 "$OLD_BUILD"
start_installed
log_says "autoatualização: nenhuma versão mais nova (publicada 3.0.0, em uso 3.0.1)"
close_installed
[ "$(build_requests)" = "$before" ] || failed "a build was fetched from a refused record"
[ ! -e "$builds/3.0.3" ] && [ ! -e "$builds/3.0.0" ] || failed "a refused build was staged"

# Where the launcher does not update itself: a self-test, and a build run from outside an
# install (a development tree).
announce 3.0.4 "$BUILD_3_0_4"
rm -f "$temp_folder/velmor-launcher-selftest.json"
start_installed VELMOR_SELFTEST=queries
log_says "autoatualização: um autoteste não atualiza o launcher"
eventually test -s "$temp_folder/velmor-launcher-selftest.json" || failed "no self-test report"
close_installed
: >"$log"
wine "$NEW_BUILD" </dev/null >"$work/outside.out" 2>"$work/outside.err" &
started_pid=$!
probe show "VelmorOT Launcher" >/dev/null || failed "no window from outside the install"
log_says "autoatualização: não é um launcher instalado: $(winepath -w "$NEW_BUILD")"
close_installed
[ "$(build_requests)" = "$before" ] || failed "a build was fetched by a self-test or a dev build"
[ ! -e "$builds/3.0.4" ] || failed "3.0.4 was staged"

# The 3.0.1 program published as 3.0.3: it would stage, then never update itself, not being
# where a 3.0.1 looks for itself. The publisher refuses it, with nothing written.
listing() { (cd "$www" && find . -printf '%p %s %T@\n' | sort); }
listing >"$work/www-before.txt"
if publish_build 3.0.3 "$NEW_BUILD" >"$work/publish-mismatch.log" 2>&1; then
    failed "the 3.0.1 program was published as 3.0.3"
fi
grep -qF "is version 3.0.1.0 by its version resource, not 3.0.3" "$work/publish-mismatch.log" ||
    failed "publishing 3.0.1 as 3.0.3 said: $(cat "$work/publish-mismatch.log")"
listing | diff -u "$work/www-before.txt" - >&2 || failed "publishing 3.0.1 as 3.0.3 wrote to the release"

# A record signed later is accepted (nothing newer); the older one, replayed with its valid
# signature, is refused before its build is fetched.
now=$(date +%s)
SERIAL=$((now - 1000)) announce 3.0.3 "$BUILD_3_0_3"
cp "$www/client/files/launcher.json" "$www/client/files/launcher.json.minisig" "$work/"
SERIAL=$((now + 1000)) announce 3.0.1 "$NEW_BUILD"
before=$(build_requests)
start_installed
log_says "autoatualização: nenhuma versão mais nova (publicada 3.0.1, em uso 3.0.1)"
close_installed
cp "$work/launcher.json" "$work/launcher.json.minisig" "$www/client/files/"
start_installed
log_says "autoatualização: launcher.json: versão recusada: série $((now - 1000)) anterior à já aceita nesta pasta ($((now + 1000)))"
close_installed
[ "$(build_requests)" = "$before" ] || failed "the build of a replayed record was fetched"
[ ! -e "$builds/3.0.3" ] || failed "the build of a replayed record was staged"

cp "$log" "$artifacts/" 2>/dev/null || true
echo "PASS ($test_name)"
