#!/usr/bin/env bash
# Without any display the launcher says so on stderr and ends with status 101.
set -uo pipefail
launcher=$1
stderr=$(env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 101 ] || { echo "FAIL: exit status $status, expected 101" >&2; exit 1; }
grep -q '^erro ao rodar o launcher WebKitGTK: no display' <<<"$stderr" ||
    { echo "FAIL: unexpected message: $stderr" >&2; exit 1; }
echo "no display: ok"
