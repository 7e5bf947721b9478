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

# Wall times, and CPU times beside them (the machine may be busy with other
# work; CPU time is then the steadier figure). ocat's CPU time is user +
# system of the whole process, from GNU time.
run_case() { # LABEL TEXT FLAGS
  local label=$1 needle=$2 flags=$3
  local wall=() cpu=() ref=() refcpu=() rss=() out t0 t1
  "$gui" "$needle" "$dir"/*.cdc $flags > /dev/null 2>&1 # warm-up
  for ((i = 0; i < runs; i++)); do
    out=$("$gui" "$needle" "$dir"/*.cdc $flags 2>/dev/null)
    read -r w c rows kib <<< "$out"
    wall+=("$w"); cpu+=("$c"); rss+=("$kib")
    t0=$(now_ns)
    c=$( { /usr/bin/time -f '%U %S' "$ocat" search $flags "$needle" "$dir"/*.cdc > "$BENCH_DIR/search.out"; } 2>&1 | tail -n 1)
    t1=$(now_ns)
    ref+=("$(( (t1 - t0) / 1000000 ))")
    refcpu+=("$(awk -v u="${c% *}" -v s="${c#* }" 'BEGIN { print (u + s) * 1000 }')")
  done
  local a b ac bc m
  a=$(printf '%s\n' "${wall[@]}" | median); b=$(printf '%s\n' "${ref[@]}" | median)
  m=$(printf '%s\n' "${rss[@]}" | median)
  ac=$(printf '%s\n' "${cpu[@]}" | median); bc=$(printf '%s\n' "${refcpu[@]}" | median)
  awk -v l="$label" -v r="$rows" -v a="$a" -v b="$b" -v ac="$ac" -v bc="$bc" -v m="$m" 'BEGIN {
    printf "%-28s %8s rows  wall: GUI %7.0f ms, ocat %7.0f ms, ratio %.2f   cpu: GUI %7.0f ms, ocat %7.0f ms, ratio %.2f  (limit 1.50)   GUI peak RSS %.0f MiB\n",
      l, r, a, b, a / b, ac, bc, ac / bc, m / 1024 }'
}
run_case "case-sensitive 'dorix'" dorix --case-sensitive
run_case "case-blind 'velka'" velka ""
run_case "case-blind 'a' (many rows)" a ""
