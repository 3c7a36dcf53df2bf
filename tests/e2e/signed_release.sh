#!/usr/bin/env bash
# A signed release through nginx, played by a launcher built with the release key. A manifest
# with one byte changed is refused with nothing installed; the release as signed installs and
# starts; a later release signed with a lower serial (an old release served again) is refused and
# the installed one stays.
source "$(dirname "$0")/common.sh"
[ -n "${SIGN_KEY:-}" ] || failed "SIGN_KEY names no release key"

client=$work/client
"$project_dir/scripts/make-sample-client.sh" "$client" 4
start_update_server
publish 1.0 "$client" --serial 200
cp "$www/client/manifest.json" "$work/signed-manifest.json"
# "1.0" becomes "1.1": one byte of the signed manifest changed.
sed -i 's/"version": "1.0"/"version": "1.1"/' "$www/client/manifest.json"
cmp -s "$www/client/manifest.json" "$work/signed-manifest.json" && failed "the manifest was not changed"

start_launcher
# press_and_wait_for_reply: one press of the desktop button, then the button enabled again
# (the page re-enables it once the command has answered).
press_and_wait_for_reply() {
    local requests_before
    requests_before=$(wc -l <"$work/nginx/access.log")
    click_button "$desk_button_colour"
    signature_fetched() {
        tail -n +"$((requests_before + 1))" "$work/nginx/access.log" |
            grep -q '^GET /client/manifest.json.minisig 200 '
    }
    eventually signature_fetched || failed "the signature was not fetched: $(cat "$work/nginx/access.log")"
    eventually button_enabled "$desk_button_colour" || failed "the desktop button stayed disabled"
}

# Tampered: refused before anything is fetched or written.
press_and_wait_for_reply
screenshot 1-tampered-refused
# (The page asks for the launcher record at start; that is not part of the release.)
if grep -Eq '^GET /client/(files/(bin/|VelmorOT-Client.zip)|objects/)' "$work/nginx/access.log"; then
    failed "client files were fetched for a tampered release: $(cat "$work/nginx/access.log")"
fi
left=$(find "$game" -mindepth 1 ! -name _launcher.lock)
[ -z "$left" ] || failed "a tampered release left files in the game directory: $left"

# As signed: installs and starts; the serial is recorded.
cp "$work/signed-manifest.json" "$www/client/manifest.json"
click_button "$desk_button_colour"
eventually test -s "$game/bin/vxc-started.txt" ||
    failed "the signed release was not started; launcher stderr: $(cat "$work/launcher.err")"
screenshot 2-signed-installed-and-started
[ "$(cat "$game/installed_version.txt")" = 1.0 ] || failed "installed_version.txt: $(cat "$game/installed_version.txt")"
[ "$(cat "$game/release_serial.txt")" = 200 ] || failed "release_serial.txt: $(cat "$game/release_serial.txt")"
diff -r -x vxc-started.txt "$client/bin" "$game/bin" >/dev/null ||
    failed "installed tree differs: $(diff -r -x vxc-started.txt "$client/bin" "$game/bin" | head)"
eventually button_enabled "$desk_button_colour" || failed "the desktop button stayed disabled"

# A validly signed release with a lower serial: refused, the installed release stays.
cp -a "$client" "$work/client-old"
printf 'an older build\n' >"$work/client-old/bin/config/client.cfg"
publish 0.9 "$work/client-old" --serial 100
rm "$game/bin/vxc-started.txt"
press_and_wait_for_reply
screenshot 3-lower-serial-refused
[ ! -e "$game/bin/vxc-started.txt" ] || failed "the client was started after a refused release"
[ "$(cat "$game/installed_version.txt")" = 1.0 ] || failed "installed_version.txt changed: $(cat "$game/installed_version.txt")"
[ "$(cat "$game/release_serial.txt")" = 200 ] || failed "release_serial.txt changed: $(cat "$game/release_serial.txt")"
cmp -s "$client/bin/config/client.cfg" "$game/bin/config/client.cfg" || failed "a file of the refused release was installed"

stop_launcher
echo "e2e signed release: ok ($artifacts)"
