#!/usr/bin/env bash
# Builds the Release configuration and prints the benchmark: each operation
# through tarvelo-cli (and the window for opening) beside its baseline,
# then the engine-level figures.
#   bash bench/run.sh [FOLDER for the scratch archives, default /tmp] [RUNS, default 5]
# Needs about 4 GiB free in FOLDER.
#   TARVELO_BENCH_ONLY=window bash bench/run.sh ...   only the window's row
#   TARVELO_BENCH_ONLY=list bash bench/run.sh ...     only the rows of list
#   TARVELO_BENCH_ONLY=big bash bench/run.sh ...      only the 1 GiB rows, RUNS times each
#   TARVELO_BENCH_ONLY=roundtrip bash bench/run.sh ... only pack, replace, update and unpack + pack
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
folder="${1:-${TMPDIR:-/tmp}}"
runs="${2:-5}"
(cd "$root" && cmake --preset bench >/dev/null)
cmake --build "$build" -j"$(nproc)" --target tarvelo-cli command_bench window_open engine_bench >/dev/null
export QT_QPA_PLATFORM=offscreen
echo "machine: $(nproc) cores, $(df -T "$folder" | awk 'NR==2 {print $2}') in $folder, files in the page cache"
echo
"$build/bench/command_bench" "$build/cli/tarvelo-cli" "$build/bench/window_open" "$folder" "$runs"
if [ -z "${TARVELO_BENCH_ONLY:-}" ]; then
  echo
  echo "Engine-level figures:"
  "$build/bench/engine_bench" "$folder"
fi
