#!/usr/bin/env bash
# Reading a warm folder tree of 200,000 files in 20,000 folders: `ocat scan`
# (catalogue file written) with its automatic choice of threads and with
# --threads 1, against `find DIR -printf '%s %T@ %p\n'`, the three interleaved
# in one loop; then system calls per entry from strace -c.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
tree=$BENCH_DIR/scan-tree
if [ ! -d "$tree" ]; then
  "$BUILD/bench/ocat_bench_gen" tree "$tree.tmp" --folders 20000 --files 200000 --depth 8 --name-len 12
  mv "$tree.tmp" "$tree"
fi
ocat=$BUILD/src/cli/ocat
out=$BENCH_DIR/scan-tree.cdc
"$ocat" scan "$tree" -o "$out"
"$ocat" info "$out"
mkdir -p "$BENCH_DIR/empty"
entries=$(find "$tree" -mindepth 1 | wc -l)
echo "entries below the root: $entries"

# The automatic form reads this tree on several threads only where its medium
# has no seeks; say how many it used.
if command -v strace > /dev/null; then
  clones=$(strace -f -e trace=clone,clone3 -o /dev/stdout "$ocat" scan "$tree" -o "$out" 2>/dev/null |
           grep -E 'clone3?\(' | grep -vc resumed || true)
  echo "processors: $(nproc); threads of the automatic form: $(( clones + 1 ))"
fi

# Interleaved: automatic, one thread, find; medians of each, ratios to find.
auto=() one=() ref=()
time_once "$ocat scan $tree -o $out 2>/dev/null" > /dev/null
time_once "$ocat scan $tree -o $out --threads 1 2>/dev/null" > /dev/null
time_once "find $tree -printf '%s %T@ %p\n' > /dev/null" > /dev/null
for ((i = 0; i < RUNS; i++)); do
  auto+=("$(time_once "$ocat scan $tree -o $out 2>/dev/null")")
  one+=("$(time_once "$ocat scan $tree -o $out --threads 1 2>/dev/null")")
  ref+=("$(time_once "find $tree -printf '%s %T@ %p\n' > /dev/null")")
done
ma=$(printf '%s\n' "${auto[@]}" | median)
mo=$(printf '%s\n' "${one[@]}" | median)
mr=$(printf '%s\n' "${ref[@]}" | median)
awk -v a="$ma" -v o="$mo" -v r="$mr" -v n="$RUNS" 'BEGIN {
  printf "ocat scan (200k files), medians of %d interleaved runs:\n", n
  printf "  automatic threads  %9.1f ms   ratio to find %.2f\n", a/1e6, a/r
  printf "  --threads 1        %9.1f ms   ratio to find %.2f\n", o/1e6, o/r
  printf "  find -printf       %9.1f ms\n", r/1e6 }'

if command -v strace > /dev/null; then
  calls=$(strace -c -f -o /dev/stdout "$ocat" scan "$tree" -o "$out" --threads 1 2>/dev/null |
          awk '$NF == "total" {print $(NF-2)}')
  # Calls made by any run of ocat whatever the tree (start-up, writing the file).
  base=$(strace -c -f -o /dev/stdout "$ocat" scan "$BENCH_DIR/empty" -o "$BENCH_DIR/empty.cdc" --threads 1 2>/dev/null |
         awk '$NF == "total" {print $(NF-2)}' || true)
  awk -v c="$calls" -v b="${base:-0}" -v e="$entries" 'BEGIN {
    printf "system calls on one thread: %d in all (%d with an empty tree): %.3f per entry, %.3f per entry in all\n",
           c, b, (c - b) / e, c / e }'
else
  echo "strace not installed: system calls not counted"
fi
