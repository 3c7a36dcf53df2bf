#!/usr/bin/env bash
# What the package installs for the launcher's APT repository (packaging/apt_source.cmake), made
# with a key made here: the deb822 source apt reads, naming the update server's apt/ and the
# keyring alone, as a conffile; the keyring, the key's public half whether it was given armored
# or binary; a file with a secret key or no key refused; no key, nothing installed.
# Usage: apt_source.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
export GNUPGHOME=$work/gnupg
trap 'gpgconf --kill gpg-agent 2>/dev/null; rm -rf "$work"' EXIT
failed() { echo "FAIL: $*" >&2; exit 1; }
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --passphrase '' --quick-gen-key "VelmorOT archive (test) <archive@velmorot.test>" \
    ed25519 sign 1y 2>/dev/null
gpg --batch --check-trustdb 2>/dev/null
fingerprint=$(gpg --with-colons --list-keys | awk -F: '/^fpr/ {print $10; exit}')
gpg --export --armor >"$work/key.asc"
gpg --export >"$work/key.gpg"
gpg --batch --pinentry-mode loopback --passphrase '' --export-secret-keys --armor >"$work/secret.asc"

# package NAME KEY_FILE: configures and packages the check project; the .deb, or the
# configuration's failure.
package() {
    cmake -S "$source_dir/tests/package/apt_source" -B "$work/$1" -DVELMOR_SOURCE_DIR="$source_dir" \
        -DVELMOR_APT_PUBLIC_KEY="$2" -DVELMOR_BASE_URL=https://update.velmorot.test \
        -DVELMOR_APT_SUITE=stable >"$work/$1.log" 2>&1 || return 1
    (cd "$work/$1" && cpack -B "$work/$1/out" >>"$work/$1.log" 2>&1) || failed "cpack: $(cat "$work/$1.log")"
    ls "$work/$1"/out/*.deb
}

for form in asc gpg; do
    deb=$(package "$form" "$work/key.$form") || failed "key.$form: $(cat "$work/$form.log")"
    dpkg-deb -x "$deb" "$work/$form/root"
    dpkg-deb -e "$deb" "$work/$form/control"
    root=$work/$form/root
    sources=$root/etc/apt/sources.list.d/velmorot.sources
    keyring=$root/usr/share/keyrings/velmorot-archive-keyring.gpg
    [ -f "$sources" ] && [ -f "$keyring" ] || failed "$form: $(dpkg-deb -c "$deb")"
    grep -qx /etc/apt/sources.list.d/velmorot.sources "$work/$form/control/conffiles" ||
        failed "$form: the source is no conffile"
    # lintian takes the package's leave for its source (its other notes on this bare package
    # do not matter here).
    tags=$(lintian "$deb" 2>&1 || true)
    ! grep package-installs-apt-sources <<<"$tags" || failed "$form: lintian refuses the source"
    # The keyring: the binary form apt reads, the key's public half and nothing else.
    cmp -s "$keyring" "$work/key.gpg" || failed "$form: the keyring is not the key's export"
    # apt itself reads the source: the update server's apt/, the suite and the component.
    targets=$(apt-get indextargets --no-release-info -o Dir::Etc::sourcelist=/dev/null \
        -o Dir::Etc::sourceparts="$root/etc/apt/sources.list.d" --format '$(URI) $(TARGET_OF)' \
        'Created-By: Packages')
    echo "$form: $targets"
    grep -q "^https://update.velmorot.test/apt/dists/stable/main/binary-[a-z0-9]*/Packages deb$" \
        <<<"$targets" || failed "$form: apt reads the source as: $targets"
    # And trusts the installed keyring alone for it.
    grep -qx "Signed-By: /usr/share/keyrings/velmorot-archive-keyring.gpg" "$sources" ||
        failed "$form: $(cat "$sources")"
done

! package secret "$work/secret.asc" >/dev/null || failed "a secret key was packaged"
grep -q "holds a secret" "$work/secret.log" || failed "secret key: $(cat "$work/secret.log")"
printf 'not a key\n' >"$work/none.asc"
! package none "$work/none.asc" >/dev/null || failed "a file without a key was packaged"
grep -q "holds no OpenPGP" "$work/none.log" || failed "no key: $(cat "$work/none.log")"

deb=$(package empty "") || failed "no key: $(cat "$work/empty.log")"
[ -z "$(dpkg-deb -c "$deb" | grep -E 'etc/apt|keyrings')" ] || failed "no key, yet: $(dpkg-deb -c "$deb")"
echo "apt_source: ok ($fingerprint)"
