#!/usr/bin/env bash
# Measures the launcher's update between two consecutive releases of four real programs, which
# nobody here built, against zstd's and rsync's figures for the same files, on this machine over
# loopback, and records them with the machine's description as the section
# "## Updates on real releases" of docs/benchmarks.md (replaced when present, but for the notes
# written by hand at its end, under "### Notes written by hand", which are kept).
#
#   bench/real_releases.sh [--quick] [--out FILE] [--cache DIR]
#       --quick     without the largest input (chromium), and the section goes to
#                   build-bench/benchmarks-real-quick.md unless --out says otherwise
#       --out FILE  the record that gets the section (default docs/benchmarks.md)
#       --cache DIR where the downloads and zstd's figures are kept between runs (default
#                   ~/.cache/velmor-bench/real-releases, outside the checkout)
#   bench/real_releases.sh --clean [--cache DIR]
#       Deletes the cache.
#
# Builds velmor-publish and velmor-launcher-bench in build-bench/ (as bench/run.sh does). The
# inputs, their releases and where they come from are bench/real_inputs.py's table: Debian's
# archive (apt-get download; the versions must be in the package lists, so apt-get update with
# bookworm, bookworm-updates and bookworm-security first) and the npm registry (npm pack). For
# each input bench/real_releases.py publishes the first release, installs it with the bench
# launcher's install self-test under Xvfb, publishes the second into the same folder and updates
# the installation with the self-test again; the bytes are nginx's own count of the update's own
# requests. The changed files' zstd -19 --long (whole), zstd --patch-from and rsync figures come
# from bench/real_references.py, kept in the cache with the downloads. Every figure is kept in
# build-bench/real-releases.json. nginx, Xvfb and the scratch folders are removed when the
# script ends, however it ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
usage_lines=2,15

quick=0 out="" clean=0
cache=${XDG_CACHE_HOME:-$HOME/.cache}/velmor-bench/real-releases
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1; shift ;;
        --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
        --cache) [ $# -ge 2 ] || usage; cache=$2; shift 2 ;;
        --clean) clean=1; shift ;;
        *) usage ;;
    esac
done
if [ "$clean" = 1 ]; then
    rm -rf "$cache"
    echo "real-releases: removed $cache" >&2
    exit 0
fi
only=()
if [ "$quick" = 1 ]; then
    only=(--only esbuild --only libssl3 --only typescript)
    out=${out:-$build/benchmarks-real-quick.md}
else
    out=${out:-$root/docs/benchmarks.md}
fi

scratch=$data/real-releases
nginx_state=$data/real-releases-nginx
figures=$build/real-releases.json
bench_start "$scratch" "$nginx_state"
bench_build velmor-publish velmor-launcher-bench
bench_certs
mkdir -p "$cache"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say "Releases of real programs: publish, install, publish, update"
python3 "$root/bench/real_releases.py" --launcher "$build/bench/velmor-launcher-bench" \
    --publisher "$publish" --certs "$certs" --data "$scratch" --nginx-state "$nginx_state" \
    --cache "$cache" --json "$figures" "${only[@]}"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

describe_machine "$data"
tables() { bench_py real-releases-table "$figures" "$1"; }
section=$data/real-releases-section.md
cat >"$section" <<DOC
## Updates on real releases

Written by \`bench/real_releases.sh\` (\`bench/run.sh\` keeps this section as it is). Recorded
$(date -u +%Y-%m-%dT%H:%MZ) at commit $(git -C "$root" rev-parse --short HEAD), on $(nproc) cores; one run of each
input.

$(machine_rows)
| nginx | $(nginx -v 2>&1 | sed 's/^nginx version: //') |
| zstd | $(zstd --version | grep -o 'v[0-9.]*') |
| rsync | $(rsync --version | sed -n 1p | tr -s ' ') |

The other sections' inputs are random bytes with 4 KiB blocks changed in place, made for the
block index. These are two consecutive releases of programs nobody here built, as their
publishers shipped them: a recompiled program moves most of its bytes, and nothing travels
compressed.

$(tables inputs)

Each download as it was fetched (\`apt-get download PACKAGE=VERSION\`,
\`npm pack PACKAGE@VERSION\`), kept in the cache:

$(tables downloads)

A client tree of each release is \`bin/vxc.bin\` (\`bench/client.sh\`, the same in both) and
the package's files under \`bin/\`: chromium's \`usr/lib/chromium/\` (its one program), esbuild's
\`package/bin/esbuild\`, libssl3's \`usr/lib/x86_64-linux-gnu/\` (\`libssl.so.3\`,
\`libcrypto.so.3\`, the engines and the legacy provider), typescript's \`package/\` (the
compiler's JavaScript, its declarations, the messages of each language).

Method, for each input:

- \`velmor-publish\` (its default \`--keep\`; a block index for every file of 1 MiB or more,
  every piece also as its object) publishes the first release into a folder that nginx
  (\`scripts/serve-release.sh\`) serves over HTTPS on 127.0.0.1 at the bench launcher's port.
- \`velmor-launcher-bench\` with \`VELMOR_SELFTEST=install\` under Xvfb (a fresh profile,
  stopped once its report is whole) installs it: the bootstrap package, then the examination.
- The second release is published into the same folder and the self-test runs again on the
  installation, which updates it file by file (block indices, ranges). After each run the
  installation must hold its release's tree byte for byte (\`bench/hosting.py\`'s check).
- Launcher bytes sent: nginx's own count (\`traffic.log\`, \`\$bytes_sent\`: bodies with
  status lines and headers) of the update's own requests, from the end of the installation to
  the end of the update: one manifest and every piece (whole files, block indices, ranges; each
  by its object). TLS is not counted. Left out: what the self-test's and the window's status
  checks ask beside it (the launcher record, the players online, the manifest again), one to
  three of each, as many as the run happens to make (under 25 KB in all here).
- The reference figures, for the same changed files (those of the second tree new or with
  other bytes): their size; each compressed whole (\`zstd -19 --long\`); each as a patch
  against its old file (\`zstd -19 --long=31 --patch-from=OLD NEW\`; a file new in the second
  release counts its whole compression); each summed. rsync's literal data: \`rsync -a
  --no-whole-file --stats\` from the second tree onto a copy of the first (local folders).
- Launcher ÷ patch: the launcher's bytes sent over the sum of zstd's patches.

$(tables figures)

Wall clock of each step, printed and recorded, not judged (the self-test's from the launcher's
exec to its report, window included):

$(tables timings)
DOC

notes=$(bench_py real-releases-notes "$out" 2>/dev/null || true)
[ -z "$notes" ] || printf '\n%s\n' "$notes" >>"$section"
mkdir -p "$(dirname "$out")"
bench_py put-real-releases-section "$out" "$section"
rm -f "$section"

say "Results"
tables figures
echo "real-releases: figures in $figures, the section written to $out" >&2
