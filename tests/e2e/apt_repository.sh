#!/usr/bin/env bash
# The launcher's APT repository (tools/apt/velmor-publish-apt) read by apt itself over HTTPS from
# the test nginx, in a root of its own: 3.0.0 installs from it, publishing 3.0.1 makes
# apt-get upgrade bring it, and a tampered Packages, an InRelease signed by another key and an
# expired one are each refused with the installed version kept. The packages are small ones of
# the launcher's name (tests/package checks what the real one installs); the keys are made here,
# in a GnuPG home of the test's own. No window.
# Environment: PUBLISH_APT (velmor-publish-apt), CERT_DIR, ARTIFACTS.
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

export GNUPGHOME=$work/gnupg
mkdir -m 0700 "$GNUPGHOME"
# The agent gpg starts for this home ends with the test.
trap 'gpgconf --kill gpg-agent 2>/dev/null; cleanup' EXIT
readonly passphrase="words of the archive key"
new_key() {
    gpg --batch --pinentry-mode loopback --passphrase "$2" --quick-gen-key "$1" ed25519 sign 1y \
        2>>"$work/gpg.log" || failed "gpg made no key: $(cat "$work/gpg.log")"
    gpg --with-colons --list-secret-keys "$1" | awk -F: '/^fpr/ {print $10; exit}'
}
archive_key=$(new_key "VelmorOT archive (test) <archive@velmorot.test>" "$passphrase")
other_key=$(new_key "Someone else (test) <other@velmorot.test>" "other words")
gpg --export "$archive_key" >"$work/velmorot-archive-keyring.gpg"

architecture=$(dpkg --print-architecture)
# package VERSION: a package of the launcher's name holding its version in one file; made once,
# as a version is published once.
package() {
    local tree=$work/package-$1
    if [ -f "$work/velmor-launcher_$1.deb" ]; then
        echo "$work/velmor-launcher_$1.deb"
        return
    fi
    mkdir -p "$tree/DEBIAN" "$tree/usr/share/velmor-apt-test"
    echo "$1" >"$tree/usr/share/velmor-apt-test/version"
    cat >"$tree/DEBIAN/control" <<CONTROL
Package: velmor-launcher
Version: $1
Architecture: $architecture
Maintainer: VelmorOT <launcher@velmorot.example>
Description: launcher of the VelmorOT game server (test package)
CONTROL
    dpkg-deb --root-owner-group -b "$tree" "$work/velmor-launcher_$1.deb" >/dev/null
    echo "$work/velmor-launcher_$1.deb"
}

# publish_apt VERSION [OPTIONS...]: that version's package into the served repository, signed
# with the archive key, its passphrase from the environment.
publish_apt() {
    local version=$1 deb
    shift
    deb=$(package "$version")
    VELMOR_APT_PASSPHRASE=$passphrase "$PUBLISH_APT" --deb "$deb" --out "$www" \
        --key "$archive_key" "$@" >"$work/publish-apt.log" 2>&1 ||
        failed "publishing $version: $(cat "$work/publish-apt.log")"
    cat "$work/publish-apt.log" >>"$artifacts/publish-apt.log"
    ! grep -qF "$passphrase" "$work/publish-apt.log" || failed "the passphrase was shown"
}

"$project_dir/scripts/serve-release.sh" start "$work/nginx" "$www" "$CERT_DIR" 0 >/dev/null
port=$(cat "$work/nginx/https_port")

# apt's own root: its state, lists, cache and source; dpkg installs below it too.
root=$work/root
mkdir -p "$root/etc/apt/sources.list.d" "$root/etc/apt/apt.conf.d" "$root/etc/apt/preferences.d" \
    "$root/var/lib/apt/lists/partial" "$root/var/cache/apt/archives/partial" \
    "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log/apt"
: >"$root/var/lib/dpkg/status"
cat >"$root/etc/apt/sources.list.d/velmorot.sources" <<SOURCES
Types: deb
URIs: https://127.0.0.1:$port/apt/
Suites: stable
Components: main
Signed-By: $work/velmorot-archive-keyring.gpg
SOURCES
# Its configuration alone (APT_CONFIG is read before anything else and names the folders): the
# machine's own may switch checks off (Acquire::Check-Valid-Until) or add sources.
cat >"$root/etc/apt/apt.conf" <<CONF
Dir "$root/";
Dir::State::status "$root/var/lib/dpkg/status";
Dir::Etc "$root/etc/apt/";
Dir::Etc::main "apt.conf";
Dir::Etc::parts "apt.conf.d";
Dir::Etc::sourcelist "sources.list";
Dir::Etc::sourceparts "sources.list.d";
Acquire::https::CAInfo "$CERT_DIR/ca.pem";
Acquire::http::Proxy "DIRECT";
Acquire::https::Proxy "DIRECT";
Acquire::Languages "none";
Acquire::Retries "0";
APT::Sandbox::User "root";
Debug::NoLocking "1";
DPkg::Options { "--root=$root"; "--force-not-root"; "--log=$root/var/log/dpkg.log"; };
CONF
apt_in_root() { APT_CONFIG=$root/etc/apt/apt.conf apt-get -q "$@"; }
installed() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' velmor-launcher; }
installed_file() { cat "$root/usr/share/velmor-apt-test/version"; }
# update_and_upgrade NAME: apt-get update, then upgrade; output in the artifacts, status kept.
# What an earlier refused update left in partial/ is cleared first: apt would resume such a file
# with a range request and, when the server's copy has the same time to the second, take the
# old bytes as whole instead of the ones of this case.
update_and_upgrade() {
    local status=0
    rm -rf "$root/var/lib/apt/lists/partial"/*
    { apt_in_root update && apt_in_root -y upgrade; } >"$artifacts/$1.log" 2>&1 || status=$?
    return "$status"
}

# The same pool and SOURCE_DATE_EPOCH give the same indexes and Release, byte for byte.
for copy in 1 2; do
    SOURCE_DATE_EPOCH=1767225600 VELMOR_APT_PASSPHRASE=$passphrase "$PUBLISH_APT" \
        --deb "$(package 3.0.0)" --out "$work/again-$copy" --key "$archive_key" >/dev/null 2>&1 ||
        failed "publishing into again-$copy"
    rm "$work/again-$copy"/apt/dists/stable/{InRelease,Release.gpg}
done
diff -r "$work/again-1" "$work/again-2" >/dev/null || failed "the same pool gave other indexes"

publish_apt 3.0.0
apt_in_root update >"$artifacts/first-update.log" 2>&1 ||
    failed "apt-get update: $(cat "$artifacts/first-update.log")"
apt_in_root -y install velmor-launcher >"$artifacts/install.log" 2>&1 ||
    failed "apt-get install: $(cat "$artifacts/install.log")"
[ "$(installed)" = 3.0.0 ] && [ "$(installed_file)" = 3.0.0 ] || failed "3.0.0 is not installed"
echo "installed from the repository: $(installed)"

# apt asks again with If-Modified-Since, which nginx answers by the second: the next InRelease
# gets a second of its own.
published_at=$(date +%s)
while [ "$(date +%s)" = "$published_at" ]; do sleep 0.1; done
publish_apt 3.0.1
cp -a "$www/apt" "$work/published-apt"
serve_published() { rm -rf "$www/apt" && cp -a "$work/published-apt" "$www/apt"; }
suite=$www/apt/dists/stable
index=$suite/main/binary-$architecture
[ -f "$www/apt/pool/main/v/velmor-launcher/velmor-launcher_3.0.0_$architecture.deb" ] ||
    failed "3.0.0 left the pool"
[ "$(grep -c '^Version: ' "$index/Packages")" = 2 ] || failed "Packages does not list both versions"
# A version is published once: 3.0.1 of other bytes is refused, the repository left as it was.
mkdir -p "$work/other" && cp "$(package 3.0.1)" "$work/other/velmor-launcher_3.0.1.deb"
echo "other bytes" >>"$work/other/velmor-launcher_3.0.1.deb"
! VELMOR_APT_PASSPHRASE=$passphrase "$PUBLISH_APT" --deb "$work/other/velmor-launcher_3.0.1.deb" \
    --out "$www" --key "$archive_key" >"$work/refused.log" 2>&1 || failed "3.0.1 published twice"
grep -q "in the pool already with other bytes" "$work/refused.log" || failed "$(cat "$work/refused.log")"
diff -r "$work/published-apt" "$www/apt" >/dev/null || failed "a refused publication changed the repository"

# Each fault: the served repository broken one way, apt refusing it for that reason, the
# installed version kept.
# The index apt reads (by hash and by name) lists another package than the one InRelease names.
tamper_packages() {
    local file
    for file in "$index/Packages" "$index"/by-hash/SHA256/*; do
        if gzip -t "$file" 2>/dev/null; then
            gzip -dc "$file" | sed 's/^Version: 3\.0\.1$/Version: 3.0.9/' | gzip -9n >"$file.new"
        else
            sed 's/^Version: 3\.0\.1$/Version: 3.0.9/' "$file" >"$file.new"
        fi
        mv "$file.new" "$file"
    done
    gzip -9nc "$index/Packages" >"$index/Packages.gz"
}
# The same Release signed by a key the source does not trust.
sign_with_other_key() {
    local signing=(gpg --batch --yes --pinentry-mode loopback --passphrase "other words"
                   --local-user "$other_key")
    "${signing[@]}" --clearsign -o "$suite/InRelease" "$suite/Release" 2>>"$work/gpg.log"
    "${signing[@]}" --detach-sign --armor -o "$suite/Release.gpg" "$suite/Release" \
        2>>"$work/gpg.log"
}
# Published by the right key, but its Valid-Until passed yesterday.
publish_expired() {
    SOURCE_DATE_EPOCH=$(($(date +%s) - 2 * 86400)) publish_apt 3.0.1 --expires-in 1
}
faults=(
    "tamper_packages|Hash Sum mismatch|File has unexpected size"
    "sign_with_other_key|NO_PUBKEY|not signed|couldn't be verified"
    "publish_expired|is expired"
)
for fault in "${faults[@]}"; do
    make_fault=${fault%%|*}
    refusal=${fault#*|}
    serve_published
    "$make_fault"
    # apt ends a refused update with 0 or 100 by the kind of refusal: its words and the version
    # installed after an upgrade are the verdict.
    update_and_upgrade "$make_fault" || true
    grep -Eq "$refusal" "$artifacts/$make_fault.log" ||
        failed "$make_fault: apt refused it for another reason: $(cat "$artifacts/$make_fault.log")"
    [ "$(installed)" = 3.0.0 ] && [ "$(installed_file)" = 3.0.0 ] ||
        failed "$make_fault: the installed launcher is $(installed), not 3.0.0"
    echo "$make_fault: refused by apt ($(grep -Eo "$refusal" "$artifacts/$make_fault.log" | head -n1)); 3.0.0 kept"
done

serve_published
update_and_upgrade upgrade || failed "apt-get upgrade: $(cat "$artifacts/upgrade.log")"
[ "$(installed)" = 3.0.1 ] && [ "$(installed_file)" = 3.0.1 ] ||
    failed "apt-get upgrade left $(installed)"
echo "apt-get upgrade brought $(installed)"
echo "apt_repository: ok"
