#!/usr/bin/env bash
# Searching 200 catalogues holding 5,000,000 names in all, against grep over
# the very same files (case-sensitive: grep -a -c -F; case-blind: grep -a -c
# -i -F). Both tools write to files: GNU grep stops at the first match when
# its output is /dev/null. (The listing against cp is in list_bench.sh.)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
gen=$BUILD/bench/ocat_bench_gen
ocat=$BUILD/src/cli/ocat

dir=$BENCH_DIR/search-200
if [ ! -f "$dir/disc200.cdc" ]; then
  # 2,500 folders + 22,500 files per catalogue.
  "$gen" catalogs "$dir" --count 200 --folders 2500 --files 22500 --depth 8 --name-len 14
fi
files=$(ls "$dir"/*.cdc | wc -l)
names=$(for f in "$dir"/*.cdc; do "$ocat" info "$f" | awk '/^Records:/ {print $2}'; done | awk '{s += $1} END {print s}')
echo "$files catalogues, $names names, $(du -sh "$dir" | cut -f1)"

run_pair() { # LABEL NEEDLE OCAT-FLAGS GREP-FLAGS
  local label=$1 needle=$2 oflags=$3 gflags=$4
  local hits
  hits=$("$ocat" search $oflags "$needle" "$dir"/*.cdc | wc -l)
  echo "$label: '$needle' gives $hits rows"
  compare "$label" "$RUNS" \
    "$ocat search $oflags '$needle' $dir/*.cdc > $BENCH_DIR/search.out" \
    "grep -a -c $gflags -F '$needle' $dir/*.cdc > $BENCH_DIR/grep.out"
}
run_pair "search case-sensitive vs grep -F" "dorix" "--case-sensitive" ""
run_pair "search case-sensitive vs grep -F" "Renka" "--case-sensitive" ""
run_pair "search case-blind vs grep -i -F" "dorix" "" "-i"
run_pair "search case-blind vs grep -i -F" "velka" "" "-i"
