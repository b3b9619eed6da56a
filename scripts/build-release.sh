#!/usr/bin/env bash
# Builds the program the way a user gets it from the start command: a
# Release build (in build/release unless another folder is given), without
# tests or benchmarks and without warnings-as-errors. CI builds it too, so
# that this build cannot break unseen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/release}"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DTARVELO_TESTS=OFF -DTARVELO_BENCH=OFF -DTARVELO_WERROR=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"
