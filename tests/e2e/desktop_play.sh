#!/usr/bin/env bash
# The real launcher driven by clicks, against nginx. The desktop button installs the published
# client from the bootstrap package, records its version and starts it in bin/. After a second
# release that changes two files, the next press fetches exactly those two and leaves every other
# file as it was. The web button opens the game-web window on its local page.
source "$(dirname "$0")/common.sh"

client=$work/client
"$project_dir/scripts/make-sample-client.sh" "$client" 8
start_update_server
publish 1.0 "$client"
start_launcher
eventually button_enabled "$desk_button_colour" || failed "the desktop button never showed enabled"
screenshot 1-ready

# First press: nothing installed yet.
click_button "$desk_button_colour"
eventually test -s "$game/bin/vxc-started.txt" ||
    failed "the client was not started; launcher stderr: $(cat "$work/launcher.err")"
screenshot 2-installed-and-client-started
[ "$(cat "$game/installed_version.txt")" = 1.0 ] || failed "installed_version.txt: $(cat "$game/installed_version.txt")"
grep -qx "cwd $game/bin" "$game/bin/vxc-started.txt" || failed "client not started in bin: $(cat "$game/bin/vxc-started.txt")"
grep -qx "arguments 0" "$game/bin/vxc-started.txt" || failed "client started with arguments"
diff -r -x vxc-started.txt "$client/bin" "$game/bin" >/dev/null ||
    failed "installed tree differs: $(diff -r -x vxc-started.txt "$client/bin" "$game/bin" | head)"
[ "$(grep -c "^GET $(served_uri bootstrap) 200 " "$work/nginx/access.log")" = 1 ] ||
    failed "the package was not fetched exactly once from $(served_uri bootstrap): $(cat "$work/nginx/access.log")"
fetched_one_by_one=$(listed_files_fetched "$work/nginx/access.log")
[ -z "$fetched_one_by_one" ] || failed "files were fetched one by one after the package: $fetched_one_by_one"

# A second release: two files change, the rest stays.
cp -a "$client" "$work/client-1.1"
client=$work/client-1.1
printf 'VelmorOT sample client\nwindowed = false\nlanguage = pt-BR\n' >"$client/bin/config/client.cfg"
head -c 3000000 /dev/urandom >"$client/bin/data/world-2.dat"
publish 1.1 "$client"

rm "$game/bin/vxc-started.txt"
unchanged() {
    (cd "$game" && find bin -type f ! -name vxc-started.txt ! -path bin/config/client.cfg \
        ! -path bin/data/world-2.dat -print0 | sort -z | xargs -0 stat -c '%n %i %y')
}
unchanged >"$work/unchanged-before.txt"
cp "$game/bin/config/client.cfg" "$work/client-1.0.cfg"
requests_before=$(wc -l <"$work/nginx/access.log")

# Second press: the client is installed, the update fetches what changed.
click_button "$desk_button_colour"
eventually test -s "$game/bin/vxc-started.txt" ||
    failed "the client was not started after the update; launcher stderr: $(cat "$work/launcher.err")"
screenshot 3-updated-and-client-started
[ "$(cat "$game/installed_version.txt")" = 1.1 ] || failed "installed_version.txt: $(cat "$game/installed_version.txt")"
tail -n +"$((requests_before + 1))" "$work/nginx/access.log" >"$work/requests-1.1.txt"
release_fetches "$work/requests-1.1.txt" | awk '{print $2, $3}' >"$work/fetched.txt"
# client.cfg comes the cheapest way the release offers from the installed bytes (a patch, or the
# file compressed). world-2.dat has a block index and an old copy: rebuilt from blocks, none of
# which it shares with the new bytes, so all of them come in one range.
printf '%s\n' "$(taken_uri bin/config/client.cfg "$work/client-1.0.cfg") 200" \
    "$(served_uri bin/data/world-2.dat) 206" \
    >"$work/expected-fetched.txt"
same_text "$work/expected-fetched.txt" "$work/fetched.txt" "the files the update fetched"
diff -r -x vxc-started.txt "$client/bin" "$game/bin" >/dev/null ||
    failed "updated tree differs: $(diff -r -x vxc-started.txt "$client/bin" "$game/bin" | head)"
unchanged >"$work/unchanged-after.txt"
same_text "$work/unchanged-before.txt" "$work/unchanged-after.txt" "inode and time of the untouched files"

# The web button: the browser version in a window of its own.
click_button "$web_button_colour"
eventually has_web_window || failed "no game-web window"
web=$(web_window)
geometry=$(xwininfo -id "$web" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$geometry" = 1360x800 ] || failed "game-web window is $geometry, not 1360x800"
# The local page paints the window teal once it has loaded.
page_shown() {
    import -window "$web" "$artifacts/4-web-window.png" 2>/dev/null &&
        [ "$(convert "$artifacts/4-web-window.png" -fuzz 5% -fill black +opaque '#0f8b8d' \
            -fill white -opaque '#0f8b8d' -format '%[fx:mean>0.5]' info:)" = 1 ]
}
eventually page_shown || failed "the game-web window does not show the local page"
screenshot 5-both-windows

stop_launcher
# The Linux package is the package manager's to update: the launcher says so once and fetches
# no launcher build.
grep -qF "autoatualização: o pacote do Linux é atualizado pelo gerenciador de pacotes do sistema" \
    "$HOME/.local/state/VelmorOT/launcher.log" || failed "the log does not say why the launcher does not update itself"
! grep -q "GET /client/launcher/" "$work/nginx/access.log" || failed "a launcher build was fetched"
echo "e2e desktop play: ok ($artifacts)"
