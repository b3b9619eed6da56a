#!/usr/bin/env bash
# Two builds of tarvelo-cli side by side: one random sequence of commands
# (add, remove, move, sort, list in every form, extract) run through both on
# twin archives of some 3,000 entries, stopping at the first difference in
# the archive's bytes, the output, the exit status or the files extracted.
# For a change that must not change results (run by hand, not by the tests):
#   bash tests/differential/compare-cli.sh OLD_CLI NEW_CLI FOLDER SEED [STEPS]
# FOLDER is emptied and filled (about 50 MiB); on a difference, FOLDER/prev.slf
# is the archive before the step that differed.
set -u
if [ $# -lt 4 ]; then
  echo "usage: $0 OLD_CLI NEW_CLI FOLDER SEED [STEPS]" >&2
  exit 2
fi
OLD=$(realpath "$1") NEW=$(realpath "$2") W=$(realpath -m "$3") SEED=$4 STEPS=${5:-100}
RANDOM=$SEED
rm -rf "$W"; mkdir -p "$W/src" "$W/a" "$W/b"
mkfile() { # name size (the same bytes serve both sides)
  head -c "$2" /dev/urandom > "$W/src/$1"
}
# a pool of source files: empty, small, around the 1 MiB block, Cyrillic names
i=0
for s in 0 1 16 300 4096 65536 1048575 1048576 1048577 1600000; do mkfile "f$i.dat" $s; i=$((i+1)); done
mkfile "карта.sti" 777; mkfile "Тест.edt" 5000; mkfile "dup.txt" 10
mkdir -p "$W/src/many"
for n in $(seq 1 3000); do head -c $((RANDOM % 64)) /dev/urandom > "$W/src/many/e$n.bin"; done
pool=( "$W"/src/f*.dat "$W/src/карта.sti" "$W/src/Тест.edt" "$W/src/dup.txt" )
run() { # step, then the arguments, @ standing for the side's folder
  local step=$1; shift
  cp "$W/a/x.slf" "$W/prev.slf" 2>/dev/null; local oa=() na=()
  for x in "$@"; do oa+=("${x//@/$W/a}"); na+=("${x//@/$W/b}"); done
  (cd "$W/a" && "$OLD" "${oa[@]}") > "$W/o.out" 2> "$W/o.err"; local oc=$?
  (cd "$W/b" && "$NEW" "${na[@]}") > "$W/n.out" 2> "$W/n.err"; local nc=$?
  sed -i "s#$W/a#W#g" "$W/o.out" "$W/o.err"; sed -i "s#$W/b#W#g" "$W/n.out" "$W/n.err"
  if [ $oc != $nc ] || ! cmp -s "$W/o.out" "$W/n.out" || ! cmp -s "$W/o.err" "$W/n.err"; then
    echo "seed $SEED step $step: $* differs: exit $oc/$nc"; diff "$W/o.out" "$W/n.out" | head; diff "$W/o.err" "$W/n.err" | head; exit 1
  fi
  if ! cmp -s "$W/a/x.slf" "$W/b/x.slf"; then echo "seed $SEED step $step: $*: archives differ"; exit 1; fi
  if ! diff -r "$W/a" "$W/b" > /dev/null; then echo "seed $SEED step $step: $*: folders differ"; diff -r "$W/a" "$W/b" | head; exit 1; fi
}
run 0 new @/x.slf
run 1 add @/x.slf "$W"/src/many/e{1..1500}.bin --prefix 'many\'
run 2 add @/x.slf "${pool[@]}" --after 700
run 3 add @/x.slf "$W"/src/many/e{1501..3000}.bin --after 1023 --prefix 'deep\dir\'
count() { "$NEW" list "$W/b/x.slf" --raw | wc -l; }
for step in $(seq 4 "$STEPS"); do
  n=$(count)
  r=$((RANDOM % (n + 2) - 1))   # -1 .. n: the edges and rows that do not exist too
  case $((RANDOM % 13)) in
    0|1) f=${pool[$((RANDOM % ${#pool[@]}))]}; run $step add @/x.slf "$f" --after $r ;;
    2) run $step add @/x.slf "${pool[$((RANDOM % ${#pool[@]}))]}" "${pool[$((RANDOM % ${#pool[@]}))]}" --after $r --prefix 'p\' ;;
    3|4) run $step remove @/x.slf $r ;;
    5) run $step move @/x.slf $r --up ;;
    6) run $step move @/x.slf $r --down ;;
    7) rm -rf "$W/a/out" "$W/b/out"; mkdir -p "$W/a/out" "$W/b/out"; run $step extract @/x.slf --all --paths -C @/out ;;
    8) rm -rf "$W/a/one" "$W/b/one"; mkdir -p "$W/a/one" "$W/b/one"; run $step extract @/x.slf $r -C @/one ;;
    10) nm=$(printf 'w\\%s"q\t\x01\x7f\x98\xff%d' "$RANDOM" "$RANDOM"); run $step add @/x.slf "${pool[$((RANDOM % ${#pool[@]}))]}" --after $r --raw --name "$nm" ;;
    11) mkdir -p "$W/a/out" "$W/b/out"; run $step extract @/x.slf --all --paths -C @/out --overwrite ;;
    12) rm -rf "$W/a/flat" "$W/b/flat"; mkdir -p "$W/a/flat" "$W/b/flat"; run $step extract @/x.slf --all -C @/flat ;;
    9) case $((RANDOM % 6)) in 4) run $step list @/x.slf --json --raw ;; 5) run $step list @/x.slf --json --codepage CP866 ;; 0) run $step list @/x.slf --long ;; 1) run $step list @/x.slf --json ;; 2) run $step sort @/x.slf ;; 3) run $step list @/x.slf ;; esac ;;
  esac
done
echo "seed $SEED: $STEPS steps alike"
