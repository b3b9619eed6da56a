#!/usr/bin/env bash
# Builds Tarvelo and runs every test: once in a normal build, the engine and
# command-line tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz target, built by clang, for a
# bounded time (TARVELO_FUZZ_SECONDS, 15 unless set), and once more built for
# Windows (mingw-w64) and run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake --preset test
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

cmake --preset sanitize
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

# The fuzz target, built by clang, over listing, extraction, verify and the
# edits, for a bounded time.
cmake --preset fuzz -DTARVELO_FUZZ_SECONDS="${TARVELO_FUZZ_SECONDS:-15}"
cmake --build build/fuzz -j"$jobs"
ctest --test-dir build/fuzz --output-on-failure
grep -h "stat::number_of_executed_units" build/fuzz/Testing/Temporary/LastTest.log || true

# Windows: the engine, the file layer and tarvelo-cli cross-built, their
# tests run under Wine. The prefix lives in the build folder and is made
# once, before anything runs in it (its first start takes a while).
cmake --preset windows
export WINEPREFIX="$PWD/build/windows/wine-prefix" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= /usr/lib/wine/wine64 wineboot --init
  /usr/lib/wine/wineserver -w
fi
cmake --build build/windows -j"$jobs"
ctest --test-dir build/windows --output-on-failure -j"$jobs"
/usr/lib/wine/wineserver -k || true
