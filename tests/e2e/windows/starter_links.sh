#!/usr/bin/env bash
# The starter reaches no network: no network library among those it is linked with (LINKED, the
# build's own link lists, followed through every library) and none in its program's import
# table (the DLLs Windows loads for it). The second catches network code however it got in; the
# first catches the link before any code uses it.
# STARTER is velmor-starter.exe, OBJDUMP the toolchain's objdump, LINKED the libraries, one a word.
set -euo pipefail
[ -n "${STARTER:-}" ] && [ -n "${OBJDUMP:-}" ] && [ -n "${LINKED:-}" ] ||
    { echo "STARTER, OBJDUMP and LINKED must be set" >&2; exit 1; }

# The project's network layer and the system's libraries for HTTP, sockets, certificates, TLS
# and name lookups.
network='velmor_net|winhttp|wininet|ws2_32|wsock32|mswsock|crypt32|secur32|sspicli|schannel|ncrypt|dnsapi|iphlpapi|urlmon|websocket'

imports=$("$OBJDUMP" -p "$STARTER" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
[ -n "$imports" ] || { echo "no import table read from $STARTER" >&2; exit 1; }
echo "imports: $(echo "$imports" | xargs)"
failures=0
for library in $LINKED; do
    if echo "$library" | grep -qiE "(^|[/:])(lib)?($network)(\.a|\.lib)?$"; then
        echo "the starter is linked with $library" >&2
        failures=1
    fi
done
while read -r dll; do
    if echo "$dll" | grep -qiE "^($network)\.dll$"; then
        echo "the starter imports $dll" >&2
        failures=1
    fi
done <<<"$imports"
[ "$failures" = 0 ] || exit 1
echo "PASS (starter_links)"
