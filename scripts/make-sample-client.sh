#!/usr/bin/env bash
# Makes a small client tree for velmor-publish: bin/vxc.bin, a program that shows it was started
# (it writes bin/vxc-started.txt, prints a line, and shows a picture for a while when there is
# a display), and data files large enough that a download's progress can be watched. The same
# arguments always give the same bytes, so publishing it again changes nothing.
#   make-sample-client.sh OUT_DIR [DATA_MEGABYTES]
set -euo pipefail
out=${1:?usage: make-sample-client.sh OUT_DIR [DATA_MEGABYTES]}
megabytes=${2:-24}
mkdir -p "$out/bin/data" "$out/bin/config"

# Deterministic bytes that do not compress: AES-CTR over zeros, keyed by the file's name.
data() {
    local name=$1 bytes=$2 key
    key=$(printf '%s' "$name" | sha256sum | cut -c1-32)
    head -c "$bytes" /dev/zero |
        openssl enc -aes-128-ctr -K "$key" -iv 00000000000000000000000000000000 -nosalt
}

cat >"$out/bin/vxc.bin" <<'CLIENT'
#!/bin/sh
# VelmorOT sample client. The launcher starts it in bin/ with no arguments; it records that it
# ran, says so, and shows a picture for a minute when there is a display.
release=$(cat ../installed_version.txt 2>/dev/null || echo '?')
{
    echo "started $(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo "cwd $(pwd)"
    echo "release $release"
    echo "arguments $#"
    echo "pid $$"
} >vxc-started.txt
echo "VelmorOT sample client: started in $(pwd), release $release"
if [ -n "${DISPLAY:-}" ] && command -v display >/dev/null 2>&1; then
    exec timeout 60 display -title "VelmorOT sample client $release" data/started.png
fi
CLIENT
chmod 0755 "$out/bin/vxc.bin"

printf 'VelmorOT sample client\nwindowed = true\nlanguage = pt-BR\n' >"$out/bin/config/client.cfg"
printf 'Sample data for the VelmorOT launcher demo.\n' >"$out/bin/data/readme.txt"
total=$((megabytes * 1024 * 1024))
for part in 1 2 3 4; do
    data "world-$part.dat" $((total / 4)) >"$out/bin/data/world-$part.dat"
done
# The picture the client shows; no time stamps inside, so it is the same every time.
convert -size 520x160 xc:'#1b0d2a' -fill '#efe4fb' -font Helvetica -pointsize 30 \
    -gravity center -annotate 0 'VelmorOT sample client
started' -define png:exclude-chunks=date,time +set date:create +set date:modify \
    "$out/bin/data/started.png" 2>/dev/null ||
    convert -size 520x160 xc:'#1b0d2a' -define png:exclude-chunks=date,time "$out/bin/data/started.png"
