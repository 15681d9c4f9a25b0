#!/usr/bin/env bash
# Builds a static armhf libsoxr into PREFIX (lib/libsoxr.a, include/soxr.h,
# lib/pkgconfig/soxr.pc) from Debian's own source package of the installed
# libsoxr-dev:armhf. The device's program is linked statically and Debian
# ships libsoxr only as a shared library.
#
# Debian's configuration, less what a static program on the device cannot
# or need not carry: the shared library, the libsamplerate-style bindings,
# OpenMP (the program runs every converter on one thread of its own) and
# the NEON engines (Debian's armhf library never selects them at run time,
# as it has no processor probe on ARM; here they are not even built, so no
# environment variable can select them on a board without NEON).
#
#   scripts/armhf-libsoxr.sh PREFIX
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?usage: armhf-libsoxr.sh PREFIX}
[ -f "$prefix/lib/libsoxr.a" ] && exit 0

version=$(dpkg-query -W -f='${Version}' libsoxr-dev:armhf)
work="$prefix.work"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources" "$work/src"

# The source lists are read from the machine's own package sources, made
# "deb-src" in a private apt state, so the machine's apt set-up is left as
# it was.
found=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/sources/$(basename "$f")"
  found=1
done
: >"$work/apt/sources.list"
if [ -f /etc/apt/sources.list ]; then
  sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list >"$work/apt/sources.list"
  [ -s "$work/apt/sources.list" ] && found=1
fi
[ "$found" = 1 ] || { echo "armhf-libsoxr.sh: no Debian package sources found" >&2; exit 1; }
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/sources"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" update -qq
(cd "$work/src" && apt-get "${apt_opts[@]}" source -qq "libsoxr=$version")
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libsoxr-*' | head -n 1)
[ -n "$src" ] || { echo "armhf-libsoxr.sh: the source package did not unpack" >&2; exit 1; }

cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DLIB_INSTALL_DIR="$prefix/lib" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_LSR_BINDINGS=OFF \
  -DWITH_OPENMP=OFF -DWITH_CR32S=OFF -DWITH_CR64S=OFF -Wno-dev >/dev/null
cmake --build "$work/build" -j "${JOBS:-$(nproc)}" >/dev/null
cmake --install "$work/build" >/dev/null
rm -rf "$work"
echo "libsoxr $version (static, armhf) in $prefix"
