# shellcheck shell=bash
# What bench/run.sh, bench/delta.sh and bench/hosting.sh share; each sets root (the checkout) and
# sources this file: their options, the build, the throw-away authority, the clean-up when they
# end, the timing of one row, random inputs and the machine's description and table rows. Their
# Python is in the modules beside this file, run through bench_py (bench/commands.py lists what
# each command prints).

build=$root/build-bench
data=$build/bench-data
# The authority the bench launcher trusts, at the path built into it (bench/CMakeLists.txt).
certs=$data/certs
# nginx for the click path listens on the port built into the bench launcher.
click_port=47443
bench=$build/bench/velmor-bench
publish=$build/tools/publisher/velmor-publish

say() { printf '\n== %s\n' "$*" >&2; }

# The driver's usage: the lines usage_lines (sed's form) of its header comment.
usage() { sed -n "${usage_lines}p" "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

# bench_options USAGE_LINES RUNS QUICK_RUNS ARGUMENT...
#   The options both drivers take: --runs N, --quick, --out FILE and --clean. Sets runs (RUNS,
#   or QUICK_RUNS with --quick when --runs says RUNS or nothing), quick (1 with --quick, else 0)
#   and out (--out's, or "" for the driver's default). --clean calls the driver's clean_inputs
#   and exits; anything else prints the usage (lines USAGE_LINES of the driver) and exits.
bench_options() {
    usage_lines=$1 runs=$2 quick=0 out=""
    local default_runs=$2 quick_runs=$3
    shift 3
    while [ $# -gt 0 ]; do
        case "$1" in
            --runs) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage; runs=$2; shift 2 ;;
            --quick) quick=1; shift ;;
            --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
            --clean) clean_inputs; exit 0 ;;
            *) usage ;;
        esac
    done
    [ "$quick" = 0 ] || [ "$runs" != "$default_runs" ] || runs=$quick_runs
}

# What a driver starts besides nginx, for the clean-up to end too: the pids of processes it
# started in the background (ended with TERM, then waited for), and the state folders of the
# caching edges it started (scripts/serve-edge.sh), stopped before the nginx and removed.
background_pids=()
edge_states=()

# bench_start SCRATCH NGINX_STATE...
#   Installs what the benchmarks need (scripts/deps.sh), keeps every proxy away from loopback,
#   and makes the driver's end, however it ends, end background_pids, stop the edges of
#   edge_states and the nginx of each NGINX_STATE folder (scripts/serve-release.sh) and remove
#   those folders and SCRATCH.
bench_start() {
    scratch_folder=$1
    shift
    nginx_states=("$@")
    "$root/scripts/deps.sh"
    # Loopback only: no proxy may stand between the clients and nginx.
    unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
    export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
}

bench_cleanup() {
    local status=$? state pid
    set +e
    for pid in "${background_pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${background_pids[@]}"; do wait "$pid" 2>/dev/null; done
    for state in "${edge_states[@]}"; do
        [ -d "$state" ] && "$root/scripts/serve-edge.sh" stop "$state"
        rm -rf "$state"
    done
    for state in "${nginx_states[@]}"; do
        [ -d "$state" ] && "$root/scripts/serve-release.sh" stop "$state"
    done
    rm -rf "$scratch_folder" "${nginx_states[@]}"
    exit "$status"
}

# bench_build TARGET...
#   Builds the targets in build-bench/ (VELMOR_BUILD_BENCH=ON, the build script's RelWithDebInfo,
#   the bench launcher's update server at click_port).
bench_build() {
    say "Build (build-bench/)"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_WERROR=ON \
        -DVELMOR_BUILD_BENCH=ON -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_SHELL=ON \
        -DVELMOR_BENCH_HTTPS_PORT=$click_port >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
}

# The throw-away authority and nginx's certificate (tests/support/make-certs.sh), made once
# under certs and kept between runs.
bench_certs() {
    if [ ! -s "$certs/ca.pem" ]; then
        rm -rf "$certs"
        "$root/tests/support/make-certs.sh" "$certs"
    fi
}

# bench_py COMMAND ARGUMENT...: one command of bench/commands.py.
bench_py() { python3 "$root/bench/commands.py" "$@"; }

# The timing of one row, in three steps over the command that set_measured names:
#   set_measured [--remove PATH | --mkdir DIR]... COMMAND...
#   timed_runs    COMMAND is velmor-bench with one of its own operations (it prepares its runs
#                 itself), or a public tool, run through "velmor-bench exec" with the preparation
#                 (PATH deleted, DIR made) before each run. Sets median, min and max (seconds)
#                 of the driver's $runs timed runs; velmor-bench's messages go to the driver's
#                 $log.
#   prepare_once  For a public tool, the same preparation once more, then sync.
#   peak_memory   One more run under /usr/bin/time -v: sets rss, the peak resident memory in KiB
#                 (velmor-bench's own operation with a single run and no warm-up).
# measure ARGUMENT... does set_measured and all three. Each run has the driver's time limit,
# $limit_seconds.
set_measured() {
    measured_preparation=()
    while [ "$1" = --remove ] || [ "$1" = --mkdir ]; do measured_preparation+=("$1" "$2"); shift 2; done
    measured_command=("$@")
}

timed_runs() {
    local line
    if [ "${measured_command[0]}" = "$bench" ]; then
        line=$(timeout "$limit_seconds" "${measured_command[@]}" --runs "$runs" 2>>"$log")
    else
        line=$(timeout "$limit_seconds" "$bench" exec --runs "$runs" "${measured_preparation[@]}" -- "${measured_command[@]}" 2>>"$log")
    fi
    line=$(printf '%s\n' "$line" | grep '^result ')
    median=$(sed 's/.*median_s=\([^ ]*\).*/\1/' <<<"$line")
    min=$(sed 's/.*min_s=\([^ ]*\).*/\1/' <<<"$line")
    max=$(sed 's/.*max_s=\([^ ]*\).*/\1/' <<<"$line")
}

prepare_once() {
    [ "${measured_command[0]}" != "$bench" ] || return 0
    local i
    for ((i = 0; i < ${#measured_preparation[@]}; i += 2)); do
        if [ "${measured_preparation[i]}" = --remove ]; then rm -rf "${measured_preparation[i + 1]}"; else mkdir -p "${measured_preparation[i + 1]}"; fi
    done
    sync
}

peak_memory() {
    if [ "${measured_command[0]}" = "$bench" ]; then
        rss=$(peak_kib "${measured_command[@]}" --runs 1 --warmup 0)
    else
        rss=$(peak_kib "${measured_command[@]}")
    fi
}

measure() {
    set_measured "$@"
    timed_runs
    prepare_once
    peak_memory
}

# peak_kib COMMAND...: the peak resident memory of one run of COMMAND, in KiB.
peak_kib() {
    timeout "$limit_seconds" /usr/bin/time -v "$@" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident set size/ {print $2}'
}

# Deterministic bytes that do not compress: AES-CTR over zeros, keyed by a name.
#   random_bytes NAME LENGTH
random_bytes() {
    local key
    key=$(printf '%s' "$1" | sha256sum | cut -c1-32)
    head -c "$2" /dev/zero | openssl enc -aes-128-ctr -K "$key" -iv 00000000000000000000000000000000 -nosalt
}

# The machine as a record describes it: sets cpu, sha_ni, memory, and filesystem (of FOLDER's).
#   describe_machine FOLDER
describe_machine() {
    cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
    sha_ni=$(grep -qw sha_ni /proc/cpuinfo && echo yes || echo no)
    memory=$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
    filesystem=$(df -T "$1" | awk 'NR == 2 {print $2 " on " $1}')
}

# The first rows of a record's table of the machine, from describe_machine's figures and the
# driver's load_before and load_after; each driver adds its tools' versions below them.
machine_rows() {
    cat <<ROWS
| | |
|---|---|
| CPU | $cpu ($(nproc) cores seen by the process, SHA instructions: $sha_ni) |
| Memory | $memory |
| Kernel | $(uname -srm), Debian $(cat /etc/debian_version) |
| File system of the inputs and outputs | $filesystem |
| Load average (1, 5, 15 min) before / after | $load_before / $load_after |
| Compiler | $(g++ --version | sed -n 1p), RelWithDebInfo (-O2 -g) |
ROWS
}
