#!/usr/bin/env bash
# Builds the program the way a user gets it from the start command: a
# Release build (in build/release unless another folder is given), without
# tests or benchmarks and without warnings-as-errors. CI builds it too, so
# that this build cannot break unseen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m "${1:-$root/build/release}")"
# Presets are found in the current folder, so the folder is made absolute
# before moving there.
cd "$root"
cmake --preset release -B "$dir" >/dev/null
cmake --build "$dir" -j"$(nproc)"
