#!/usr/bin/env bash
# The starter under Wine, on installs laid out by hand: the starter as <root>\velmor-launcher.exe
# and, in <root>\builds, stand-in builds (fake_build.cpp) that show their window, fail or hand
# over as their `behaviour` file says, and write a line to <root>\ran.txt each time they run.
# Which build runs, whether on trial, the markers left and the starter's status, for a table of
# installs and the start after; the arguments, the standard output and the working folder
# passed on; the box when there is no build; two starters at once, and one that cannot have the
# lock; a build that neither shows its window nor ends. Runs under a virtual X server (the box needs one), in a Wine prefix of its own.
# STARTER is velmor-starter.exe, SHORT_TRIAL_STARTER the same built with a 5 s trial, FAKE_BUILD
# velmor-fake-build.exe, READER velmor-task-dialog-reader.exe, STARTER_PREFIX the Wine prefix.
source "$(dirname "$0")/../common.sh"
[ -n "${STARTER:-}" ] && [ -n "${SHORT_TRIAL_STARTER:-}" ] && [ -n "${FAKE_BUILD:-}" ] &&
    [ -n "${READER:-}" ] && [ -n "${STARTER_PREFIX:-}" ] && [ -n "${DISPLAY:-}" ] ||
    failed "STARTER, SHORT_TRIAL_STARTER, FAKE_BUILD, READER, STARTER_PREFIX and DISPLAY must be set"

export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEPREFIX=$STARTER_PREFIX
source "$(dirname "$0")/own_wine.sh"

root=$work/install
mkdir -p "$work/cwd"

# lay_out BUILD…: a new install at $root. Each BUILD is VERSION=ACTION:STATUS[+MARKER…], a stand-in
# build whose behaviour is "ACTION STATUS" with those markers, or VERSION=partial, a folder a
# stopped download left, without a program.
lay_out() {
    local build version rest behaviour marker
    rm -rf "$root"
    mkdir -p "$root/builds"
    cp "$STARTER" "$root/velmor-launcher.exe"
    for build in "$@"; do
        version=${build%%=*} rest=${build#*=}
        mkdir -p "$root/builds/$version"
        if [ "$rest" = partial ]; then
            : >"$root/builds/$version/.download-Ab12Cd"
            continue
        fi
        cp "$FAKE_BUILD" "$root/builds/$version/velmor-launcher.exe"
        behaviour=${rest%%+*}
        echo "${behaviour/:/ }" >"$root/builds/$version/behaviour"
        for marker in $(tr '+' ' ' <<<"${rest#"$behaviour"}"); do : >"$root/builds/$version/$marker"; done
    done
}

# run_starter ARGUMENT…: the installed starter, from $work/cwd, waited for; sets `status`.
run_starter() {
    status=0
    (cd "$work/cwd" && wine "$root/velmor-launcher.exe" "$@" </dev/null >"$work/starter.out" \
        2>"$work/starter.err") || status=$?
}
# The builds that ran, in order, each as VERSION:trial or VERSION:plain.
runs() { awk '{ printf "%s%s:%s", (NR > 1 ? " " : ""), $1, $2 }' "$root/ran.txt" 2>/dev/null || true; }
# The markers in the builds folder, as VERSION/MARKER.
markers() {
    (cd "$root/builds" && find . -name started -o -name failed | sed 's|^\./||' | sort | xargs)
}

# expect_start WHAT STATUS RUNS: one start of the starter runs RUNS and ends with STATUS.
expect_start() {
    rm -f "$root/ran.txt"
    run_starter
    [ "$(runs)" = "$3" ] ||
        failed "$1: the runs were '$(runs)', not '$3'; the starter said: $(cat "$work/starter.err")"
    [ "$status" = "$2" ] || failed "$1: the starter ended with $status, not $2"
}

# --- The choice, a start and the start after it. Each row: what it shows | the install | the
# starter's status | the runs | the markers after it | the next start's status | its runs.
rows=(
    "a build that has started runs as it is, its status passed on|3.0.0=end:7+started|7|3.0.0:plain|3.0.0/started|7|3.0.0:plain"
    "a first install's build is tried and, shown, marked|3.0.0=show:0|0|3.0.0:trial|3.0.0/started|0|3.0.0:plain"
    "a staged build that shows is marked and runs from then on|3.0.0=show:0+started 3.0.1=show:0|0|3.0.1:trial|3.0.0/started 3.0.1/started|0|3.0.1:plain"
    "a staged build that fails: the one before runs, the new one is marked failed and skipped|3.0.0=show:0+started 3.0.1=end:1|0|3.0.1:trial 3.0.0:trial|3.0.0/started 3.0.1/failed|0|3.0.0:plain"
    "a trial that hands over (0) marks nothing and is tried again|3.0.0=show:0+started 3.0.1=end:0|0|3.0.1:trial|3.0.0/started|0|3.0.1:trial"
    "a trial refusing its command line (2) marks nothing and is tried again|3.0.0=show:0+started 3.0.1=end:2|2|3.0.1:trial|3.0.0/started|2|3.0.1:trial"
    "a failed trial whose fallback fails too marks nothing, with the fallback's status|3.0.0=end:3+started 3.0.1=end:1|3|3.0.1:trial 3.0.0:trial|3.0.0/started|3|3.0.1:trial 3.0.0:trial"
    "a failed trial with no fallback marks nothing, with its status|3.0.1=end:1|1|3.0.1:trial||1|3.0.1:trial"
    "the newest by number, past a failed build and a download left half-way|3.9.0=show:0+started 3.10.0=show:0+started 3.11.0=show:0+failed 3.12.0=partial|0|3.10.0:plain|3.10.0/started 3.11.0/failed 3.9.0/started|0|3.10.0:plain"
)
for row in "${rows[@]}"; do
    IFS='|' read -r what install want_status want_runs want_markers next_status next_runs <<<"$row"
    # shellcheck disable=SC2086 # one BUILD a word
    lay_out $install
    expect_start "$what" "$want_status" "$want_runs"
    [ "$(markers)" = "$want_markers" ] || failed "$what: the markers are '$(markers)', not '$want_markers'"
    expect_start "$what (the next start)" "$next_status" "$next_runs"
done

# Whether a process runs PROGRAM (a Unix path): Wine gives as a program's first argument the path
# it was started by, Windows' or Unix'. This install's path only: other tests run builds of the
# same names.
program_runs() {
    grep -qszxF -e "$(winepath -w "$1" 2>/dev/null)" -e "$1" /proc/[0-9]*/cmdline
}
# Wine reports a process ended before its Unix process is gone, later still on a loaded machine.
program_gone() { ! program_runs "$1"; }

# --- A staged build that neither shows its window nor ends (for two minutes, then with 0, which
# marks nothing): once its trial's time is out, the starter ends it, the one before runs, and the
# new one is marked failed; the next start runs the one before without a trial.
lay_out 3.0.0=show:0+started 3.0.1=hang:0
cp "$SHORT_TRIAL_STARTER" "$root/velmor-launcher.exe"
expect_start "a hung trial" 0 "3.0.1:trial 3.0.0:trial"
[ "$(markers)" = "3.0.0/started 3.0.1/failed" ] ||
    failed "a hung trial: the markers are '$(markers)', not '3.0.0/started 3.0.1/failed'"
eventually program_gone "$root/builds/3.0.1/velmor-launcher.exe" ||
    failed "a hung trial: the build still runs"
expect_start "a hung trial (the next start)" 0 "3.0.0:plain"
# The same while a second start, tired of waiting for the lock, already runs the fallback: the
# fallback tried after the hung build hands over to it (0, no window), which is no excuse.
lay_out 3.0.0=end:0+started 3.0.1=hang:0
cp "$SHORT_TRIAL_STARTER" "$root/velmor-launcher.exe"
expect_start "a hung trial whose fallback hands over" 0 "3.0.1:trial 3.0.0:trial"
[ "$(markers)" = "3.0.0/started 3.0.1/failed" ] ||
    failed "a hung trial whose fallback hands over: the markers are '$(markers)', not '3.0.0/started 3.0.1/failed'"

# --- Work in the console is no trial: a verify, a repair or a diagnosis runs the build that has
# started, whatever it ends with and however long it takes, and the staged build stays on trial
# for the next plain start.
for console in --verify --repair --diagnose --diagnose=report.txt --version; do
    lay_out 3.0.0=end:1+started 3.0.1=end:1
    rm -f "$root/ran.txt"
    run_starter "$console"
    [ "$(runs)" = "3.0.0:plain" ] ||
        failed "$console: the runs were '$(runs)', not '3.0.0:plain'; the starter said: $(cat "$work/starter.err")"
    [ "$status" = 1 ] || failed "$console: the starter ended with $status, not the build's 1"
    [ "$(markers)" = "3.0.0/started" ] || failed "$console: the markers are '$(markers)'"
done
expect_start "a plain start after the console's" 1 "3.0.1:trial 3.0.0:trial"

# --- Passed on: the arguments as given (blanks, quotes, a trailing backslash, an empty one), the
# standard output, the working folder and the build's status. A start that is no trial names no
# event, even when the starter's own environment had one.
lay_out 3.0.0=end:5+started
VELMOR_STARTER_EVENT='Local\not-a-starter' run_starter 'two words' 'say "hi"' 'C:\dir with space\' ''
expected_run="3.0.0 plain cwd=$(winepath -w "$work/cwd" 2>/dev/null) args=[two words][say \"hi\"][C:\\dir with space\\][]"
[ "$(cat "$root/ran.txt")" = "$expected_run" ] ||
    failed "passed on: the build saw '$(cat "$root/ran.txt")', not '$expected_run'"
[ "$status" = 5 ] || failed "passed on: the starter ended with $status, not the build's 5"
[ "$(tr -d '\r' <"$work/starter.out")" = "fake build 3.0.0" ] ||
    failed "passed on: the starter's standard output holds '$(cat "$work/starter.out")'"

# --- No build: the box says where none was found, and the starter ends with 101. Once with an
# empty builds folder, once without one.
for case in empty missing; do
    lay_out
    [ "$case" = missing ] && rmdir "$root/builds"
    (cd "$work/cwd" && wine "$root/velmor-launcher.exe" </dev/null >"$work/starter.out" 2>"$work/starter.err") &
    starter_pid=$!
    background_pids+=("$starter_pid")
    wine "$READER" "VelmorOT Launcher" </dev/null >"$work/dialog.txt" 2>"$work/reader.err" ||
        failed "no build ($case): no box titled VelmorOT Launcher; the starter said: $(cat "$work/starter.err")"
    status=0
    wait "$starter_pid" || status=$?
    text="No launcher build was found in $(winepath -w "$root/builds" 2>/dev/null). Reinstall VelmorOT Launcher."
    printf 'title: VelmorOT Launcher\nicon: yes\ntext: %s\nbutton: OK\n' "$text" >"$work/expected-dialog.txt"
    tr -d '\r' <"$work/dialog.txt" >"$work/dialog-lf.txt"
    same_text "$work/expected-dialog.txt" "$work/dialog-lf.txt" "the box with no build ($case)"
    [ "$status" = 101 ] || failed "no build ($case): the starter ended with $status, not 101"
    [ "$(tr -d '\r' <"$work/starter.err")" = "velmor-launcher: $text" ] ||
        failed "no build ($case): standard error holds '$(cat "$work/starter.err")'"
done

# --- Two starters at once on one build on trial, which waits for `go` before it shows and writes
# `started` late: the lock lets one try it while the other waits, and the other then finds it
# marked and runs it as it is.
lay_out 3.0.0=show:0+started 3.0.1=wait-show:0
start_in_background() {
    (cd "$work/cwd" && wine "$root/velmor-launcher.exe" </dev/null >"$work/starter-$1.out" \
        2>"$work/starter-$1.err") &
    background_pids+=($!)
    eval "starter_$1=$!"
}
ran_lines() { [ -f "$root/ran.txt" ] && [ "$(wc -l <"$root/ran.txt")" -ge "$1" ]; }
start_in_background a
start_in_background b
eventually ran_lines 1 || failed "two at once: no build ran"
# Time for the other starter to reach the lock, so that a starter taking none would try the build
# too; the verdict does not depend on it.
sleep 2
: >"$root/builds/3.0.1/go"
for name in a b; do
    status=0
    wait "$(eval echo "\$starter_$name")" || status=$?
    [ "$status" = 0 ] || failed "two at once: starter $name ended with $status: $(cat "$work/starter-$name.err")"
done
[ "$(runs)" = "3.0.1:trial 3.0.1:plain" ] || failed "two at once: the runs were '$(runs)'"
[ "$(markers)" = "3.0.0/started 3.0.1/started" ] || failed "two at once: the markers are '$(markers)'"

# --- A starter that cannot have the lock within its minute, while another tries a build, runs
# the newest build that has started, without a trial.
lay_out 3.0.0=show:0+started 3.0.1=wait-show:0
start_in_background a
eventually ran_lines 1 || failed "no lock: the first starter's build did not run"
start_in_background b
status=0
wait "$starter_b" || status=$?
[ "$status" = 0 ] || failed "no lock: the second starter ended with $status: $(cat "$work/starter-b.err")"
[ "$(runs)" = "3.0.1:trial 3.0.0:plain" ] || failed "no lock: the runs were '$(runs)'"
: >"$root/builds/3.0.1/go"
status=0
wait "$starter_a" || status=$?
[ "$status" = 0 ] || failed "no lock: the first starter ended with $status: $(cat "$work/starter-a.err")"
[ "$(markers)" = "3.0.0/started 3.0.1/started" ] || failed "no lock: the markers are '$(markers)'"
echo "PASS ($test_name)"
