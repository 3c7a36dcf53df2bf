#!/usr/bin/env bash
# The install self-test of the real launcher against nginx: the bootstrap package and the
# update land the published client in VELMOR_SELFTEST_DIR, and the report says so, byte for byte.
source "$(dirname "$0")/common.sh"

"$project_dir/scripts/make-sample-client.sh" "$work/client" 4
start_update_server
publish 1.0 "$work/client"

export VELMOR_SELFTEST=install VELMOR_SELFTEST_DIR=$work/selftest-dir
start_launcher
eventually report_written || failed "no self-test report; stderr: $(cat "$work/launcher.err")"
screenshot selftest-install
stop_launcher

{
    printf '{\n  "install": {\n    "ok": true,\n    "version": "1.0"\n  },\n'
    expected_server_records
    printf '}'
} >"$work/expected.json"
same_text "$work/expected.json" "$(report_file)" "the install report"

# The run's lock file stays in the directory it locked; everything else is the client.
diff -r -x _launcher.lock "$work/client" "$VELMOR_SELFTEST_DIR" >/dev/null ||
    failed "the installed tree differs from the published client: $(diff -r -x _launcher.lock "$work/client" "$VELMOR_SELFTEST_DIR" | head)"
[ "$(stat -c %a "$VELMOR_SELFTEST_DIR/bin/vxc.bin")" = 755 ] || failed "bin/vxc.bin is not executable"
[ ! -e "$VELMOR_SELFTEST_DIR/installed_version.txt" ] || failed "the self-test wrote installed_version.txt"
[ ! -e "$VELMOR_SELFTEST_DIR/bin/vxc-started.txt" ] || failed "the self-test started the client"
[ ! -e "$game" ] || failed "the self-test touched the game directory"
grep -qx "GET $(served_uri bootstrap) 200 [0-9]*" "$work/nginx/access.log" ||
    failed "the package was not fetched from $(served_uri bootstrap): $(cat "$work/nginx/access.log")"
fetched_one_by_one=$(listed_files_fetched "$work/nginx/access.log")
[ -z "$fetched_one_by_one" ] || failed "files were fetched one by one after the package: $fetched_one_by_one"
cp "$(report_file)" "$artifacts/report.json"
echo "e2e install self-test: ok"
