#!/usr/bin/env bash
# Builds a static Qt for 64-bit Windows (mingw-w64) from Debian's own source
# of qt6-base, the same version as the native qt6-base-dev, once per machine.
# The result lives in a cache folder named by the version and the options;
# when it is already there, nothing is done. Prints the prefix on its last
# line, so callers can take it with `tail -n1`.
#
#   build-qt-windows.sh            build (if needed) and print the prefix
#   build-qt-windows.sh --prefix   only print where the prefix is (or would be)
#
# TARVELO_QT_CACHE chooses the cache folder (default ~/.cache/tarvelo).
# Needs root the first time, to add the deb-src entry apt-get source reads.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "build-qt-windows: qt6-base-dev is not installed (scripts/setup.sh)" >&2
  exit 1
fi

# Only what the window and its tests use. Every option is part of the cache
# key, so changing one builds a new Qt beside the old.
options=(
  -xplatform win32-g++
  -static -static-runtime -release
  -nomake examples -nomake tests
  -no-feature-network -no-feature-sql -no-dbus -no-opengl
  -no-feature-printsupport -no-feature-concurrent -no-feature-xml
  -no-feature-tabletevent   # the source leaves out wintab.h
  -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype
  -qt-doubleconversion
)
compiler=$(x86_64-w64-mingw32-g++-posix --version 2>/dev/null | head -n1 || true)
if [ -z "$compiler" ]; then
  echo "build-qt-windows: the mingw-w64 compilers are not installed (scripts/setup.sh --tests)" >&2
  exit 1
fi
# The toolchain file brings the compilers' flags: it is part of the key too.
toolchain=$(sha256sum < cmake/mingw-w64.cmake)
key=$(printf '%s\n' "$version" "${options[@]}" "$compiler" "$toolchain" | sha256sum | cut -c1-12)
cache=${TARVELO_QT_CACHE:-$HOME/.cache/tarvelo}
prefix="$cache/qt-${version%%+*}-mingw-static-$key"

if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.complete" ]; then
  echo "build-qt-windows: using $prefix"
  echo "$prefix"
  exit 0
fi

# The source, through the distribution's tools: a deb-src entry beside each
# deb entry of Debian's own sources file.
src_list=/etc/apt/sources.list.d/tarvelo-deb-src.sources
if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "build-qt-windows: apt has no source entries; run as root once" >&2
    exit 1
  fi
  sed -n 's/^Types: deb$/Types: deb-src/; /^#/d; p' \
    /etc/apt/sources.list.d/debian.sources >"$src_list"
  apt-get update -qq
fi

# The work folder stays until the prefix is complete: a build broken off
# (a stopped session, a full disk) goes on where it stopped next time.
work="$prefix.work"
mkdir -p "$work"
if [ ! -x "$work/src/configure" ]; then
  echo "build-qt-windows: fetching the source of qt6-base $version"
  rm -rf "$work/src" "$work/src.partial" "$work/build"
  (cd "$work" && apt-get source -qq --download-only "qt6-base=$version" \
    && dpkg-source -x ./qt6-base_*.dsc src.partial >/dev/null)
  mv "$work/src.partial" "$work/src"
fi

# Qt keeps the toolchain's path and chains it from every project built with
# it, so it gets a copy that lives as long as the prefix does.
mkdir -p "$prefix"
cp cmake/mingw-w64.cmake "$prefix/mingw-w64.cmake"

start=$(date +%s)
if [ ! -f "$work/build/build.ninja" ]; then
  echo "build-qt-windows: configuring"
  mkdir -p "$work/build"
  (cd "$work/build" && "$work/src/configure" \
    -prefix "$prefix" "${options[@]}" \
    -qt-host-path /usr \
    -- -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_CROSSCOMPILING_EMULATOR= >"$work/configure.log" 2>&1) || {
    tail -n 60 "$work/configure.log" >&2
    rm -rf "$work/build"
    exit 1
  }
fi
echo "build-qt-windows: building (35-40 minutes on two cores)"
cmake --build "$work/build" --parallel "$(nproc)" >"$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log" >&2
  exit 1
}
cmake --install "$work/build" >/dev/null
# Only a finished install is reused; a broken-off one is built again.
touch "$prefix/.complete"
rm -rf "$work"
echo "build-qt-windows: built in $(( ($(date +%s) - start) / 60 )) minutes"
echo "$prefix"
