#!/usr/bin/env bash
# Makes the Debian package of Tarvelo from the start command's Release
# build: build/package/tarvelo_VERSION_ARCH.deb. Optional arguments: the
# build folder (default build/release) and the folder for the package
# (default build/package).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
out="${2:-$root/build/package}"
bash "$root/scripts/setup.sh" --package
bash "$root/scripts/build-release.sh" "$build"
mkdir -p "$out"
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake"
rm -rf "$out/_CPack_Packages"
