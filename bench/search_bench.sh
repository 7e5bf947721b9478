#!/usr/bin/env bash
# Searching 200 catalogues holding 5,000,000 names in all, against grep over
# the very same files (case-sensitive: grep -a -c -F; case-blind: grep -a -c
# -i -F). Both tools write to files: GNU grep stops at the first match when
# its output is /dev/null. Each run writes a new file: the last run's is
# removed first, untimed, as the file system may still be writing it out
# (truncating it in the timed command waited for that). One pair is also
# timed the other way, each run overwriting the last. (The listing against
# cp is in list_bench.sh.)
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

# The search on every processor (the default) and on one thread, each against
# grep, timed in turn in one loop so machine noise hits all three alike.
run_pair() { # LABEL NEEDLE OCAT-FLAGS GREP-FLAGS [overwrite]
  local label=$1 needle=$2 oflags=$3 gflags=$4 keep=${5:-}
  local hits
  hits=$("$ocat" search $oflags "$needle" "$dir"/*.cdc | wc -l)
  local how=""
  [ -z "$keep" ] || how=" (each run overwriting the file the last one wrote)"
  echo "$label: '$needle' gives $hits rows$how"
  local par="$ocat search $oflags '$needle' $dir/*.cdc > $BENCH_DIR/search.out"
  local one="$ocat search --threads 1 $oflags '$needle' $dir/*.cdc > $BENCH_DIR/search1.out"
  local ref="grep -a -c $gflags -F '$needle' $dir/*.cdc > $BENCH_DIR/grep.out"
  fresh() { [ -n "$keep" ] || rm -f "$BENCH_DIR/search.out" "$BENCH_DIR/search1.out" "$BENCH_DIR/grep.out"; }
  local a=() b=() c=()
  fresh; time_once "$par" >/dev/null
  fresh; time_once "$one" >/dev/null
  fresh; time_once "$ref" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    fresh; a+=("$(time_once "$par")")
    fresh; b+=("$(time_once "$one")")
    fresh; c+=("$(time_once "$ref")")
  done
  local ma mb mc
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  mc=$(printf '%s\n' "${c[@]}" | median)
  awk -v a="$ma" -v b="$mb" -v c="$mc" 'BEGIN {
    printf "  parallel %8.1f ms   --threads 1 %8.1f ms   grep %8.1f ms   ratios %.2f / %.2f\n",
      a/1e6, b/1e6, c/1e6, a/c, b/c }'
}
echo "search with $(nproc) processors: the default (one thread each, at most 8) and --threads 1"
run_pair "search case-sensitive vs grep -F" "dorix" "--case-sensitive" ""
run_pair "search case-sensitive vs grep -F" "dorix" "--case-sensitive" "" overwrite
run_pair "search case-sensitive vs grep -F" "Renka" "--case-sensitive" ""
run_pair "search case-blind vs grep -i -F" "dorix" "" "-i"
run_pair "search case-blind vs grep -i -F" "velka" "" "-i"
# Once the first run has built the name indexes (after printing its rows),
# every search asks each catalogue's index first; a text as common as these
# is then left to the scan. Without the indexes, for the scan alone:
run_pair "search case-sensitive, --no-index" "dorix" "--no-index --case-sensitive" ""
run_pair "search case-blind, --no-index" "dorix" "--no-index" "-i"

# Memory stays bounded when most names match: workers wait rather than
# buffer catalogues ahead of the one being written.
echo "peak memory, 'a' (most names): parallel $(peak_kib "$ocat search a $dir/*.cdc > $BENCH_DIR/search.out") KiB," \
  "--threads 1 $(peak_kib "$ocat search --threads 1 a $dir/*.cdc > $BENCH_DIR/search.out") KiB"

