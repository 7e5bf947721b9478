#!/usr/bin/env bash
# Reading a warm folder tree of 200,000 files in 20,000 folders: `ocat scan`
# (catalogue file written) against `find DIR -printf '%s %T@ %p\n'`, both
# single-threaded, interleaved; then system calls per entry from strace -c.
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

compare "ocat scan (200k files) vs find -printf" "$RUNS" \
  "$ocat scan $tree -o $out 2>/dev/null" \
  "find $tree -printf '%s %T@ %p\n' > /dev/null"

if command -v strace > /dev/null; then
  calls=$(strace -c -f -o /dev/stdout "$ocat" scan "$tree" -o "$out" 2>/dev/null |
          awk '$NF == "total" {print $(NF-2)}')
  # Calls made by any run of ocat whatever the tree (start-up, writing the file).
  base=$(strace -c -f -o /dev/stdout "$ocat" scan "$BENCH_DIR/empty" -o "$BENCH_DIR/empty.cdc" 2>/dev/null |
         awk '$NF == "total" {print $(NF-2)}' || true)
  awk -v c="$calls" -v b="${base:-0}" -v e="$entries" 'BEGIN {
    printf "system calls: %d in all (%d with an empty tree): %.3f per entry, %.3f per entry in all\n",
           c, b, (c - b) / e, c / e }'
else
  echo "strace not installed: system calls not counted"
fi
