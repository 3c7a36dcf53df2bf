#!/usr/bin/env bash
# --verify and --repair of the Windows launcher under Wine, in a prefix of its own (WINEPREFIX),
# against nginx serving a release the Linux publisher made and signed with the key the launcher
# carries: the lines it prints into the caller's streams and the statuses Wine ends with. Nothing
# installed (1); a repair installs without starting the client (0); a verify of it (0); a changed
# and a missing file named (1); a repair puts them back (0); no update server and a release the
# key does not cover (3); the two together (2). LAUNCHER is a velmor-launcher.exe with the first
# test key built in and https://localhost as its update server; RELEASE_KEY signs.
source "$(dirname "$0")/../common.sh"
for variable in LAUNCHER WINEPREFIX PUBLISHER RELEASE_KEY; do
    [ -n "${!variable:-}" ] || failed "$variable must be set"
done
export LC_ALL=C.UTF-8 WINEDEBUG=-all
source "$(dirname "$0")/own_wine.sh"

wine_variable() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
local_data=$(winepath -u "$(wine_variable LOCALAPPDATA)")
game=$local_data/VelmorOT/game
log=$local_data/VelmorOT/launcher.log
rm -rf "$local_data/VelmorOT"

client=$work/client
"$project_dir/scripts/make-sample-client.sh" "$client" 1
listed=$(find "$client" -type f | wc -l)
start_update_server
SIGN_KEY=$RELEASE_KEY publish 1.0 "$client"

# run_command EXPECTED_STATUS ARGUMENTS...: stdout in $work/out, stderr in $work/err, each
# without the system's line ends.
run_command() {
    local expected=$1 status=0
    shift
    wine "$LAUNCHER" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw" || status=$?
    tr -d '\r' <"$work/out.raw" >"$work/out"
    tr -d '\r' <"$work/err.raw" >"$work/err"
    [ "$status" -eq "$expected" ] ||
        failed "$* ended with $status, not $expected; stdout: $(cat "$work/out"); stderr: $(cat "$work/err")"
}
expect_out() {
    printf '%s\n' "$@" >"$work/expected-out"
    same_text "$work/expected-out" "$work/out" "what $1… printed"
}

run_command 1 --verify
grep -q "^verificação falhou: cliente não instalado em " "$work/err" ||
    failed "--verify without a client: $(cat "$work/err")"

run_command 0 --repair
expect_out "reparo concluído: versão 1.0"
! grep -q "iniciando o jogo" "$work/err" || failed "--repair started the client"
[ "$(cat "$game/installed_version.txt")" = 1.0 ] || failed "installed_version.txt: $(cat "$game/installed_version.txt")"
diff -r "$client/bin" "$game/bin" >/dev/null || failed "the repaired tree differs from the release"

run_command 0 --verify
expect_out "versão 1.0: os $listed arquivos conferem"

printf 'changed' >>"$game/bin/config/client.cfg"
rm "$game/bin/data/world-3.dat"
run_command 1 --verify
expect_out "difere: bin/config/client.cfg" "falta: bin/data/world-3.dat" \
    "versão 1.0: 2 de $listed arquivos não conferem"

run_command 0 --repair
diff -r "$client/bin" "$game/bin" >/dev/null || failed "the repair did not put the files back"
grep -qF "Z command line --repair ended with 0: reparo concluído: versão 1.0" "$log" ||
    failed "the log does not say how the repair ended: $(cat "$log")"

closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
HTTPS_PROXY=http://127.0.0.1:$closed_port run_command 3 --verify
grep -q "^verificação falhou: manifest GET: " "$work/err" || failed "no server: $(cat "$work/err")"

# Published again without a signature: the old signature no longer covers the manifest.
publish 1.1 "$client"
run_command 3 --repair
grep -q "^reparo falhou: versão recusada: " "$work/err" || failed "unsigned release: $(cat "$work/err")"
[ "$(cat "$game/installed_version.txt")" = 1.0 ] || failed "the refused release was recorded"

run_command 2 --verify --repair
grep -qx "velmor-launcher: --verify and --repair cannot be given together" "$work/err" ||
    failed "--verify --repair: $(cat "$work/err")"
echo "e2e windows client commands: ok"
