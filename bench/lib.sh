#!/usr/bin/env bash
# Side-by-side timing helpers for the benchmark scripts.
#
#   compare LABEL RUNS "OUR COMMAND" "REFERENCE COMMAND"
# runs the two commands alternately RUNS times each (interleaved, so machine
# noise hits both alike), after one untimed warm-up of each, and prints the
# median wall time of each and the ratio ours/reference.
# Commands run in a subshell (eval); redirect their output inside the string.
#
#   compare_prepared LABEL RUNS "PREPARATION" "OUR COMMAND" "REFERENCE COMMAND"
# does the same, running PREPARATION (untimed) before each run of our
# command: what must be undone between runs (removing what the last run
# wrote) is then not counted as our command's work.

# Defaults every script shares; each can be overridden from the environment.
BUILD=${BUILD:-build/release}
BENCH_DIR=${BENCH_DIR:-/tmp/ocat-bench}
RUNS=${RUNS:-11}
mkdir -p "$BENCH_DIR"

# The shell's own clock: a `date` process on each side of every run cost
# ~1 ms apiece, added to both commands alike, which pulled short runs' ratios
# towards 1.
now_ns() { local t=${EPOCHREALTIME/[.,]/}; echo $(( 10#$t * 1000 )); }

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.0f\n", (a[NR/2]+a[NR/2+1])/2}'; }

# A subshell, not `bash -c`: starting a new bash cost ~2 ms a run here, more
# than some of the commands timed. A simple command replaces the subshell
# (exec) instead of being forked from it: the second fork cost ~0.4 ms a run
# on both sides. Lists and pipelines run as they are.
time_once() {
  local t0=${EPOCHREALTIME/[.,]/} t1 run=$1
  [[ $1 == *';'* || $1 == *'|'* || $1 == *'&&'* ]] || run="exec $1"
  ( eval "$run" ) || { echo "command failed: $1" >&2; return 1; }
  t1=${EPOCHREALTIME/[.,]/}
  echo $(( (10#$t1 - 10#$t0) * 1000 ))
}

compare() { compare_prepared "$1" "$2" "" "$3" "$4"; }

compare_prepared() {
  local label=$1 runs=$2 prep=$3 ours=$4 ref=$5
  local a=() b=()
  prepare() { [ -z "$prep" ] || bash -c "$prep" || { echo "command failed: $prep" >&2; return 1; }; }
  prepare
  time_once "$ours" >/dev/null
  time_once "$ref" >/dev/null
  for ((i = 0; i < runs; i++)); do
    prepare
    a+=("$(time_once "$ours")")
    b+=("$(time_once "$ref")")
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  awk -v l="$label" -v a="$ma" -v b="$mb" 'BEGIN {
    printf "%-40s ours %9.1f ms   reference %9.1f ms   ratio %.2f\n", l, a/1e6, b/1e6, a/b }'
}

# Peak resident memory (KiB) of a command, from GNU time.
peak_kib() {
  /usr/bin/time -f '%M' bash -c "$1" 2>&1 >/dev/null | tail -n 1
}
