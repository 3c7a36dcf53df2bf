#!/usr/bin/env bash
# The Debian package CPack makes: section games, dependencies from the linked libraries and the
# trust store and font that nothing links, no lintian error, and the package unpacked into a
# scratch folder runs --version.
# Usage: deb.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; failed "cpack"; }
deb=$(ls "$work"/out/velmor-launcher_*.deb)
echo "package: $(basename "$deb")"

fields=$(dpkg-deb --field "$deb" Package Version Section Architecture Depends)
echo "$fields"
grep -qx 'Section: games' <<<"$fields" || failed "section"
grep -q '^Depends: .*libwebkit2gtk-4.1-0' <<<"$fields" || failed "the WebKitGTK library is not a dependency"
grep -q '^Depends: .*libcurl4' <<<"$fields" || failed "libcurl is not a dependency"
# What no linked library brings: the trust store (an install without recommends has none) and
# the font of the page's pictographs.
depends=$(sed -n 's/^Depends: //p' <<<"$fields" | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for package in ca-certificates fonts-noto-color-emoji; do
    grep -qx "$package" <<<"$depends" || failed "$package is not a dependency: $depends"
done
# Every pictograph of the page (the planes from U+1F000) is in a font of a package it depends on,
# as installed here.
page=$(dirname "$0")/../../dist/index.html
for point in $(python3 -c 'import sys; print(" ".join(sorted({"%x" % ord(c) for c in open(sys.argv[1], encoding="utf-8").read() if ord(c) >= 0x1F000})))' "$page"); do
    covered=""
    for package in $depends; do
        for font in $(dpkg -L "$package" 2>/dev/null | grep -E '\.(ttf|otf)$'); do
            fc-list --format='%{file}\n' ":charset=$point" | grep -qx "$font" && covered=$package
        done
    done
    [ -n "$covered" ] || failed "no font of the dependencies draws U+$point of the page"
    echo "U+$point: drawn by $covered"
done

# Errors fail; warnings are shown, and the README says why the ones left are there.
lintian --fail-on error --no-tag-display-limit "$deb" | tee "$work/lintian.log" || failed "lintian reported an error"

dpkg-deb -x "$deb" "$work/unpacked"
# The APT source and its keyring come with VELMOR_APT_PUBLIC_KEY only (tests/package/apt_source.sh
# checks what a key adds).
apt_key=$(sed -n 's/^VELMOR_APT_PUBLIC_KEY:[A-Z]*=//p' "$build/CMakeCache.txt")
apt_files=$(dpkg-deb -c "$deb" | grep -E ' \./(etc/apt/|usr/share/keyrings/).' || true)
if [ -z "$apt_key" ]; then
    [ -z "$apt_files" ] || failed "a package built without an APT key installs: $apt_files"
else
    grep -q 'velmorot.sources$' <<<"$apt_files" && grep -q 'velmorot-archive-keyring.gpg$' <<<"$apt_files" ||
        failed "a package built with an APT key installs: $apt_files"
fi
version=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$work/unpacked/usr/games/velmor-launcher" --version)
grep -q '^VelmorOT Launcher 3\.0\.0$' <<<"$version" || failed "--version printed: $version"
echo "deb: ok"
