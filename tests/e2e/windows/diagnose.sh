#!/usr/bin/env bash
# --diagnose of the Windows launcher under Wine, in a prefix of its own (WINEPREFIX), against
# nginx serving a release signed with the key the launcher carries: every step of the path check
# ok through the relay, the signature accepted, the path printed into the caller's stream and
# status 0; with no file, the report in %LOCALAPPDATA%\VelmorOT; through a proxy on a closed port
# with a password, still written (0) and without the password. LAUNCHER is a velmor-launcher.exe
# with the first test key built in and https://localhost as its update server; RELEASE_KEY signs.
source "$(dirname "$0")/../common.sh"
for variable in LAUNCHER WINEPREFIX PUBLISHER RELEASE_KEY; do
    [ -n "${!variable:-}" ] || failed "$variable must be set"
done
export LC_ALL=C.UTF-8 WINEDEBUG=-all
source "$(dirname "$0")/own_wine.sh"

wine_variable() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
local_data=$(winepath -u "$(wine_variable LOCALAPPDATA)")
rm -rf "$local_data/VelmorOT"

client=$work/client
"$project_dir/scripts/make-sample-client.sh" "$client" 1
start_update_server
SIGN_KEY=$RELEASE_KEY publish 1.0 "$client"

# run_diagnose EXPECTED_STATUS ARGUMENTS...: stdout in $work/out, stderr in $work/err, each
# without the system's line ends.
run_diagnose() {
    local expected=$1 status=0
    shift
    wine "$LAUNCHER" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw" || status=$?
    tr -d '\r' <"$work/out.raw" >"$work/out"
    tr -d '\r' <"$work/err.raw" >"$work/err"
    [ "$status" -eq "$expected" ] ||
        failed "$* ended with $status, not $expected; stdout: $(cat "$work/out"); stderr: $(cat "$work/err")"
}
# has REPORT TEXT...: each text starts a line of the report.
has() {
    local report=$1
    shift
    for text in "$@"; do
        tr -d '\r' <"$report" | grep -q "^$(printf '%s' "$text" | sed 's/[][\.*^$]/\\&/g')" ||
            failed "the report has no \"$text\": $(cat "$report")"
    done
}

run_diagnose 0 --repair
mkdir -p "$work/reports"
report=$work/reports/report.txt
run_diagnose 0 --diagnose "$(winepath -w "$report")"
[ "$(winepath -u "$(cat "$work/out")")" = "$report" ] || failed "--diagnose FILE printed: $(cat "$work/out")"
has "$report" "Relatório de diagnóstico do launcher VelmorOT" "sistema: Windows " \
    "assinatura das versões: exigida" "  chave de release " \
    'versão instalada (installed_version.txt): "1.0"' \
    "[ok] resolução do nome do proxy 127.0.0.1 (limite 5 s)" "[ok] conexão TCP a 127.0.0.1:" \
    "[ok] TLS (limite 10 s): certificado aceito" "    certificado 0: sujeito " \
    "[ok] manifesto (limite 15 s): HTTP 200, " \
    "[ok] assinatura (limite 15 s): aceita: versão 1.0" \
    "[ok] jogadores online (limite 15 s): 37"

run_diagnose 0 --diagnose
written=$(winepath -u "$(cat "$work/out")")
[[ $written =~ ^$local_data/VelmorOT/velmorot-diagnostico-[0-9]{8}-[0-9]{6}\.txt$ ]] ||
    failed "--diagnose alone wrote to $written"
[ -s "$written" ] || failed "--diagnose alone: no report at $written"

closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
HTTPS_PROXY=http://player:s3cr3t@127.0.0.1:$closed_port run_diagnose 0 --diagnose "$(winepath -w "$work/reports/proxy.txt")"
has "$work/reports/proxy.txt" "proxy http://127.0.0.1:$closed_port (credenciais omitidas)" \
    "[falha] conexão TCP a 127.0.0.1:$closed_port (limite 5 s): " "[não executado] TLS"
! grep -q 's3cr3t\|player' "$work/reports/proxy.txt" || failed "the proxy's login reached the report"
echo "e2e windows diagnose: ok"
