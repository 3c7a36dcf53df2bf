#!/usr/bin/env bash
# Installs the Windows build's tools (the mingw-w64 cross compiler with posix threads, Wine) and
# builds its libraries from Debian's source packages into a prefix outside the clone: libarchive
# (the ZIP reader) with the decoders of the ZIP methods it reads, liblzma (LZMA and XZ), libbz2
# and libzstd, libsodium, brotli's decoder, GoogleTest with gmock, and a copy of nlohmann-json's
# headers and CMake package; for the tests' own HTTPS servers only, OpenSSL's libraries and
# cpp-httplib's header. zlib (deflate) comes built from Debian (libz-mingw-w64-dev).
# Safe to run again.
#
# The prefix is $VELMOR_WINDOWS_DEPS_ROOT (default /var/cache/velmor-launcher/mingw)/<key>, the
# key a hash of the compiler's version, each source package's version and the build steps below,
# so every later run on this machine, from any clone, finds it and builds nothing.
#
# Prints the prefix as the only line on stdout; progress goes to stderr.
#   --print-prefix  prints the prefix without installing or building anything; fails when it is
#                   not built yet.
set -euo pipefail

host=x86_64-w64-mingw32
deps_root=${VELMOR_WINDOWS_DEPS_ROOT:-/var/cache/velmor-launcher/mingw}
# The machines this runs on are shared: two jobs unless told otherwise.
jobs=${VELMOR_WINDOWS_DEPS_JOBS:-2}

print_only=false
case "$*" in
  "") ;;
  --print-prefix) print_only=true ;;
  *) echo "usage: $0 [--print-prefix]" >&2; exit 2 ;;
esac

log() { echo "windows-deps: $*" >&2; }
die() { log "$*"; exit 1; }

sudo_if_needed=()
[ "$(id -u)" -eq 0 ] || sudo_if_needed=(sudo)

packages=(
  # the cross compiler; its posix threads give std::thread, std::jthread and std::mutex
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  # zlib built for mingw; header-only JSON; GoogleTest's sources
  libz-mingw-w64-dev nlohmann-json3-dev googletest
  # runs the cross-built tests; the end-to-end test's web server and the tests' release keys;
  # the virtual X server on which Wine draws the windows of the window tests, and what reads
  # a window's icon there
  wine wine64 nginx minisign xvfb xauth x11-utils python3
  # the installer (makensis) and its signing, and the signature's check in the installer's test
  nsis osslsigncode
  # apt-get source and dpkg-source; the libraries' builds (libsodium's source needs autoreconf)
  dpkg-dev xz-utils cmake make pkg-config autoconf automake libtool
)

# Source packages as apt-get source takes them. brotli's and openssl's sources in
# bookworm-security answer 404, so their suite is named.
sources=(xz-utils bzip2 libzstd libarchive libsodium brotli/bookworm openssl/bookworm cpp-httplib)

# CMake arguments of every library built with CMake: the cross compiler, and libraries looked
# for only in the mingw root, never on the host.
cmake_cross=(
  -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
  -DCMAKE_C_COMPILER="$host-gcc-posix" -DCMAKE_CXX_COMPILER="$host-g++-posix"
  -DCMAKE_RC_COMPILER="$host-windres" -DCMAKE_FIND_ROOT_PATH="/usr/$host"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
)

# --- Build steps. Each runs in its source folder; files meant for $prefix are installed under
# $DESTDIR$prefix. Their text is part of the key (declare -f drops comments), so a changed option
# gives a new prefix.

# The compression libraries are static, each with its headers and .pc file in the prefix, so the
# launcher can use them directly too, not only through libarchive. Only the libraries are built:
# no tools, scripts, translations or documents.

# liblzma, for the LZMA and XZ methods. Whatever includes lzma.h for this static library must
# define LZMA_API_STATIC (its .pc file does not say so); libarchive's configuration finds that
# for itself.
build_liblzma() {
  ./configure --host="$host" --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking --disable-xz --disable-xzdec --disable-lzmadec \
    --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
    CC="$host-gcc-posix"
  make -j"$jobs" -C src/liblzma
  make -C src/liblzma install
  rm -f "$DESTDIR$prefix/lib/liblzma.la"
}

# libbz2, for the bzip2 method, from the source's own Makefile (its only build; it has no .pc
# file). bzlib.h declares plain functions unless BZ_IMPORT is set, as a static library wants.
build_libbz2() {
  make -j"$jobs" libbz2.a CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" \
    CFLAGS="-Wall -O2 -D_FILE_OFFSET_BITS=64"
  install -D -m 644 libbz2.a "$DESTDIR$prefix/lib/libbz2.a"
  install -D -m 644 bzlib.h "$DESTDIR$prefix/include/bzlib.h"
}

# libzstd, for the Zstandard method, with its CMake build. Decoding needs no threads, so none are
# built in (nothing then needs pthreads beside it). Frames of zstd's formats before 1.0 (2016)
# are not read (legacy support off): ZIP took the method in 2020.
build_libzstd() {
  cmake -S build/cmake -B out "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
  cmake --build out -j"$jobs"
  cmake --install out
}

# libarchive gets zlib and the three libraries above, static, and only its static library is
# built (the DLL target would compile every source a second time). The three are found by path
# in the stage, where they are until the prefix takes its name; the launcher links them through
# libarchive's .pc file, whose private libraries name them.
# - Static zlib: the mingw root holds zlib's import library too, which FindZLIB prefers.
# - ZLIB_WINAPI is a run check, which CMake 3.25 cannot run for another system (it crashes);
#   Debian's zlib is not a WINAPI build, and presetting the result with the library it was
#   checked with makes libarchive keep it.
# - CNG stays off: libarchive looks for "Bcrypt.h", which mingw names bcrypt.h, so it would be
#   off anyway on a case-sensitive file system; it only serves encrypted entries, which the
#   launcher cannot open on any system (it has no passphrase to give).
# - No regular expressions: only bsdtar and bsdcpio use them (ENABLE_PCREPOSIX=OFF with
#   ENABLE_LIBGCC=OFF stops the configuration with "libgcc not found").
build_libarchive() {
  local zlib=/usr/$host/lib/libz.a deps=$DESTDIR$prefix
  cmake -S . -B build "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR="/usr/$host/include" \
    -DZLIB_WINAPI=OFF -DZLIB_WINAPI_WITH_LIB="$zlib" \
    -DLIBLZMA_LIBRARY="$deps/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$deps/include" \
    -DBZIP2_LIBRARIES="$deps/lib/libbz2.a" -DBZIP2_INCLUDE_DIR="$deps/include" \
    -DZSTD_LIBRARY="$deps/lib/libzstd.a" -DZSTD_INCLUDE_DIR="$deps/include" \
    -DENABLE_ZLIB=ON -DENABLE_LZMA=ON -DENABLE_BZip2=ON -DENABLE_ZSTD=ON -DENABLE_CNG=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_LZ4=OFF -DENABLE_LZO=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DPOSIX_REGEX_LIB=NONE \
    -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF
  cmake --build build -j"$jobs" --target archive_static
  # By hand, as libarchive's install rule wants the DLL too. The plain name lets -larchive and
  # FindLibArchive find the static library.
  install -D -m 644 build/libarchive/libarchive_static.a "$DESTDIR$prefix/lib/libarchive.a"
  install -D -m 644 -t "$DESTDIR$prefix/include" libarchive/archive.h libarchive/archive_entry.h
  install -D -m 644 -t "$DESTDIR$prefix/lib/pkgconfig" build/build/pkgconfig/libarchive.pc
}

# Debian's source has no configure script; autoreconf as Debian's own build does (autogen.sh
# would download config.guess and config.sub when curl is there).
build_libsodium() {
  autoreconf -fi
  ./configure --host="$host" --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking CC="$host-gcc-posix"
  make -j"$jobs"
  make install
  # libtool's archive only names build paths; the static library and its .pc say it all.
  rm -f "$DESTDIR$prefix/lib/libsodium.la"
}

# The launcher only decodes (its assets are packed on the build machine), so only the static
# decoder and the common dictionary are built; they take the plain names their .pc files use.
build_brotli() {
  cmake -S . -B build "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBROTLI_DISABLE_TESTS=ON
  cmake --build build -j"$jobs" --target brotlicommon-static brotlidec-static
  install -D -m 644 build/libbrotlicommon-static.a "$DESTDIR$prefix/lib/libbrotlicommon.a"
  install -D -m 644 build/libbrotlidec-static.a "$DESTDIR$prefix/lib/libbrotlidec.a"
  install -D -m 644 -t "$DESTDIR$prefix/include/brotli" c/include/brotli/*.h
  install -D -m 644 -t "$DESTDIR$prefix/lib/pkgconfig" \
    build/libbrotlicommon.pc build/libbrotlidec.pc
}

# From the sources the googletest package installs. gtest's threading on Windows is Win32's;
# with pthreads off its CMake package tells programs GTEST_HAS_PTHREAD=0, as the library has it.
build_googletest() {
  cmake -S /usr/src/googletest -B build "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=ON
  cmake --build build -j"$jobs"
  cmake --install build
}

# nlohmann-json is only headers. Its CMake package from /usr/share/cmake names the include folder
# relative to where it lies, so a copy beside the headers names the copy, and find_package finds
# the prefix's package without the host's include folder.
copy_nlohmann_json() {
  mkdir -p "$DESTDIR$prefix/include" "$DESTDIR$prefix/share/cmake"
  cp -R /usr/include/nlohmann "$DESTDIR$prefix/include/"
  cp -R /usr/share/cmake/nlohmann_json "$DESTDIR$prefix/share/cmake/"
}

# The tests' HTTPS servers run in the test programs, as on Linux, so the test programs need a TLS
# server: OpenSSL, static, its two libraries and headers only. The launcher never links it (its
# HTTPS is WinHTTP's). Its algorithms stay: the servers must speak whatever Windows' TLS offers.
build_openssl() {
  ./Configure mingw64 --cross-compile-prefix="$host-" CC=gcc-posix CXX=g++-posix \
    --prefix="$prefix" --libdir=lib no-shared no-tests no-legacy no-engine no-module no-dso \
    no-comp no-deprecated no-ui-console no-async
  make -j"$jobs" build_libs
  make install_dev DESTDIR="$DESTDIR"
}

# Debian builds cpp-httplib as a library whose header only declares; the source's own header is
# the whole library, compiled into the test support.
copy_httplib() {
  install -D -m 644 httplib.h "$DESTDIR$prefix/include/httplib.h"
}

steps=(build_liblzma build_libbz2 build_libzstd build_libarchive build_libsodium build_brotli
  build_openssl copy_httplib build_googletest copy_nlohmann_json)

# --- Tools and source indexes.

# Others may be running apt on the same machine: wait for its lock rather than fail.
apt_wait=(-o DPkg::Lock::Timeout=600)

install_packages() {
  local missing=() package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  "${sudo_if_needed[@]}" apt-get "${apt_wait[@]}" update -q >&2
  DEBIAN_FRONTEND=noninteractive "${sudo_if_needed[@]}" \
    apt-get "${apt_wait[@]}" install -y -q --no-install-recommends "${missing[@]}" >&2
}

# apt-get source needs the Sources indexes: deb-src joins the Types of Debian's own entries.
enable_sources() {
  [ -n "$(apt-cache showsrc libarchive 2>/dev/null)" ] && return 0
  local list=/etc/apt/sources.list.d/debian.sources
  if grep -q '^Types: deb$' "$list" 2>/dev/null; then
    log "enabling deb-src in $list"
    "${sudo_if_needed[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$list"
  fi
  "${sudo_if_needed[@]}" apt-get "${apt_wait[@]}" update -q >&2
  [ -n "$(apt-cache showsrc libarchive 2>/dev/null)" ] ||
    die "apt knows no source packages: add deb-src to Debian's entries in apt's sources"
}

if ! $print_only; then
  install_packages
  enable_sources
fi

# --- The key.

# The versions apt-get source fetches for the source packages (name or name/suite), from the
# names of their .dsc files; one call, as each costs most of a second. It runs in an empty folder:
# apt-get leaves out the files it finds in the current one.
declare -A version
read_source_versions() {
  local empty dsc source_package
  empty=$(mktemp -d)
  dsc=$(cd "$empty" && apt-get source --print-uris "${sources[@]}" 2>/dev/null |
    awk '$2 ~ /\.dsc$/ { print $2 }') || true
  rmdir "$empty"
  for source_package in "${sources[@]}"; do
    version[$source_package]=$(echo "$dsc" | sed -n "s/^${source_package%%/*}_\(.*\)\.dsc\$/\1/p")
    [ -n "${version[$source_package]}" ] || die "apt-get source knows no $source_package"
  done
}

command -v "$host-g++-posix" >/dev/null || die "no $host-g++-posix; run $0 without options"
read_source_versions

key_text() {
  "$host-g++-posix" --version | head -n 1
  local package source_package
  for package in g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev \
    nlohmann-json3-dev googletest; do
    echo "$package $(dpkg-query -W -f='${Version}' "$package")"
  done
  for source_package in "${sources[@]}"; do echo "source $source_package ${version[$source_package]}"; done
  declare -p cmake_cross
  declare -f "${steps[@]}"
}

key=$(key_text | sha256sum | cut -c1-16)
prefix=$deps_root/$key

if [ -d "$prefix" ]; then
  $print_only || log "libraries already built: $prefix"
  echo "$prefix"
  exit 0
fi
if $print_only; then
  die "$prefix is not built yet; run $0"
fi

# --- The build, once per key.

if ! mkdir -p "$deps_root" 2>/dev/null || [ ! -w "$deps_root" ]; then
  # A user with sudo: the folder is made once and handed over, so the builds run as the user.
  "${sudo_if_needed[@]}" mkdir -p "$deps_root"
  "${sudo_if_needed[@]}" chown "$(id -u):$(id -g)" "$deps_root"
fi

# One build at a time per machine; a run that waited finds the prefix made. The steps inherit the
# lock, so after a killed run the next one waits for the step that was under way to end.
exec 9>"$deps_root/.lock"
if ! flock -n 9; then
  log "waiting for the build under way on this machine"
  flock 9
fi
if [ -d "$prefix" ]; then
  log "libraries built meanwhile: $prefix"
  echo "$prefix"
  exit 0
fi
# Under the lock, a work folder left behind belongs to a build that was killed.
rm -rf "$deps_root"/.work-*

# The libraries are configured for $prefix but installed under $DESTDIR, in a work folder beside
# it (same file system, so the last rename is atomic): a build stopped half-way never leaves a
# folder under the final name.
work=$(mktemp -d "$deps_root/.work-$key.XXXXXX")
trap 'rm -rf "$work"' EXIT
export DESTDIR=$work/stage
mkdir -p "$work/src" "$work/googletest" "$DESTDIR$prefix"

# As root, apt-get source downloads as _apt, which needs to get into the folder.
chmod 755 "$work" "$work/src"
for source_package in "${sources[@]}"; do
  start=$SECONDS
  (cd "$work/src" && apt-get source -q "$source_package") >"$work/fetch.log" 2>&1 ||
    { cat "$work/fetch.log" >&2; die "apt-get source $source_package failed"; }
  log "apt-get source $source_package (${version[$source_package]}): $((SECONDS - start)) s"
done

# Where dpkg-source unpacked a source package: name-upstream version (no epoch, no revision).
source_dir() {
  local upstream=${version[$1]#*:}
  echo "$work/src/${1%%/*}-${upstream%-*}"
}

# Runs one step in a folder at a low priority (the machine is shared), its output in a log shown
# when it fails, and says how long it took. The step runs in the background and is waited for:
# in a subshell tested with || or if, set -e would be off for the whole step.
run_step() {
  local step=$1 dir=$2 start=$SECONDS status=0
  log "$step"
  (
    cd "$dir"
    renice -n 10 -p "$BASHPID" >/dev/null
    "$step"
  ) >"$work/$step.log" 2>&1 &
  wait $! || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$work/$step.log" >&2
    die "$step failed (log above)"
  fi
  log "$step: $((SECONDS - start)) s"
}

run_step build_liblzma "$(source_dir xz-utils)"
run_step build_libbz2 "$(source_dir bzip2)"
run_step build_libzstd "$(source_dir libzstd)"
run_step build_libarchive "$(source_dir libarchive)"
run_step build_libsodium "$(source_dir libsodium)"
run_step build_brotli "$(source_dir brotli/bookworm)"
run_step build_openssl "$(source_dir openssl/bookworm)"
run_step copy_httplib "$(source_dir cpp-httplib)"
run_step build_googletest "$work/googletest"
run_step copy_nlohmann_json "$work"

# A step that ignored DESTDIR would have made the final folder: refuse to nest the stage in it.
[ ! -e "$prefix" ] || die "a step installed into $prefix instead of under DESTDIR; remove it"

# What the prefix holds and how it was made, for whoever finds it later.
key_text >"$DESTDIR$prefix/velmor-windows-deps.txt"
mv "$DESTDIR$prefix" "$prefix"
log "libraries built: $prefix"
echo "$prefix"
