#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own made anew at each run. A silent
# install puts the starter, the launcher's build, its uninstaller, its start-menu shortcut and its
# entry in the list of programs in place, and says when the WebView2 runtime is missing; a silent
# uninstall removes all of it, every build, the launcher's log and web-view profile, and keeps
# the game. A copy signed with a throw-away certificate passes osslsigncode's check and still
# installs.
# INSTALLER is the setup program, STARTER the velmor-starter.exe and LAUNCHER the
# velmor-launcher.exe packed in it, VERSION the project's version, INSTALLER_PREFIX the Wine
# prefix to make.
source "$(dirname "$0")/../common.sh"
[ -n "${INSTALLER:-}" ] && [ -n "${STARTER:-}" ] && [ -n "${LAUNCHER:-}" ] && [ -n "${VERSION:-}" ] &&
    [ -n "${INSTALLER_PREFIX:-}" ] ||
    failed "INSTALLER, STARTER, LAUNCHER, VERSION and INSTALLER_PREFIX must be set"

export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEPREFIX=$INSTALLER_PREFIX
if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi
source "$(dirname "$0")/own_wine.sh"

wine_variable() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
local_data_w=$(wine_variable LOCALAPPDATA)
install_dir_w=$local_data_w\\Programs\\VelmorOT
install_dir=$(winepath -u "$install_dir_w" 2>/dev/null)
data=$(winepath -u "$local_data_w\\VelmorOT" 2>/dev/null)
shortcut="$(winepath -u "$(wine_variable APPDATA)" 2>/dev/null)/Microsoft/Windows/Start Menu/Programs/VelmorOT Launcher.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmorOT'
webview2_client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
installed_line="VelmorOT Launcher $VERSION installed in $install_dir_w"
missing_line="VelmorOT Launcher needs the Microsoft Edge WebView2 Runtime, which is not installed. It can be downloaded from https://developer.microsoft.com/en-us/microsoft-edge/webview2/"

# install_silently SETUP: /S, waited for (the installer is the process wine starts).
install_silently() {
    wine "$1" /S </dev/null >"$work/install.out" 2>&1 ||
        failed "the silent install by $(basename "$1") failed: $(cat "$work/install.out")"
}
# What the installer had to say, from install.log (UTF-16 with a byte-order mark).
install_log() { iconv -f UTF-16 -t UTF-8 "$install_dir/install.log" | tr -d '\r'; }
expect_install_log() {
    printf '%s\n' "$@" >"$work/expected-log.txt"
    install_log >"$work/install-log.txt" || failed "install.log is not UTF-16"
    same_text "$work/expected-log.txt" "$work/install-log.txt" "install.log"
}
registry_entry() { wine reg query "$uninstall_key" </dev/null 2>/dev/null | tr -d '\r' | sed '/^$/d'; }
# A value of the installer's version resource (UTF-16 strings, each name followed by its value).
version_resource() { strings -el "$INSTALLER" | grep -A1 -xF "$1" | sed -n 2p; }
version_output() { wine "$1" --version </dev/null 2>"$work/version.err" | tr -d '\r'; }

# --- The installer as built: its version resource, then a silent install into a new prefix with
# no WebView2 runtime.
for pair in "ProductName=VelmorOT Launcher" "ProductVersion=$VERSION" "FileVersion=$VERSION" \
    "CompanyName=VelmorOT"; do
    [ "$(version_resource "${pair%%=*}")" = "${pair#*=}" ] ||
        failed "the installer's ${pair%%=*} is '$(version_resource "${pair%%=*}")', not '${pair#*=}'"
done

install_silently "$INSTALLER"
[ "$(ls -A "$install_dir" | tr '\n' ' ')" = "builds install.log uninstall.exe velmor-launcher.exe " ] ||
    failed "the install folder holds: $(ls -A "$install_dir")"
# The starter under the launcher's name, and the build alone in its folder: no marker yet.
build_dir=$install_dir/builds/$VERSION
[ "$(cd "$install_dir/builds" && find . | sort | tr '\n' ' ')" = ". ./$VERSION ./$VERSION/velmor-launcher.exe " ] ||
    failed "the builds folder holds: $(cd "$install_dir/builds" && find .)"
cmp -s "$STARTER" "$install_dir/velmor-launcher.exe" || failed "the installed starter is not the built one"
cmp -s "$LAUNCHER" "$build_dir/velmor-launcher.exe" || failed "the installed build is not the built launcher"
[ -f "$shortcut" ] || failed "no start-menu shortcut at $shortcut"
strings -a "$shortcut" | grep -qxF "$install_dir_w\\velmor-launcher.exe" ||
    failed "the shortcut does not name the installed launcher: $(strings -a "$shortcut")"
expect_install_log "$installed_line" "$missing_line"

# The entry in the list of programs; EstimatedSize is the install folder's size in KiB.
size_kib=$(find "$install_dir" -type f -printf '%s\n' | awk '{ bytes += $1 } END { print int(bytes / 1024) }')
{
    echo "    DisplayIcon    REG_SZ    $install_dir_w\\velmor-launcher.exe,0"
    echo "    DisplayName    REG_SZ    VelmorOT Launcher"
    echo "    DisplayVersion    REG_SZ    $VERSION"
    printf '    EstimatedSize    REG_DWORD    0x%x\n' "$size_kib"
    echo "    InstallLocation    REG_SZ    $install_dir_w"
    echo "    NoModify    REG_DWORD    0x1"
    echo "    NoRepair    REG_DWORD    0x1"
    echo "    Publisher    REG_SZ    VelmorOT"
    echo "    QuietUninstallString    REG_SZ    \"$install_dir_w\\uninstall.exe\" /S"
    echo "    UninstallString    REG_SZ    \"$install_dir_w\\uninstall.exe\""
} | sort >"$work/expected-entry.txt"
registry_entry >"$work/entry.txt"
[ "$(head -n1 "$work/entry.txt")" = "HKEY_CURRENT_USER${uninstall_key#HKCU}" ] ||
    failed "no entry in the list of programs: $(cat "$work/entry.txt")"
tail -n +2 "$work/entry.txt" | sort >"$work/entry-values.txt"
same_text "$work/expected-entry.txt" "$work/entry-values.txt" "the entry in the list of programs"

built_version=$(version_output "$LAUNCHER") || failed "the built launcher's --version failed: $(cat "$work/version.err")"
[ "$(head -n1 <<<"$built_version")" = "VelmorOT Launcher $VERSION" ] ||
    failed "the built launcher's --version: $built_version"
# Through the starter: the build gets the argument and the standard output, and the starter ends
# with the build's status.
installed_version=$(version_output "$install_dir/velmor-launcher.exe") ||
    failed "the installed launcher's --version failed: $(cat "$work/version.err")"
[ "$installed_version" = "$built_version" ] ||
    failed "--version of the installed launcher: '$installed_version'; of the built one: '$built_version'"
status=0
wine "$install_dir/velmor-launcher.exe" --nope </dev/null >/dev/null 2>"$work/usage.err" || status=$?
[ "$status" = 2 ] || failed "an unknown option through the starter ended with $status, not 2"
grep -qxF 'velmor-launcher: Unknown option --nope' <(tr -d '\r' <"$work/usage.err") ||
    failed "an unknown option through the starter: $(cat "$work/usage.err")"

# --- Signing: a copy signed with a throw-away code-signing certificate verifies against it and
# no other, not once a byte of it changed; and it still installs.
signing=$work/signing
mkdir -p "$signing"
make_certificate() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" -keyout "$signing/$2.key" \
        -out "$signing/$2.pem" -addext "keyUsage=critical,digitalSignature" \
        -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 || failed "openssl could not make the certificate $2"
}
make_certificate "VelmorOT test signer" signer
make_certificate "Someone else" other
signed=$signing/velmor-launcher-setup-signed.exe
osslsigncode sign -certs "$signing/signer.pem" -key "$signing/signer.key" -h sha256 \
    -n "VelmorOT Launcher" -i https://velmorot.example -in "$INSTALLER" -out "$signed" \
    >"$signing/sign.out" 2>&1 || failed "osslsigncode sign: $(cat "$signing/sign.out")"
osslsigncode verify -CAfile "$signing/signer.pem" -in "$signed" >"$signing/verify.out" 2>&1 ||
    failed "the signed installer does not verify: $(cat "$signing/verify.out")"
if osslsigncode verify -CAfile "$signing/other.pem" -in "$signed" >/dev/null 2>&1; then
    failed "the signed installer verifies against a certificate that did not sign it"
fi
cp "$signed" "$signing/changed.exe"
printf X | dd of="$signing/changed.exe" bs=1 seek=100000 conv=notrunc 2>/dev/null
if osslsigncode verify -CAfile "$signing/signer.pem" -in "$signing/changed.exe" >/dev/null 2>&1; then
    failed "a signed installer with a byte changed still verifies"
fi

# An older build beside this one, and a failure recorded for this one: the installs below keep
# the first and forget the second.
mkdir -p "$install_dir/builds/2.9.0"
cp "$LAUNCHER" "$install_dir/builds/2.9.0/velmor-launcher.exe"
: >"$install_dir/builds/2.9.0/started"
: >"$build_dir/failed"
cp -a "$install_dir/builds/2.9.0" "$work/older-build"

# --- The WebView2 runtime, by the version its updater records, machine-wide (32-bit view) or per
# user; the signed copy installs over the last install each time. Each row: the key, the value of
# pv, whether the installer must call the runtime missing.
machine_key="HKLM\\SOFTWARE\\WOW6432Node\\$webview2_client"
user_key="HKCU\\Software\\$webview2_client"
for row in "$user_key|0.0.0.0|missing" "$user_key||missing" "$user_key|120.0.2210.91|there" \
    "$machine_key|120.0.2210.91|there"; do
    IFS='|' read -r key pv expected <<<"$row"
    wine reg delete "$user_key" /f </dev/null >/dev/null 2>&1 || true
    wine reg delete "$machine_key" /f </dev/null >/dev/null 2>&1 || true
    wine reg add "$key" /v pv /d "$pv" /f </dev/null >/dev/null 2>&1 || failed "wine reg add $key pv=$pv"
    install_silently "$signed"
    if [ "$expected" = missing ]; then
        expect_install_log "$installed_line" "$missing_line"
    else
        expect_install_log "$installed_line"
    fi
done
diff -r "$work/older-build" "$install_dir/builds/2.9.0" >/dev/null ||
    failed "installing again changed the older build: $(ls -A "$install_dir/builds/2.9.0")"
[ ! -e "$build_dir/failed" ] || failed "installing again kept the failure recorded for $VERSION"
cmp -s "$LAUNCHER" "$build_dir/velmor-launcher.exe" || failed "the build installed again is not the built launcher"

# --- Silent uninstall. The uninstaller copies itself to the temporary folder, starts the copy and
# ends; the copy removes the entry in the list of programs as its last step.
entry_gone() { ! wine reg query "$uninstall_key" </dev/null >/dev/null 2>&1; }
uninstall_silently() {
    wine "$install_dir/uninstall.exe" /S </dev/null >"$work/uninstall.out" 2>&1 ||
        failed "the silent uninstall failed to start: $(cat "$work/uninstall.out")"
    eventually entry_gone || failed "the uninstaller did not finish: $(registry_entry)"
}
# put FILE TEXT: a file where the launcher would have written one.
put() { mkdir -p "$(dirname "$1")"; printf '%s' "$2" >"$1"; }
expect_removed() {
    local path
    for path in "$install_dir/builds" "$install_dir" "$shortcut" "$data/launcher.log" "$data/launcher.log.1" "$data/WebView2"; do
        [ ! -e "$path" ] || failed "the uninstall left $path"
    done
}

put "$data/game/bin/vxc.bin" "client"
put "$data/game/bin/player.cfg" "volume=3"
put "$data/launcher.log" "log"
put "$data/launcher.log.1" "older log"
put "$data/WebView2/EBWebView/Default/Cookies" "cookies"
# A build the launcher staged and tried, and what a later download and the locks leave.
mkdir -p "$install_dir/builds/9.9.9"
cp "$LAUNCHER" "$install_dir/builds/9.9.9/velmor-launcher.exe"
put "$install_dir/builds/9.9.9/started" ""
put "$install_dir/builds/9.9.9/failed" ""
put "$install_dir/builds/9.9.9/.download-Xq3r7Z" "part of a build"
put "$install_dir/builds/9.9.10/.download-b8Kw2M" "part of another"
put "$install_dir/builds/starter.lock" ""
put "$install_dir/builds/_launcher.lock" ""
cp -a "$data/game" "$work/game-before"
uninstall_silently
expect_removed
diff -r "$work/game-before" "$data/game" >/dev/null || failed "the game directory changed: $(diff -r "$work/game-before" "$data/game" 2>&1)"
[ "$(ls -A "$data")" = game ] || failed "the data folder holds: $(ls -A "$data")"

# With no game, nothing of the launcher's is left at all.
rm -rf "$data/game"
install_silently "$INSTALLER"
put "$data/launcher.log" "log"
put "$data/WebView2/EBWebView/Local State" "{}"
uninstall_silently
expect_removed
[ ! -e "$data" ] || failed "the empty data folder stayed: $(ls -A "$data")"
echo "Windows installer under Wine: ok"
