#!/usr/bin/env bash
# ocat's start-up, the floor under every other ratio: `ocat --version` and
# `ocat info` of a one-file catalogue against `cp` of an empty file. One start
# is about a millisecond, below what a single timing resolves, so each timed
# run starts the program STARTS times (default 200) from one shell loop, the
# same loop for both. Wall and CPU medians per start, and their ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
ocat=$BUILD/src/cli/ocat
STARTS=${STARTS:-200}

dir=$BENCH_DIR/start
mkdir -p "$dir/tree"
: >"$dir/empty"
echo hello >"$dir/tree/file.txt"
"$ocat" scan "$dir/tree" -o "$dir/one.cdc" 2>/dev/null

# Prints "wall cpu" in microseconds per start for STARTS starts of a command.
timed() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$( { time bash -c "for ((i = 0; i < $STARTS; i++)); do $1 >/dev/null || exit 1; done"; } 2>&1) ||
    { echo "command failed: $1" >&2; return 1; }
  awk -v n="$STARTS" '{printf "%.0f %.0f\n", $1 * 1e6 / n, ($2 + $3) * 1e6 / n}' <<<"$t"
}

pair() { # LABEL OURS REFERENCE
  local label=$1 i aw=() ac=() bw=() bc=() w c
  timed "$2" >/dev/null
  timed "$3" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    read -r w c < <(timed "$2")
    aw+=("$w") ac+=("$c")
    read -r w c < <(timed "$3")
    bw+=("$w") bc+=("$c")
  done
  local maw mac mbw mbc
  maw=$(printf '%s\n' "${aw[@]}" | median)
  mac=$(printf '%s\n' "${ac[@]}" | median)
  mbw=$(printf '%s\n' "${bw[@]}" | median)
  mbc=$(printf '%s\n' "${bc[@]}" | median)
  awk -v l="$label" -v aw="$maw" -v ac="$mac" -v bw="$mbw" -v bc="$mbc" 'BEGIN {
    printf "%-24s wall: ours %5.0f us  cp %5.0f us  ratio %.2f   cpu: ours %5.0f us  cp %5.0f us  ratio %.2f\n",
      l, aw, bw, aw / bw, ac, bc, ac / bc }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
echo "$RUNS runs of $STARTS starts each, medians per start"
echo "shared libraries at start: $(ldd "$ocat" | grep -c '=>')"
pair "ocat --version" "$ocat --version" "cp $dir/empty $dir/copy"
pair "ocat info (one file)" "$ocat info $dir/one.cdc" "cp $dir/empty $dir/copy"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
