#!/usr/bin/env bash
# Name indexes against the scanning search, side by side in one run:
# `ocat search` answering from fresh indexes against `ocat search --no-index`
# reading every catalogue, on the 200-catalogue / 5,000,000-name set and on
# a 200-catalogue / 50,000,000-name set; building every index (`ocat index`)
# against one scanning search; the indexes' size against the catalogues'.
#
# Texts: a selective one (few hits) at two strengths, a selective one of
# five bytes and one of four (the shortest the index may answer, and one it
# leaves to the scan), and a common one (hits in more than 10 % of the
# names). Every query's rows are checked to be the scan's, byte for byte,
# before it is timed.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
gen=$BUILD/bench/ocat_bench_gen
ocat=$BUILD/src/cli/ocat
SETS=${SETS:-"search-200 search-50m"}
# Where the indexes go (one folder per set): another build of a different
# index format can keep its own beside them.
INDEX_CACHE=${INDEX_CACHE:-$BENCH_DIR/index-cache}

make_set() { # NAME
  local dir=$BENCH_DIR/$1
  [ -f "$dir/disc200.cdc" ] && return
  case $1 in
    search-200) # 2,500 folders + 22,500 files per catalogue (as search_bench.sh).
      "$gen" catalogs "$dir" --count 200 --folders 2500 --files 22500 --depth 8 --name-len 14 ;;
    search-50m) # 25,000 folders + 225,000 files per catalogue: 1.8 GB, and the
      # indexes as much again.
      local free_kib
      free_kib=$(df -Pk "$BENCH_DIR" | awk 'NR == 2 {print $4}')
      if [ "$free_kib" -lt $((5 * 1024 * 1024)) ]; then
        echo "skipping $1: less than 5 GB free in $BENCH_DIR" >&2
        return 1
      fi
      "$gen" catalogs "$dir" --count 200 --folders 25000 --files 225000 --depth 8 --name-len 14 ;;
  esac
}

for set in $SETS; do
  make_set "$set" || continue
  dir=$BENCH_DIR/$set
  cache=$INDEX_CACHE-$set
  export XDG_CACHE_HOME=$cache
  files="$dir/*.cdc"
  runs=$RUNS
  [ "$set" = search-50m ] && runs=${RUNS_50M:-5}
  echo "== $set: $(ls $files | wc -l) catalogues, $(du -sh "$dir" | cut -f1)"

  # The old indexes are removed before each build, untimed: unlinking 64 MB
  # (620 MB for the larger set) of page cache is not building.
  compare_prepared "build every index vs one scan" "$runs" \
    "rm -rf $cache" \
    "$ocat index $files" \
    "$ocat search --no-index dorixvelka $files > $BENCH_DIR/scan.out"
  rm -rf "$cache"
  "$ocat" index $files
  awk -v i="$(du -sb "$cache" | cut -f1)" -v c="$(du -sbL "$dir" | cut -f1)" 'BEGIN {
    printf "%-40s indexes %.0f MB   catalogues %.0f MB   ratio %.3f\n", "index size", i/1e6, c/1e6, i/c }'

  common=7
  for text in ${TEXTS:-dorixvelka dorixvel 8ren9 9qu8} $common; do
    "$ocat" search "$text" $files > "$BENCH_DIR/index.out"
    "$ocat" search --no-index "$text" $files > "$BENCH_DIR/scan.out"
    cmp -s "$BENCH_DIR/index.out" "$BENCH_DIR/scan.out" ||
      { echo "rows differ for '$text'" >&2; exit 1; }
    echo "'$text' gives $(wc -l < "$BENCH_DIR/scan.out") rows"
    compare "search '$text' indexed vs scan" "$runs" \
      "$ocat search '$text' $files > $BENCH_DIR/index.out" \
      "$ocat search --no-index '$text' $files > $BENCH_DIR/scan.out"
  done
  # What any answer to the common text costs at least: writing as many bytes
  # as its rows (from /dev/zero, in 1 MiB writes, into a file written before,
  # as the searches' are), against the scan that produced them.
  rows=$(stat -c %s "$BENCH_DIR/scan.out")
  echo "'$common' rows: $((rows / 1000000)) MB"
  compare "writing as many bytes (dd) vs scan" "$runs" \
    "dd if=/dev/zero of=$BENCH_DIR/rows.out bs=1M count=$rows iflag=count_bytes status=none" \
    "$ocat search --no-index '$common' $files > $BENCH_DIR/scan.out"
done
