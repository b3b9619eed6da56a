#!/usr/bin/env bash
# Builds Tarvelo for 64-bit Windows as users get it: tarvelo.exe (the window,
# one file, Qt linked in), tarvelo-cli.exe and the manuals, cross-built by
# mingw-w64 against the static Qt of scripts/build-qt-windows.sh (built
# first when this machine has none), then the NSIS installer and the
# portable zip, in build/windows-release unless another folder is given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m "${1:-$root/build/windows-release}")"
cd "$root"
bash scripts/setup.sh --windows
qt=$(bash scripts/build-qt-windows.sh | tail -n1)
cmake --preset windows-release -B "$dir" -DTARVELO_WINDOWS_QT="$qt" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target all installer portable
# What users get carries no symbols (the release build links with -s).
ls -l "$dir"/bin/tarvelo.exe "$dir"/bin/tarvelo-cli.exe "$dir"/tarvelo-*-setup.exe "$dir"/tarvelo-*-windows.zip
