#!/usr/bin/env bash
# Makes Wine prefixes for the Windows build and its tests from one pristine prefix, TEMPLATE,
# that no program runs in. Wine copies every DLL it has into each prefix it makes (some 700 MB)
# and never writes them again, so each PREFIX holds hard links to TEMPLATE's files of over
# 64 KiB (DLLs, programs, code pages, fonts) and copies of the smaller ones and of the registry:
# what programs change. A prefix then costs a few MB, and no wineboot.
#
#   wine-prefix.sh [--keep] TEMPLATE PREFIX...
# Makes TEMPLATE when it is missing or another Wine made it; then makes each PREFIX anew (its
# server, if one runs, is stopped first). With --keep, a PREFIX made from this Wine's template
# stays as it is.
set -euo pipefail
keep=false
if [ "${1:-}" = --keep ]; then
    keep=true
    shift
fi
[ $# -ge 2 ] || { echo "usage: $0 [--keep] TEMPLATE PREFIX..." >&2; exit 2; }
template=$1
shift

# Tests that make their prefixes at once wait for each other here.
mkdir -p "$(dirname "$template")"
exec 9>"$template.lock"
flock 9

stamp=velmor-wine-version
wine_version=$(wine --version 2>/dev/null | head -n 1)
made_by_this_wine() { [ "$(cat "$1/$stamp" 2>/dev/null)" = "$wine_version" ]; }

if ! made_by_this_wine "$template"; then
    rm -rf "$template" "$template.making"
    mkdir -p "$template.making"
    # Every stream sent away: Wine's background processes would keep the caller's pipes open.
    WINEPREFIX=$template.making WINEDEBUG=-all wine cmd /c exit </dev/null >/dev/null 2>&1
    # The server writes the registry when it ends, a few seconds after its last program.
    WINEPREFIX=$template.making wineserver -w </dev/null >/dev/null 2>&1
    echo "$wine_version" >"$template.making/$stamp"
    mv "$template.making" "$template"
fi

for prefix in "$@"; do
    if $keep && made_by_this_wine "$prefix"; then
        continue
    fi
    if [ -d "$prefix" ]; then
        WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
    fi
    rm -rf "$prefix" "$prefix.making"
    mkdir -p "$(dirname "$prefix")"
    cp -a --link "$template" "$prefix.making"
    find "$prefix.making" -type f \( -size -65k -o -name '*.reg' \) -exec sh -c \
        'for file; do cp -p "$file" "$file.copy" && mv "$file.copy" "$file"; done' sh {} +
    # Debian's Wine names, in this file, a folder of the prefix's own for its server's socket: a
    # new prefix makes its own.
    rm -f "$prefix.making/wineserver"
    mv "$prefix.making" "$prefix"
done
