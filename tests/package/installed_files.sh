#!/usr/bin/env bash
# `cmake --install` into a DESTDIR: every file in its GNU place, the desktop entry and the
# AppStream data accepted by their validators, the icon theme complete, and the installed
# launcher answering --version without writing anything under its prefix.
# Usage: installed_files.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log"
root=$work/root/usr
id=com.velmorot.launcher

expected=(
  games/velmor-launcher
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/man/man6/velmor-launcher.6.gz
  share/doc/velmor-launcher/copyright
  share/doc/velmor-launcher/changelog.gz
)
for size in 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || failed "not installed: $file"
done
# Nothing outside the prefix, nothing the list does not name.
extra=$(cd "$work/root" && find . -type f | sed 's|^\./usr/||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || failed "installed but not expected: $extra"

for size in 48 64 128 256 512; do
  got=$(identify -format '%wx%h' "$root/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [ "$got" = "${size}x${size}" ] || failed "the ${size}px icon is $got"
done

desktop-file-validate "$root/share/applications/$id.desktop" || failed "desktop-file-validate"
grep -qx 'Name=VelmorOT' "$root/share/applications/$id.desktop" || failed "the menu name is not VelmorOT"
grep -qx "StartupWMClass=$id" "$root/share/applications/$id.desktop" || failed "StartupWMClass"
grep -qx "Icon=$id" "$root/share/applications/$id.desktop" || failed "Icon"
# The command the menu runs is the installed program.
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/share/applications/$id.desktop")
[ -x "$root/games/$exec_name" ] || failed "Exec=$exec_name is not the installed program"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" || failed "appstreamcli validate"
# Players read the software centre in Brazilian Portuguese: each text has its pt-BR one.
python3 - "$root/share/metainfo/$id.metainfo.xml" <<'CHECK' || failed "a text of the AppStream data has no pt-BR translation"
import sys
import xml.etree.ElementTree as tree

lang = "{http://www.w3.org/XML/1998/namespace}lang"
component = tree.parse(sys.argv[1]).getroot()
for path in ("summary", "description/p"):
    texts = component.findall(path)
    original = [t for t in texts if lang not in t.attrib]
    translated = [t for t in texts if t.get(lang) == "pt-BR" and (t.text or "").strip()]
    if len(translated) != len(original):
        sys.exit(f"{path}: {len(original)} texts, {len(translated)} in pt-BR")
CHECK

# Run from the install tree: it prints, and leaves the tree as it found it.
before=$(cd "$work/root" && find . -printf '%p %s %T@ %m\n' | sort)
version=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$root/games/velmor-launcher" --version)
grep -q '^VelmorOT Launcher 3\.0\.0$' <<<"$version" || failed "--version printed: $version"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$root/games/velmor-launcher" --help >/dev/null
after=$(cd "$work/root" && find . -printf '%p %s %T@ %m\n' | sort)
[ "$before" = "$after" ] || failed "the launcher wrote under its prefix: $(diff <(echo "$before") <(echo "$after"))"
echo "installed files: ok"
