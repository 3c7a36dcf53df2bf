#!/usr/bin/env bash
# --diagnose of the real launcher against nginx, without a display. Through the relay every step
# of the path check is ok, and the build with the tests' first key (LAUNCHER_SIGNED) accepts the
# release RELEASE_KEY signs; the report goes to the file named (--diagnose FILE, --diagnose=FILE)
# or, with none, to velmorot-diagnostico-<date>.txt in the current folder; the path is printed
# and the status is 0. It states the game folder with what an interrupted run left. Through a
# proxy nothing listens on, given with a password, the report is still written (0) and holds no
# password. A file that cannot be written: status 1, nothing on stdout.
source "$(dirname "$0")/common.sh"
for variable in LAUNCHER_SIGNED RELEASE_KEY; do
    [ -n "${!variable:-}" ] || failed "$variable must be set"
done

client=$work/client
"$project_dir/scripts/make-sample-client.sh" "$client" 2
start_update_server
# Signed, so that the launcher with the key accepts it; the other one reads it as it comes.
SIGN_KEY=$RELEASE_KEY publish 1.0 "$client"
log=$HOME/.local/state/VelmorOT/launcher.log

# run_diagnose EXPECTED_STATUS ARGUMENTS...: stdout in $work/out, stderr in $work/err.
run_diagnose() {
    local expected=$1 status=0
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY "$LAUNCHER" "$@" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq "$expected" ] ||
        failed "$* ended with $status, not $expected; stdout: $(cat "$work/out"); stderr: $(cat "$work/err")"
}
# has REPORT TEXT...: each text is a whole line of the report, or its start when it ends in "*".
has() {
    local report=$1
    shift
    for text in "$@"; do
        if [[ $text == *'*' ]]; then
            grep -qF -- "${text%\*}" "$report" || failed "the report has no \"$text\": $(cat "$report")"
        else
            grep -qxF -- "$text" "$report" || failed "the report has no line \"$text\": $(cat "$report")"
        fi
    done
}

run_diagnose 0 --repair
mkdir -p "$(dirname "$log")"
echo "2027-01-05T00:00:00.000Z the line the report ends with" >>"$log"
printf 'half a frame' >"$game/_frame.zst.tmp"

report=$work/reports/relatório.txt
mkdir -p "$work/reports"
run_diagnose 0 --diagnose "$report"
[ "$(cat "$work/out")" = "$report" ] || failed "--diagnose FILE printed: $(cat "$work/out")"
[ -s "$report" ] || failed "no report at $report"
iconv -f UTF-8 -t UTF-8 "$report" >/dev/null || failed "the report is not UTF-8"
[ "$(stat -c %s "$report")" -le 262144 ] || failed "the report passes 256 KiB"
has "$report" "Relatório de diagnóstico do launcher VelmorOT" "VelmorOT Launcher 3.0.0" \
    "servidor de atualização: https://127.0.0.1" \
    "arquivo de CAs: $CERT_DIR/ca.pem" \
    "assinatura das versões: desligada (nenhuma chave de release embutida)" \
    "proxy http://127.0.0.1:$(cat "$work/relay.port")" \
    "pasta: $game" 'versão instalada (installed_version.txt): "1.0"' \
    "restos de execuções interrompidas: 1" "  _frame.zst.tmp" \
    "[ok] resolução do nome do proxy 127.0.0.1 (limite 5 s): 127.0.0.1" \
    "[ok] conexão TCP a 127.0.0.1:$(cat "$work/relay.port") (limite 5 s)" \
    "[ok] TLS (limite 10 s): certificado aceito" \
    "[ok] manifesto (limite 15 s): HTTP 200, *" \
    "[ok] jogadores online (limite 15 s): 37" \
    "2027-01-05T00:00:00.000Z the line the report ends with"
# The report reads the log and writes nothing into it.
[ "$(tail -n 1 "$log")" = "2027-01-05T00:00:00.000Z the line the report ends with" ] ||
    failed "--diagnose wrote into the log: $(tail -n 3 "$log")"

# The build with a release key checks the signature as a play would.
LAUNCHER=$LAUNCHER_SIGNED run_diagnose 0 --diagnose "$work/reports/signed.txt"
has "$work/reports/signed.txt" "assinatura das versões: exigida" "  chave de release *" \
    "[ok] assinatura (limite 15 s): aceita: versão 1.0, série *"

run_diagnose 0 "--diagnose=$work/reports/other.txt"
[ "$(cat "$work/out")" = "$work/reports/other.txt" ] || failed "--diagnose=FILE printed: $(cat "$work/out")"

mkdir -p "$work/here"
(cd "$work/here" && run_diagnose 0 --diagnose)
written=$(cat "$work/out")
[[ $written =~ ^$work/here/velmorot-diagnostico-[0-9]{8}-[0-9]{6}\.txt$ ]] ||
    failed "--diagnose alone wrote to $written"
[ -s "$written" ] || failed "--diagnose alone: no report at $written"

# A proxy nothing listens on, with a password: the report says so and never shows the password.
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
started=$(date +%s%N)
HTTPS_PROXY=http://player:s3cr3t@127.0.0.1:$closed_port run_diagnose 0 --diagnose "$work/reports/proxy.txt"
echo "--diagnose through a closed port: $((($(date +%s%N) - started) / 1000000)) ms," \
    "$(stat -c %s "$work/reports/proxy.txt") bytes"
has "$work/reports/proxy.txt" "proxy http://127.0.0.1:$closed_port (credenciais omitidas)" \
    "[falha] conexão TCP a 127.0.0.1:$closed_port (limite 5 s): *" \
    "[não executado] TLS (limite 10 s): nenhuma conexão TCP"
! grep -q 's3cr3t\|player' "$work/reports/proxy.txt" || failed "the proxy's login reached the report"

run_diagnose 1 --diagnose "$work/no such folder/report.txt"
[ ! -s "$work/out" ] || failed "an unwritable report printed a path: $(cat "$work/out")"
grep -q "^velmor-launcher: relatório de diagnóstico não gravado: gravar $work/no such folder/report.txt: " \
    "$work/err" || failed "an unwritable report: $(cat "$work/err")"
echo "e2e diagnose: ok"
