#!/usr/bin/env bash
# Installs what is missing, builds Tarvelo and starts it, on the archive
# given as the first argument if there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build-release.sh"
exec "$root/build/release/app/tarvelo" "$@"
