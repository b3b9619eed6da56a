#!/usr/bin/env bash
# Installs what is missing, builds Tarvelo and starts it, on the archive
# given as the first argument if there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTARVELO_BENCH=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)"
if [ -x "$root/build/release/app/tarvelo" ]; then
  exec "$root/build/release/app/tarvelo" "$@"
fi
# Until the window exists, the command line lists the archive.
if [ $# -gt 0 ]; then
  exec "$root/build/release/cli/tarvelo-cli" list --long "$1"
fi
exec "$root/build/release/cli/tarvelo-cli" --help
