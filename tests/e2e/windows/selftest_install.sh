#!/usr/bin/env bash
# The Windows launcher's install self-test under Wine against nginx: WinHTTP fetches a release the
# Linux publisher made, the package and the files land in VELMOR_SELFTEST_DIR (a folder with a
# name outside ASCII), and the report in Windows' temporary folder says so, byte for byte. Then a
# signed release: with one byte of its manifest changed it is refused before anything is
# written; as signed it installs. RUNNER is velmor-selftest-runner.exe; WINEPREFIX is the
# running Wine's.
source "$(dirname "$0")/../common.sh"
[ -n "${RUNNER:-}" ] && [ -n "${WINEPREFIX:-}" ] && [ -n "${RELEASE_KEY:-}" ] ||
    failed "RUNNER, WINEPREFIX and RELEASE_KEY must be set"

# Wine reads names from the environment and the command line in the locale's character set.
export LC_ALL=C.UTF-8 WINEDEBUG=-all
wine_variable() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
temp_folder=$(winepath -u "$(wine_variable TEMP)")
wine_local_data=$(winepath -u "$(wine_variable LOCALAPPDATA)")
report_file() { echo "$temp_folder/velmor-launcher-selftest.json"; }
target="$work/pasta de instalação"

"$project_dir/scripts/make-sample-client.sh" "$work/client" 4
"$project_dir/scripts/serve-release.sh" start "$work/nginx" "$www" "$CERT_DIR" 37 >/dev/null
base_url=https://localhost:$(cat "$work/nginx/https_port")

# run_selftest [RELEASE_KEY]: one install self-test into an empty target, its report written.
run_selftest() {
    rm -rf "$target" "$(report_file)"
    VELMOR_SELFTEST=install VELMOR_SELFTEST_DIR=$(winepath -w "$target") \
        wine "$RUNNER" "$base_url" "$(winepath -w "$CERT_DIR/ca.pem")" "$@" \
        </dev/null >"$work/launcher.out" 2>"$work/launcher.err" ||
        failed "the runner failed: $(cat "$work/launcher.err")"
    report_written || failed "no self-test report; stderr: $(cat "$work/launcher.err")"
}

# expect_install_record RECORD: the whole report, with this "install" record.
expect_report() {
    {
        printf '{\n  "install": {\n%s\n  },\n' "$1"
        expected_server_records
        printf '}'
    } >"$work/expected.json"
    # The report is written with the system's line ends.
    tr -d '\r' <"$(report_file)" >"$work/report.json"
    same_text "$work/expected.json" "$work/report.json" "the install report"
}

expect_installed() {
    diff -r -x _launcher.lock -x release_serial.txt "$work/client" "$target" >/dev/null ||
        failed "the installed tree differs from the published client: $(diff -r -x _launcher.lock -x release_serial.txt "$work/client" "$target" | head)"
    [ ! -e "$target/installed_version.txt" ] || failed "the self-test wrote installed_version.txt"
    [ ! -e "$target/bin/vxc-started.txt" ] || failed "the self-test started the client"
    [ ! -e "$wine_local_data/VelmorOT" ] || failed "the self-test touched the game directory"
}

# Unsigned: the package, then the files checked against the manifest.
publish 1.0 "$work/client"
run_selftest
expect_report $'    "ok": true,\n    "version": "1.0"'
expect_installed
grep -qx "GET $(served_uri bootstrap) 200 [0-9]*" "$work/nginx/access.log" ||
    failed "the package was not fetched from $(served_uri bootstrap): $(cat "$work/nginx/access.log")"
fetched_one_by_one=$(listed_files_fetched "$work/nginx/access.log")
[ -z "$fetched_one_by_one" ] || failed "files were fetched one by one after the package: $fetched_one_by_one"

# Signed, with the tests' throw-away key (RELEASE_KEY: its secret half; the public one beside it).
release_key=$(sed -n 2p "${RELEASE_KEY%.key}.pub")
SIGN_KEY=$RELEASE_KEY publish 1.1 "$work/client" --serial 300
cp "$www/client/manifest.json" "$work/signed-manifest.json"
sed -i 's/"version": "1.1"/"version": "1.2"/' "$www/client/manifest.json"
requests_before=$(wc -l <"$work/nginx/access.log")
run_selftest "$release_key"
expect_report $'    "error": "versão recusada: a assinatura não confere com o manifest",\n    "ok": false'
left=$(find "$target" -mindepth 1 ! -name _launcher.lock)
[ -z "$left" ] || failed "a tampered release left files: $left"
if tail -n +"$((requests_before + 1))" "$work/nginx/access.log" |
    grep -Eq '^GET /client/(files/(bin/|VelmorOT-Client.zip)|objects/)'; then
    failed "client files were fetched for a tampered release: $(cat "$work/nginx/access.log")"
fi

cp "$work/signed-manifest.json" "$www/client/manifest.json"
run_selftest "$release_key"
expect_report $'    "ok": true,\n    "version": "1.1"'
expect_installed
[ "$(cat "$target/release_serial.txt")" = 300 ] || failed "release_serial.txt: $(cat "$target/release_serial.txt")"
echo "e2e install self-test under Wine: ok"
