#!/usr/bin/env bash
# Installs every Debian package the launcher, its tests and its demo need. Safe to run again.
set -euo pipefail

packages=(
  # build; clang and its runtime libraries for the sanitizer build and libFuzzer
  g++ clang libclang-rt-14-dev cmake make pkg-config git openssl
  # core libraries
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libarchive-dev libicu-dev
  libbrotli-dev brotli
  # release signatures: Ed25519 and BLAKE2b; minisign makes keys and checks signatures in tests
  libsodium-dev minisign
  # the window and its web view
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests: unit and integration; the compressors of the extraction tests' ZIP methods
  libgtest-dev libgmock-dev libcpp-httplib-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
  # tests of the real window, page tests, end-to-end tests and the demo
  xvfb xauth xdotool x11-utils imagemagick chromium nginx python3
  # the package and its checks: dpkg-shlibdeps (CPack finds programs with file), the desktop
  # entry's and AppStream validators, lintian; a private session bus for the
  # one-launcher-per-session test
  dpkg-dev file desktop-file-utils appstream lintian dbus-daemon
  # the artwork script's font, and colour emoji for the page's headings
  fonts-urw-base35 fonts-noto-color-emoji
  # benchmarks (bench/run.sh, bench/delta.sh): the public tools ours are compared with, and
  # peak memory
  libarchive-tools zsync time
  # bench/real_releases.sh: the reference sizes of an update (zstd's patches, rsync's literal data)
  zstd rsync
  # end-to-end tests of a caching edge in front of the update server (scripts/serve-edge.sh):
  # Varnish with the rules Debian ships, behind an nginx TLS front
  varnish
  # deploying a release folder to object storage or a server (tools/deploy/velmor-deploy) and its
  # tests: rclone for the transport, Debian's sshd as the server an SFTP remote reaches, curl
  rclone openssh-server curl
  # the browser-version window through a forward proxy that asks for a password (squid with its
  # basic_ncsa_auth helper); squid and Apache Traffic Server as caching edges with Debian's
  # rules (scripts/serve-cache-edge.sh). The tests run their own instances on free ports with
  # their folders in the test's, so a service the packages start (squid on 3128,
  # trafficserver on 8080, where the machine lets packages start services) is neither used nor
  # in the way.
  squid trafficserver
  # the stacks of a soak run that outlived its bound
  gdb
  # the launcher's APT repository (tools/apt/velmor-publish-apt) and its test with apt itself:
  # apt-ftparchive writes the indexes, gnupg signs them and makes the test's throw-away keys
  apt-utils gnupg
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all packages present"
  exit 0
fi

sudo_if_needed=()
[ "$(id -u)" -eq 0 ] || sudo_if_needed=(sudo)
echo "deps: installing ${missing[*]}"
"${sudo_if_needed[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_if_needed[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

# The page tests need Node.js 20 or newer with npm (the machine's own; Debian 12's is older).
command -v node >/dev/null 2>&1 || echo "deps: warning: node not found; the page tests need Node.js 20+ with npm" >&2
