#!/usr/bin/env bash
# scripts/wine-prefix.sh (its path is the argument): prefixes made from one pristine prefix
# share its large files and own their small ones and their registry, so what a program changes
# in one reaches neither the template nor another prefix; each starts a server of its own; with
# --keep a prefix of this Wine stays, without it the prefix is made anew. Skipped without Wine.
set -euo pipefail
script=$1
command -v wine >/dev/null 2>&1 || { echo "no Wine on this machine"; exit 77; }
export WINEDEBUG=-all
work=$(mktemp -d)
stop_servers() {
    local prefix
    for prefix in "$work"/a "$work"/b; do
        WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
    done
    rm -rf "$work"
}
trap stop_servers EXIT
failed() { echo "FAIL: $*"; exit 1; }
inode() { stat -c %i "$1"; }

"$script" "$work/template" "$work/a" "$work/b"
dll=drive_c/windows/system32/kernelbase.dll
ini=drive_c/windows/win.ini
[ "$(inode "$work/template/$dll")" = "$(inode "$work/a/$dll")" ] &&
    [ "$(inode "$work/a/$dll")" = "$(inode "$work/b/$dll")" ] || failed "$dll is not shared"
for file in system.reg user.reg "$ini"; do
    [ "$(inode "$work/template/$file")" != "$(inode "$work/a/$file")" ] ||
        failed "$file is shared with the template"
done
[ ! -e "$work/a/wineserver" ] || failed "the template's server folder came along"
template_ini=$(cat "$work/template/$ini")

# A program of prefix a changes its registry and rewrites a small file in place.
WINEPREFIX=$work/a wine reg add 'HKCU\Software\VelmorPrefixTest' /v mark /d a /f \
    </dev/null >/dev/null 2>&1 || failed "reg add in prefix a"
WINEPREFIX=$work/a wine cmd /c 'echo changed>C:\windows\win.ini' </dev/null >/dev/null 2>&1 ||
    failed "cmd in prefix a"
WINEPREFIX=$work/a wineserver -w
grep -q VelmorPrefixTest "$work/a/user.reg" || failed "prefix a did not keep its key"
grep -q changed "$work/a/$ini" || failed "prefix a did not keep its win.ini"
for prefix in template b; do
    ! grep -q VelmorPrefixTest "$work/$prefix/user.reg" || failed "the key reached $prefix"
    [ "$(cat "$work/$prefix/$ini")" = "$template_ini" ] || failed "win.ini changed in $prefix"
done
[ -s "$work/a/wineserver" ] || failed "prefix a named no server folder of its own"

"$script" --keep "$work/template" "$work/a"
grep -q VelmorPrefixTest "$work/a/user.reg" || failed "--keep made prefix a anew"
"$script" "$work/template" "$work/a"
! grep -q VelmorPrefixTest "$work/a/user.reg" || failed "prefix a was not made anew"
echo "wine-prefix.sh: shared, separate and made anew as it should"
