#!/usr/bin/env bash
# Searching 200 catalogues (5,000,000 names) in the main window, from the
# click on Search to the filled, sorted and painted results list (the start
# delay of the search window left out), against `ocat search` of the same
# text over the same files, output to a file.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
gen=$BUILD/bench/ocat_bench_gen
ocat=$BUILD/src/cli/ocat
gui=$BUILD/bench/ocat_gui_search_bench
dir=$BENCH_DIR/search-200
if [ ! -f "$dir/disc200.cdc" ]; then
  # The data of search_bench.sh: 2,500 folders + 22,500 files per catalogue.
  "$gen" catalogs "$dir" --count 200 --folders 2500 --files 22500 --depth 8 --name-len 14
fi
runs=${RUNS:-7}

run_case() { # LABEL TEXT FLAGS
  local label=$1 needle=$2 flags=$3
  local ours=() ref=() out
  "$gui" "$needle" "$dir"/*.cdc $flags > /dev/null 2>&1 # warm-up
  for ((i = 0; i < runs; i++)); do
    out=$("$gui" "$needle" "$dir"/*.cdc $flags 2>/dev/null)
    ours+=("${out%% *}")
    ref+=("$(time_once "$ocat search $flags '$needle' $dir/*.cdc > $BENCH_DIR/search.out")")
  done
  local a b
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${ref[@]}" | median)
  awk -v l="$label" -v a="$a" -v b="$b" -v r="${out#* }" 'BEGIN {
    printf "%-34s %8s rows  GUI %9.1f ms   ocat search %9.1f ms   ratio %.2f (limit 1.50)\n", l, r, a, b/1e6, a/(b/1e6) }'
}
run_case "case-sensitive 'dorix'" dorix --case-sensitive
run_case "case-blind 'velka'" velka ""
run_case "case-blind 'a' (many rows)" a ""
