#!/usr/bin/env bash
# The Debian package CPack makes: section games, dependencies from the linked libraries, no
# lintian error, and the package unpacked into a scratch folder runs --version.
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

# Errors fail; warnings are shown, and the README says why the ones left are there.
lintian --fail-on error --no-tag-display-limit "$deb" | tee "$work/lintian.log" || failed "lintian reported an error"

dpkg-deb -x "$deb" "$work/unpacked"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$work/unpacked/usr/games/velmor-launcher" --version)
grep -q '^VelmorOT Launcher 3\.0\.0$' <<<"$version" || failed "--version printed: $version"
echo "deb: ok"
