#!/usr/bin/env bash
# Publishing while players update. Twenty runs of the real launcher's install self-test, five at
# a time, each on a folder of its own holding the first release, update through nginx paced
# with LIMIT_RATE, so that each run fetches its files one after the other for seconds. The
# second release is served when they begin; once a run has fetched its first piece of it, the
# third is published into the same folder, while that run and the others go on. Every run must
# succeed and hold exactly one release's tree, the second or the third, as its report says; no
# file may be mixed from two releases. Runs that had read the second release's manifest are
# those an in-place publication breaks: their next pieces would be the third release's.
source "$(dirname "$0")/common.sh"

runs=20
at_once=5
world=bin/data/world.dat

# release DIR FROM SEED: the release after FROM (a folder), its 8 MiB file with 1 % of its
# blocks changed, its small file and its eight 64 KiB parts all new.
release() {
    local dir=$1 from=$2 seed=$3 part
    cp -a "$from" "$dir"
    edited "$from/$world" "$dir/$world" "$seed"
    printf 'windowed = %s\n' "$seed" >"$dir/bin/config/client.cfg"
    for part in 1 2 3 4 5 6 7 8; do
        head -c 65536 /dev/zero | openssl enc -aes-128-ctr -K "$(printf '%032x' "$seed")" \
            -iv "$(printf '%032x' "$part")" -nosalt >"$dir/bin/data/part-$part.dat"
    done
}
client1=$work/client-1.0
block_client "$client1"
for part in 1 2 3 4 5 6 7 8; do
    head -c 65536 /dev/zero | openssl enc -aes-128-ctr -K "$(printf '%032x' 1)" \
        -iv "$(printf '%032x' "$part")" -nosalt >"$client1/bin/data/part-$part.dat"
done
release "$work/client-2.0" "$client1" 2
release "$work/client-3.0" "$work/client-2.0" 3

# At 128 KiB a second a response, a part takes half a second and a run's ten pieces some five:
# far longer than the publication, on any machine, so it lands among the pieces of a run.
start_origin nginx LIMIT_RATE=128k
start_relay nginx "$(cat "$work/nginx/https_port")"
publish 1.0 "$client1"
publish 2.0 "$work/client-2.0"
access_log=$work/nginx/access.log
runs_began=$(wc -l <"$access_log")

# The folders hold the first release as the launcher installs it: its files and nothing else.
for run in $(seq 1 "$runs"); do cp -a "$client1" "$work/folder-$run"; done

piece_fetched() {
    tail -n +"$((runs_began + 1))" "$access_log" | grep -Eq '^GET /client/(objects|blocks|files/bin)/'
}

started=0 done_count=0 published=""
declare -A in_flight=()
for _ in $(seq 1 1200); do
    while [ "$started" -lt "$runs" ] && [ "${#in_flight[@]}" -lt "$at_once" ]; do
        started=$((started + 1))
        start_run "run-$started" "$work/folder-$started" "$relay_url"
        in_flight[run-$started]=1
    done
    if [ -z "$published" ] && piece_fetched; then
        # New runs wait for it: every run started after this line reads the third release.
        publish 3.0 "$work/client-3.0"
        published="after $started runs had started, ${#in_flight[@]} of them under way"
    fi
    for name in "${!in_flight[@]}"; do
        if run_reported "$name"; then
            finish_run "$name"
            unset "in_flight[$name]"
            done_count=$((done_count + 1))
        fi
    done
    [ "$done_count" -lt "$runs" ] || break
    sleep 0.2
done
[ "$done_count" -eq "$runs" ] || failed "only $done_count of $runs runs ended"
[ -n "$published" ] || failed "no run fetched a piece of the second release: nothing was published meanwhile"

# which_release PATH FILE: the release whose PATH FILE holds, byte for byte, or "mixed".
which_release() {
    local version
    for version in 1.0 2.0 3.0; do
        cmp -s "$work/client-$version/$1" "$2" && { echo "$version"; return; }
    done
    echo mixed
}

failures=0 mixed=0 on_second=0 on_third=0
summary=$work/summary.txt
: >"$summary"
for run in $(seq 1 "$runs"); do
    name=run-$run folder=$work/folder-$run version=""
    for candidate in 2.0 3.0; do
        cmp -s <(expected_report "$candidate") "$(run_report "$name")" && version=$candidate
    done
    files=$(cd "$work/client-3.0" && find bin -type f | sort)
    states=$(for path in $files; do echo "$path=$(which_release "$path" "$folder/$path")"; done)
    if grep -q '=mixed$' <<<"$states"; then mixed=$((mixed + 1)); fi
    if [ -z "$version" ]; then
        failures=$((failures + 1))
        echo "$name failed: $(tr -d '\n' <"$(run_report "$name")"); files: $(tr '\n' ' ' <<<"$states")" >>"$summary"
    elif ! diff -r -x _launcher.lock "$work/client-$version" "$folder" >/dev/null; then
        failures=$((failures + 1))
        echo "$name reported $version but holds: $(diff -r -x _launcher.lock -q "$work/client-$version" "$folder" | tr '\n' ' ')" >>"$summary"
    else
        [ "$version" = 2.0 ] && on_second=$((on_second + 1)) || on_third=$((on_third + 1))
        echo "$name installed $version" >>"$summary"
    fi
done
cp "$summary" "$artifacts/"
echo "the third release was published $published; runs that installed the second: $on_second, the third: $on_third, failed: $failures, with a file mixed from two releases: $mixed"
[ "$failures" -eq 0 ] && [ "$mixed" -eq 0 ] || failed "runs failed or hold mixed files:
$(grep -v ' installed ' "$summary")"
# Both kinds of run were there: those that read the second release's manifest before the
# publication and those started after it.
[ "$on_second" -gt 0 ] || failed "no run installed the second release: the publication overlapped none"
[ "$on_third" -gt 0 ] || failed "no run installed the third release"
echo "e2e publish during updates: ok ($artifacts)"
