#!/usr/bin/env bash
# Reading a warm folder tree of 200,000 files in 20,000 folders: `ocat scan`
# (catalogue file written) with its automatic choice of threads and with
# --threads 1, against `find DIR -printf '%s %T@ %p\n'`, the three interleaved
# in one loop: wall and CPU medians, into a new file and replacing the last
# one; then system calls per entry from strace -c.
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

# Prints "wall user system" in milliseconds for one run of a command (bash -c).
timed() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$( { time bash -c "$1" >/dev/null 2>&1; } 2>&1) || { echo "command failed: $1" >&2; return 1; }
  awk '{printf "%.0f %.0f %.0f\n", $1 * 1000, $2 * 1000, $3 * 1000}' <<<"$t"
}

# round KEEP: RUNS interleaved runs of the automatic form, --threads 1 and
# find; medians of wall and CPU, ratios to find. KEEP=0 removes the last
# run's catalogue first (untimed), as a scan into a new file; KEEP=1 has
# each run replace it, which also times freeing the old file's blocks and
# pages when the new one is renamed over it.
round() {
  local keep=$1 i w u s aw=() ac=() ow=() oc=() fw=() fc=()
  rm -f "$out"
  timed "$ocat scan $tree -o $out" >/dev/null
  timed "$ocat scan $tree -o $out --threads 1" >/dev/null
  timed "find $tree -printf '%s %T@ %p\n' > /dev/null" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    [ "$keep" = 1 ] || rm -f "$out"
    read -r w u s < <(timed "$ocat scan $tree -o $out")
    aw+=("$w") ac+=("$((u + s))")
    [ "$keep" = 1 ] || rm -f "$out"
    read -r w u s < <(timed "$ocat scan $tree -o $out --threads 1")
    ow+=("$w") oc+=("$((u + s))")
    read -r w u s < <(timed "find $tree -printf '%s %T@ %p\n' > /dev/null")
    fw+=("$w") fc+=("$((u + s))")
  done
  local maw mac mow moc mfw mfc
  maw=$(printf '%s\n' "${aw[@]}" | median); mac=$(printf '%s\n' "${ac[@]}" | median)
  mow=$(printf '%s\n' "${ow[@]}" | median); moc=$(printf '%s\n' "${oc[@]}" | median)
  mfw=$(printf '%s\n' "${fw[@]}" | median); mfc=$(printf '%s\n' "${fc[@]}" | median)
  awk -v k="$keep" -v aw="$maw" -v ac="$mac" -v ow="$mow" -v oc="$moc" -v fw="$mfw" -v fc="$mfc" \
      -v n="$RUNS" 'BEGIN {
    printf "ocat scan (200k files) %s, medians of %d interleaved runs:\n",
           k ? "replacing the last catalogue" : "into a new file", n
    printf "  automatic threads  wall %6.1f ms  ratio to find %.2f   cpu %6.1f ms\n", aw, aw / fw, ac
    printf "  --threads 1        wall %6.1f ms  ratio to find %.2f   cpu %6.1f ms\n", ow, ow / fw, oc
    printf "  find -printf       wall %6.1f ms                       cpu %6.1f ms\n", fw, fc }'
}

# The automatic form runs on every processor and find on one, so other work
# on the machine slows the scan more: the load goes with the figures.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
round 0
round 1
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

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
