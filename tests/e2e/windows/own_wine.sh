# Sourced, after common.sh, by the tests that run in a Wine prefix of their own (WINEPREFIX): starts
# its server away from CTest's pipes (docs/windows.md, "Running tests under Wine"), making the
# prefix at its first use (from VELMOR_WINE_TEMPLATE when the test script names the build's
# pristine prefix: scripts/wine-prefix.sh), and stops the server when the test ends, however it
# ends.
if [ -n "${VELMOR_WINE_TEMPLATE:-}" ] && [ ! -e "$WINEPREFIX/system.reg" ]; then
    "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-prefix.sh" "$VELMOR_WINE_TEMPLATE" \
        "$WINEPREFIX" || failed "cannot make the prefix $WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || failed "Wine could not make the prefix $WINEPREFIX"
stop_wine_then_clean_up() {
    local status=$?
    wineserver -k 2>/dev/null || true
    set +e
    (exit "$status")
    cleanup # common.sh's; it ends the script with the status it finds
}
trap stop_wine_then_clean_up EXIT
