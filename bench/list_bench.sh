#!/usr/bin/env bash
# Listing a 1,000,000-record catalogue (`ocat list`, standard output to a
# file) against cp of the listing it produced: wall and CPU medians, ratios,
# peak memory.
#
# Both read a warm source (an untimed warm-up run of each) and write a new
# file beside the data, which is removed between runs, untimed. Overwriting
# the previous run's file instead measures the disk more than the programs:
# ext4 starts writing a file that was truncated and rewritten as soon as it is
# closed, and the next truncation waits for that write, so each command pays
# for however much of its previous run's output is still in flight, which
# depends on the disk and on how long the other command took. That form is
# printed too, for comparison with figures taken that way.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
# The generated catalogue is sorted bytewise (the generator keeps the C
# locale). Under a collation that orders names otherwise (en_US.UTF-8 folds
# case) ocat list finds the file out of order and loads it instead of reading
# it straight, which is another measurement.
export LC_ALL=C.UTF-8
gen=$BUILD/bench/ocat_bench_gen
ocat=$BUILD/src/cli/ocat

cdc=$BENCH_DIR/load-1m.cdc
[ -f "$cdc" ] || "$gen" catalog "$cdc" --folders 100000 --files 900000 --depth 10 --name-len 14
listing=$BENCH_DIR/list-1m.txt
out=$BENCH_DIR/list-1m.out
copy=$BENCH_DIR/list-1m.copy
"$ocat" list "$cdc" > "$listing"
echo "listing: $(wc -l < "$listing") lines, $(du -h "$listing" | cut -f1); written to $(df -T "$BENCH_DIR" | awk 'NR == 2 {print $2}')"

# Prints "wall user system" in milliseconds for one run of a command (bash -c).
timed() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$( { time bash -c "$1" >/dev/null 2>&1; } 2>&1) || { echo "command failed: $1" >&2; return 1; }
  awk '{printf "%.0f %.0f %.0f\n", $1 * 1000, $2 * 1000, $3 * 1000}' <<<"$t"
}

# pair LABEL KEEP: RUNS interleaved runs of each command; KEEP=1 leaves the
# previous run's output in place (overwritten), KEEP=0 removes it first.
pair() {
  local label=$1 keep=$2 i aw=() ac=() bw=() bc=() w u s
  rm -f "$out" "$copy"
  timed "$ocat list $cdc > $out" >/dev/null
  timed "cp $listing $copy" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    [ "$keep" = 1 ] || rm -f "$out" "$copy"
    read -r w u s < <(timed "$ocat list $cdc > $out")
    aw+=("$w") ac+=("$((u + s))")
    read -r w u s < <(timed "cp $listing $copy")
    bw+=("$w") bc+=("$((u + s))")
  done
  cmp -s "$out" "$listing" || { echo "the listing changed between runs" >&2; return 1; }
  local maw mac mbw mbc
  maw=$(printf '%s\n' "${aw[@]}" | median)
  mac=$(printf '%s\n' "${ac[@]}" | median)
  mbw=$(printf '%s\n' "${bw[@]}" | median)
  mbc=$(printf '%s\n' "${bc[@]}" | median)
  awk -v l="$label" -v aw="$maw" -v ac="$mac" -v bw="$mbw" -v bc="$mbc" 'BEGIN {
    printf "%-34s wall: ours %6.1f ms  cp %6.1f ms  ratio %.2f   cpu: ours %6.1f ms  cp %6.1f ms  ratio %.2f\n",
      l, aw, bw, aw / bw, ac, bc, ac / (bc > 0 ? bc : 1) }'
}

# The listing runs on every processor and cp on one, so other work on the
# machine slows the listing more: the load goes with the figures.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
echo "$RUNS runs each, medians (goal: wall ratio at most 2)"
pair "list 1M records vs cp, new file" 0
pair "same, overwriting the last output" 1
rm -f "$out" "$copy"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "peak memory: ocat list $(peak_kib "$ocat list $cdc > $out") KiB, cp $(peak_kib "cp $listing $copy") KiB"
rm -f "$out" "$copy"
