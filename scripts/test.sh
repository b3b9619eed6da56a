#!/usr/bin/env bash
# Builds Tarvelo and runs every test: once in a normal build, the engine and
# command-line tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz target, built by clang, for a
# bounded time (TARVELO_FUZZ_SECONDS, 15 unless set), once more built for
# Windows (mingw-w64), the window included, and run under Wine, and last the
# Windows installer, built and checked under Wine.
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

# Windows: the engine, the file layer, tarvelo-cli and the window
# cross-built against a static Qt made from Debian's own source of qt6-base
# (scripts/build-qt-windows.sh: built once per machine and kept in a cache
# folder), their tests run under Wine. The prefixes live in the build folder
# and are made once, before anything runs in them (a first start takes a
# while): one for the tests without a display, one for the window's test on
# a virtual display (tests/ui/CMakeLists.txt), where Wine places windows
# itself, as there is no window manager. The first prefix's Wine server and
# services are started on their own before the tests: started by a test,
# they would keep that test's output open, and ctest would wait for them to
# end before it counted that test as done.
qt=$(bash scripts/build-qt-windows.sh | tail -n1)
cmake --preset windows -DTARVELO_WINDOWS_QT="$qt"
export WINEDEBUG=-all
make_prefix() {
  if [ ! -f "$1/system.reg" ]; then
    WINEPREFIX="$1" DISPLAY= /usr/lib/wine/wine64 wineboot --init
    WINEPREFIX="$1" /usr/lib/wine/wineserver -w
  fi
}
display_prefix="$PWD/build/windows/wine-prefix-display"
make_prefix "$PWD/build/windows/wine-prefix"
make_prefix "$display_prefix"
WINEPREFIX="$display_prefix" DISPLAY= \
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
WINEPREFIX="$display_prefix" /usr/lib/wine/wineserver -w
export WINEPREFIX="$PWD/build/windows/wine-prefix"
cmake --build build/windows -j"$jobs"
/usr/lib/wine/wineserver -w  # a server the build started (listing the tests) ends first
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
DISPLAY= /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
ctest --test-dir build/windows --output-on-failure -j"$jobs"
/usr/lib/wine/wineserver -k || true
unset WINEPREFIX

# What Windows users get, tarvelo.exe, tarvelo-cli.exe, the installer and
# the portable zip, and the installer used as a person uses it, in a Wine
# prefix of its own.
bash scripts/build-windows.sh build/windows-release
bash tests/install/check_windows_installer.sh build/windows-release/tarvelo-*-setup.exe build/windows-install-check
