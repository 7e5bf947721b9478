#!/usr/bin/env bash
# Reading disc images of 50,000 files without mounting them: `ocat scan IMAGE`
# (catalogue file written) against `bsdtar -tvf IMAGE` of the same image,
# interleaved. Images: ISO 9660 with Rock Ridge and Joliet (xorriso), and a
# UDF/ISO bridge (genisoimage -udf), whose UDF side is read and whose ISO
# side lends the times.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
tree=$BENCH_DIR/image-tree
# 500 folders of 100 small files (20 groups of 25), names of 20-odd characters.
if [ ! -d "$tree" ]; then
  for g in $(seq -w 1 20); do
    for s in $(seq -w 1 25); do
      d="$tree.tmp/group $g/section-$s"
      mkdir -p "$d"
      (cd "$d" && seq -f "document-record-%05g.txt" 1 100 | xargs truncate -s 700)
    done
  done
  mv "$tree.tmp" "$tree"
fi
iso=$BENCH_DIR/image-50k.iso
bridge=$BENCH_DIR/image-50k-udf.iso
[ -f "$iso" ] || xorriso -as mkisofs -quiet -R -J -V BENCH -o "$iso" "$tree"
[ -f "$bridge" ] || genisoimage -quiet -udf -R -J -V BENCH -o "$bridge" "$tree"
ocat=$BUILD/src/cli/ocat
out=$BENCH_DIR/image-50k.cdc
"$ocat" scan "$iso" -o "$out"
"$ocat" info "$out"
echo "bsdtar lists $(bsdtar -tf "$iso" | wc -l) entries"

compare "ocat scan ISO (50k files) vs bsdtar -tvf" "$RUNS" \
  "$ocat scan $iso -o $out 2>/dev/null" \
  "bsdtar -tvf $iso > /dev/null"
compare "ocat scan UDF bridge (50k) vs bsdtar -tvf" "$RUNS" \
  "$ocat scan $bridge -o $out 2>/dev/null" \
  "bsdtar -tvf $bridge > /dev/null"
