#!/usr/bin/env bash
# Runs a Windows test program under Wine, in the build's own prefix and
# without a display:
#   run-under-wine.sh PREFIX WINE PROGRAM [ARGUMENT...]
# Wine that cannot start a program at all may end at once, with an error
# status and not a line of output (a test of ours once ended so in CI, in a
# hundredth of a second, where a start alone takes a tenth). Every test
# program of ours prints before it can fail, so such a run never reached
# the test: it is started again, twice at most, and says so. A program that
# printed anything is never run again.
set -uo pipefail
prefix=$1
wine=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY=
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
for start in 1 2 3; do
  "$wine" "$@" 2>"$err" | tee "$out"
  status=${PIPESTATUS[0]}
  cat "$err" >&2
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    exit "$status"
  fi
  echo "run-under-wine: $1 ended with status $status without printing anything (start $start of 3)" >&2
done
exit "$status"
