#!/usr/bin/env bash
# The export window's preview of a 1,000,000-record catalogue (press of
# "Preview >>" until the listing is complete and painted, timed in the
# program) against `ocat list` of the same file to /dev/null (whole process).
# The goal is at most 2 x.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cdc=$BENCH_DIR/load-1m.cdc
[ -f "$cdc" ] || "$BUILD/bench/ocat_bench_gen" catalog "$cdc" --folders 100000 --files 900000 --depth 10 --name-len 14
ocat=$BUILD/src/cli/ocat
gui=$BUILD/bench/ocat_export_preview_bench
first=()
again=()
firstcpu=()
againcpu=()
ref=()
refcpu=()
"$gui" "$cdc" >/dev/null 2>&1
for ((i = 0; i < RUNS; i++)); do
  read -r f u fc uc < <("$gui" "$cdc" 2>/dev/null)
  first+=("$f")
  again+=("$u")
  firstcpu+=("$fc")
  againcpu+=("$uc")
  ref+=("$(time_once "$ocat list $cdc > /dev/null")")
  refcpu+=("$(/usr/bin/time -f '%U %S' "$ocat" list "$cdc" 2>&1 >/dev/null | awk '{print ($1 + $2) * 1000}')")
done
"$gui" "$cdc" 2>&1 >/dev/null | grep -v -e '^QStandardPaths' -e 'propagateSizeHints'
fmed() { sort -n | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
a=$(printf '%s\n' "${first[@]}" | fmed)
u=$(printf '%s\n' "${again[@]}" | fmed)
b=$(printf '%s\n' "${ref[@]}" | median)
fc=$(printf '%s\n' "${firstcpu[@]}" | fmed)
uc=$(printf '%s\n' "${againcpu[@]}" | fmed)
bc=$(printf '%s\n' "${refcpu[@]}" | fmed)
# First: "Preview >>" pressed in a new window; again: Update with the preview shown.
# CPU times are steadier than wall times on a busy machine (ocat list's CPU
# time comes from GNU time in 10 ms steps).
awk -v a="$a" -v b="$b" 'BEGIN { printf "%-44s ours %9.1f ms   reference %9.1f ms   ratio %.2f\n", "export preview 1M (Preview >>) vs ocat list", a, b/1e6, a/(b/1e6) }'
awk -v a="$u" -v b="$b" 'BEGIN { printf "%-44s ours %9.1f ms   reference %9.1f ms   ratio %.2f\n", "export preview 1M (Update) vs ocat list", a, b/1e6, a/(b/1e6) }'
awk -v a="$fc" -v b="$bc" 'BEGIN { printf "%-44s ours %9.1f ms   reference %9.1f ms   ratio %.2f\n", "  CPU time (Preview >>)", a, b, a/b }'
awk -v a="$uc" -v b="$bc" 'BEGIN { printf "%-44s ours %9.1f ms   reference %9.1f ms   ratio %.2f\n", "  CPU time (Update)", a, b, a/b }'
