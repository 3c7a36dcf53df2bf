#!/usr/bin/env bash
# --verify and --repair of the real launcher against nginx, without a display: their lines and
# exit statuses. Nothing installed (1); a repair installs the client as the desktop button does,
# without starting it (0); a verify of it (0); a changed and a missing file named (1) without a
# file fetched; the same beside a running launcher, which it does not hand over to; a repair
# puts both back (0); no update server, and a launcher with a release key refusing the unsigned
# release (3); the two together refused (2). LAUNCHER_SIGNED carries the tests' first key.
source "$(dirname "$0")/common.sh"
[ -n "${LAUNCHER_SIGNED:-}" ] || failed "LAUNCHER_SIGNED must be set"

client=$work/client
"$project_dir/scripts/make-sample-client.sh" "$client" 4
listed=$(find "$client" -type f | wc -l)
start_update_server
publish 1.0 "$client"
log=$HOME/.local/state/VelmorOT/launcher.log

# run_command EXPECTED_STATUS ARGUMENTS...: stdout in $work/out, stderr in $work/err. Without a
# display, so nothing can open a window; LAUNCHER_UNDER_TEST names another build.
run_command() {
    local expected=$1 status=0
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY "${LAUNCHER_UNDER_TEST:-$LAUNCHER}" "$@" \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq "$expected" ] ||
        failed "$* ended with $status, not $expected; stdout: $(cat "$work/out"); stderr: $(cat "$work/err")"
}
# expect_out LINE...: stdout is exactly these lines.
expect_out() {
    printf '%s\n' "$@" >"$work/expected-out"
    same_text "$work/expected-out" "$work/out" "what $1… printed"
}

run_command 1 --verify
[ ! -s "$work/out" ] || failed "--verify without a client printed results: $(cat "$work/out")"
grep -qx "verificação falhou: cliente não instalado em $game" "$work/err" ||
    failed "--verify without a client: $(cat "$work/err")"
[ ! -e "$game" ] || failed "--verify made the game folder"

run_command 0 --repair
expect_out "reparo concluído: versão 1.0"
grep -qx "baixando pacote inicial…" "$work/err" || failed "--repair showed no stage: $(cat "$work/err")"
! grep -q "iniciando o jogo" "$work/err" || failed "--repair started the client"
[ ! -e "$game/bin/vxc-started.txt" ] || failed "--repair started the client"
[ "$(cat "$game/installed_version.txt")" = 1.0 ] || failed "installed_version.txt: $(cat "$game/installed_version.txt")"
diff -r "$client/bin" "$game/bin" >/dev/null || failed "the repaired tree differs from the release"

run_command 0 --verify
expect_out "versão 1.0: os $listed arquivos conferem"

printf 'changed' >>"$game/bin/config/client.cfg"
rm "$game/bin/data/world-3.dat"
requests_before=$(wc -l <"$work/nginx/access.log")
run_command 1 --verify
expect_out "difere: bin/config/client.cfg" "falta: bin/data/world-3.dat" \
    "versão 1.0: 2 de $listed arquivos não conferem"
tail -n +"$((requests_before + 1))" "$work/nginx/access.log" >"$work/verify-requests.txt"
[ -z "$(listed_files_fetched "$work/verify-requests.txt")" ] || failed "--verify fetched files"
[ ! -e "$game/bin/data/world-3.dat" ] || failed "--verify wrote a file"

# Beside a launcher that shows its window in this session: no hand-over, the same answer.
start_launcher
status=0
"$LAUNCHER" --verify >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || failed "--verify beside a running launcher ended with $status: $(cat "$work/err")"
expect_out "difere: bin/config/client.cfg" "falta: bin/data/world-3.dat" \
    "versão 1.0: 2 de $listed arquivos não conferem"
has_main_window || failed "the running launcher's window went"
stop_launcher

run_command 0 --repair
expect_out "reparo concluído: versão 1.0"
diff -r "$client/bin" "$game/bin" >/dev/null || failed "the repair did not put the files back"
run_command 0 --verify

for entry in "command line --verify started" "--verify difere: bin/config/client.cfg" \
    "command line --repair ended with 0: reparo concluído: versão 1.0"; do
    grep -qF "Z $entry" "$log" || failed "the log does not say \"$entry\": $(cat "$log")"
done

# No update server: the way to it goes through a port nothing listens on.
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
HTTPS_PROXY=http://127.0.0.1:$closed_port run_command 3 --verify
grep -q "^verificação falhou: manifest GET: " "$work/err" || failed "no server: $(cat "$work/err")"
HTTPS_PROXY=http://127.0.0.1:$closed_port run_command 3 --repair
grep -q "^reparo falhou: manifest GET: " "$work/err" || failed "no server: $(cat "$work/err")"

# A build with a release key refuses the unsigned release, and writes nothing.
LAUNCHER_UNDER_TEST=$LAUNCHER_SIGNED run_command 3 --verify
grep -q "^verificação falhou: versão recusada: " "$work/err" || failed "unsigned release: $(cat "$work/err")"
LAUNCHER_UNDER_TEST=$LAUNCHER_SIGNED run_command 3 --repair
grep -q "^reparo falhou: versão recusada: " "$work/err" || failed "unsigned release: $(cat "$work/err")"

run_command 2 --verify --repair
[ ! -s "$work/out" ] || failed "--verify --repair printed results"
grep -qx "velmor-launcher: --verify and --repair cannot be given together" "$work/err" ||
    failed "--verify --repair: $(cat "$work/err")"
echo "e2e client commands: ok"
