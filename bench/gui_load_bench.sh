#!/usr/bin/env bash
# Loading a 1,000,000-record catalogue in the main window (click on the entry
# until the folder tree and the first folder's files are on screen) against
# `ocat info` reading the same file. Two figures: the whole GUI process
# (start-up, window, load, paint) and the load alone as the program times it.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cdc=$BENCH_DIR/load-1m.cdc
[ -f "$cdc" ] || "$BUILD/bench/ocat_bench_gen" catalog "$cdc" --folders 100000 --files 900000 --depth 10 --name-len 14
ocat=$BUILD/src/cli/ocat
gui=$BUILD/bench/ocat_gui_load_bench
compare "GUI process, load 1M records vs ocat info" 9 "$gui $cdc > /dev/null 2>&1" "$ocat info $cdc > /dev/null"
inproc=()
for i in 1 2 3 4 5; do inproc+=("$("$gui" "$cdc" 2>/dev/null)"); done
info=()
for i in 1 2 3 4 5; do info+=("$(time_once "$ocat info $cdc > /dev/null")"); done
a=$(printf '%s\n' "${inproc[@]}" | median)
b=$(printf '%s\n' "${info[@]}" | median)
awk -v a="$a" -v b="$b" 'BEGIN { printf "%-40s ours %9.1f ms   reference %9.1f ms   ratio %.2f\n", "load alone (in-process) vs ocat info run", a, b/1e6, a/(b/1e6) }'
