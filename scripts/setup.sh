#!/usr/bin/env bash
# Installs the Debian packages Tarvelo needs; only what is missing is
# installed. Run as root.
#   setup.sh            what building and running the program needs
#   setup.sh --package  that, and what making the Debian package needs
#   setup.sh --tests    all of that, and what the test command needs besides
#                       (which builds and checks the window for Windows too)
#   setup.sh --windows  the same as --tests: what scripts/build-windows.sh needs
set -euo pipefail

# Building and running the program.
packages=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev
  libcli11-dev
  fonts-liberation fonts-dejavu-core
  fp-utils                # chmcmd compiles the manual SLFManual.chm
  qt6-translations-l10n   # Qt's own texts (buttons, file dialogs) in Russian
  qt6-l10n-tools qt6-tools-dev  # lrelease compiles the window's English; lupdate finds its texts
  xdg-utils               # xdg-open: the manual, the mail program and the browser
  xchm                    # opens the manual on F1
)

# Making the Debian package (scripts/package.sh): dpkg-shlibdeps finds the
# libraries the programs need, through file.
package_packages=(
  dpkg-dev file
)

# Only the test command needs these; it also makes the package. The
# installed tree is checked with the desktop's own tools.
test_packages=(
  libgtest-dev
  xvfb xauth
  desktop-file-utils shared-mime-info libglib2.0-bin libxml2-utils groff-base
  p7zip-full              # 7z lists the pages of the compiled manual
  g++-mingw-w64-x86-64-posix googletest wine64  # the Windows build, its GoogleTest, Wine to run its tests
  clang libclang-rt-14-dev  # the fuzz target
)

# The window for Windows, its installer and their checks under Wine
# (scripts/build-windows.sh, and the test command, which runs them).
windows_packages=(
  ninja-build             # builds the static Qt for Windows from qt6-base's source
  nsis                    # the installer
  x11-utils               # xwininfo finds the window the installed program shows under Wine
  fonts-wine              # Wine's own Tahoma and MS Sans Serif, the window's designed fonts
)

case "${1:-}" in
  "") ;;
  --package) packages+=("${package_packages[@]}") ;;
  --tests | --windows) packages+=("${package_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
  *)
    echo "usage: setup.sh [--package | --tests | --windows]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing; run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
