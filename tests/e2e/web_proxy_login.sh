#!/usr/bin/env bash
# The browser-version window behind a forward proxy that asks for a password: Debian's squid with
# basic authentication (basic_ncsa_auth and a password file) as HTTP_PROXY, the user and a
# percent-encoded password in the variable as players write them. The web view answers squid's
# question with them, for a page and for a tunnel, squid lets them through (its log names the
# user) and the window shows the page; the updater passes the same squid with the same variable,
# and the password never reaches the launcher's log.
source "$(dirname "$0")/common.sh"

client=$work/client
"$project_dir/scripts/make-sample-client.sh" "$client" 1
start_update_server
publish 1.0 "$client"
# The local page, and a picture from an https address of the same name: the web view asks squid
# for a tunnel there too (CONNECT), which squid, with no way to it, answers only once it knows the
# player.
sed 's|</body>|<img src="https://web.velmorot.test/tunnel.png" alt="" width="1" height="1"></body>|' \
    "$e2e_dir/web/index.html" >"$www/index.html"

# squid drops root for its own user, which must reach its state folder.
squid_state=$work/squid
mkdir -p "$squid_state"
squid_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'player:%s\n' "$(openssl passwd -apr1 's3cr@t')" >"$squid_state/passwd"
cat >"$squid_state/squid.conf" <<CONF
http_port 127.0.0.1:$squid_port
auth_param basic program /usr/lib/squid/basic_ncsa_auth $squid_state/passwd
auth_param basic realm VelmorOT test proxy
acl players proxy_auth REQUIRED
http_access allow players
http_access deny all
# Every request let through goes to the test's nginx, whatever host it names: a tunnel through
# the relay to its HTTPS port, anything else to its plain HTTP port.
cache_peer 127.0.0.1 parent $(cat "$work/nginx/http_port") 0 no-query no-digest originserver name=origin
cache_peer 127.0.0.1 parent $(cat "$work/relay.port") 0 no-query no-digest name=relay
acl tunnel method CONNECT
cache_peer_access relay allow tunnel
cache_peer_access relay deny all
cache_peer_access origin deny tunnel
cache_peer_access origin allow all
never_direct allow all
cache deny all
access_log stdio:$squid_state/access.log
cache_log $squid_state/cache.log
pid_filename $squid_state/squid.pid
coredump_dir $squid_state
netdb_filename none
logfile_rotate 0
shutdown_lifetime 0 seconds
CONF
if [ "$(id -u)" -eq 0 ]; then
    chmod o+x "$work"
    chown -R proxy:proxy "$squid_state"
fi
squid -N -f "$squid_state/squid.conf" >"$squid_state/squid.out" 2>&1 &
background_pids+=($!)

# The rig itself: squid refuses a request without the password and passes one with it.
via_squid() {
    curl -s -o /dev/null -w '%{http_code}' --noproxy '' -x "$1" http://web.velmorot.test/index.html
}
squid_asks() { [ "$(via_squid "http://127.0.0.1:$squid_port")" = 407 ]; }
eventually squid_asks || failed "squid does not answer 407: $(cat "$squid_state"/squid.out "$squid_state"/cache.log 2>/dev/null)"
[ "$(via_squid "http://player:s3cr%40t@127.0.0.1:$squid_port")" = 200 ] ||
    failed "squid does not pass a request with the password"

# The updater and the window both go through squid.
export HTTP_PROXY="http://player:s3cr%40t@127.0.0.1:$squid_port" HTTPS_PROXY="http://player:s3cr%40t@127.0.0.1:$squid_port"
start_launcher
click_button "$web_button_colour"
eventually has_web_window || failed "no game-web window"
web=$(web_window)
# The local page paints the window teal; squid's refusal page does not.
page_shown() {
    import -window "$web" "$artifacts/web-window.png" 2>/dev/null &&
        [ "$(convert "$artifacts/web-window.png" -fuzz 5% -fill black +opaque '#0f8b8d' \
            -fill white -opaque '#0f8b8d' -format '%[fx:mean>0.5]' info:)" = 1 ]
}
eventually page_shown ||
    failed "the game-web window does not show the page; squid: $(cat "$squid_state/access.log")"
grep -Eq ' TCP_[A-Z_]+/200 [0-9]+ GET http://web\.velmorot\.test/ player ' "$squid_state/access.log" ||
    failed "squid did not pass the page as the player: $(cat "$squid_state/access.log")"
tunnel_asked() { grep -Eq ' CONNECT web\.velmorot\.test:443 player ' "$squid_state/access.log"; }
eventually tunnel_asked || failed "the window's tunnel was not asked for as the player: $(cat "$squid_state/access.log")"
grep -Eq ' TCP_TUNNEL/200 [0-9]+ CONNECT 127\.0\.0\.1:443 player ' "$squid_state/access.log" ||
    failed "the updater did not pass squid as the player: $(cat "$squid_state/access.log")"
screenshot web-window-through-squid

stop_launcher
cp "$squid_state/access.log" "$artifacts/squid-access.log"
log=$HOME/.local/state/VelmorOT/launcher.log
! grep -q 's3cr' "$log" || failed "the log holds the proxy's password"
echo "e2e web proxy login: ok ($artifacts)"
