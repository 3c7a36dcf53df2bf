#!/usr/bin/env bash
# The download self-test of the real launcher against nginx: it fetches the launcher build that
# launcher.json announces and the report, byte for byte, shows the matching digest.
source "$(dirname "$0")/common.sh"

"$project_dir/scripts/make-sample-client.sh" "$work/client" 1
start_update_server
publish 1.0 "$work/client"

export VELMOR_SELFTEST=download
start_launcher
eventually report_written || failed "no self-test report; stderr: $(cat "$work/launcher.err")"
screenshot selftest-download
stop_launcher

hash=$(sha256sum "$LAUNCHER" | cut -d' ' -f1)
{
    printf '{\n  "download": {\n'
    printf '    "bytes": %s,\n' "$(stat -c %s "$LAUNCHER")"
    printf '    "error": null,\n'
    printf '    "expected_hash": "%s",\n' "$hash"
    printf '    "file": "%s",\n' "$TMPDIR/VelmorOT-client.staging"
    printf '    "got_hash": "%s",\n' "$hash"
    printf '    "hash_match": true,\n    "ok": true\n  },\n'
    expected_server_records
    printf '}'
} >"$work/expected.json"
same_text "$work/expected.json" "$(report_file)" "the download report"
cmp -s "$LAUNCHER" "$TMPDIR/VelmorOT-client.staging" || failed "the staging file is not the launcher build"
grep -qx 'GET /downloads/velmor-launcher 200 [0-9]*' "$work/nginx/access.log" ||
    failed "the launcher build was not fetched from its URL: $(cat "$work/nginx/access.log")"
cp "$(report_file)" "$artifacts/report.json"
echo "e2e download self-test: ok"
