#!/usr/bin/env bash
# Installs the Debian packages Tarvelo needs; only what is missing is
# installed. Run as root.
#   setup.sh            what building and running the program needs
#   setup.sh --tests    that, and what the test command needs besides
set -euo pipefail

# Building and running the program.
packages=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev
  libcli11-dev
  fonts-liberation fonts-dejavu-core
)

# Only the test command needs these.
test_packages=(
  libgtest-dev
  xvfb xauth
)

if [ "${1:-}" = "--tests" ]; then
  packages+=("${test_packages[@]}")
fi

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
