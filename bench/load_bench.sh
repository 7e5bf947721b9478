#!/usr/bin/env bash
# Loading a 1,000,000-record catalogue (100,000 folders, 900,000 files):
# time against cat, peak memory against 1.5 x file size + 30 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
cdc=$BENCH_DIR/load-1m.cdc
[ -f "$cdc" ] || "$BUILD/bench/ocat_bench_gen" catalog "$cdc" --folders 100000 --files 900000 --depth 10 --name-len 14
ocat=$BUILD/src/cli/ocat
"$ocat" info "$cdc"
size=$(stat -c %s "$cdc")
compare "ocat info (1M records) vs cat" 15 "$ocat info $cdc > /dev/null" "cat $cdc > /dev/null"
peak=$(peak_kib "$ocat info $cdc")
limit=$(( size * 3 / 2 / 1024 + 30 * 1024 ))
echo "peak memory: $peak KiB; limit 1.5 x $((size / 1024)) KiB + 30 MiB = $limit KiB; ratio $(awk -v p="$peak" -v l="$limit" 'BEGIN{printf "%.2f", p/l}')"
