#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, tries the installed
# programs, and removes the package again, checking nothing is left behind.
# Needs root (dpkg); CI runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
check_build_folder
cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/package/orvane-catalog_*.deb
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/orvane-catalog_*.deb)
echo "== package $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

work=$(mktemp -d)
trap 'rm -rf "$work"; dpkg -r orvane-catalog >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb"
files=$(dpkg -L orvane-catalog | while read -r f; do [ -f "$f" ] && echo "$f"; done)

echo "== installed programs"
ocat --version
ocat --help >/dev/null
orvane-catalog --version
mkdir -p "$work/disc/docs" && echo hello >"$work/disc/docs/readme.txt"
ocat scan "$work/disc" -o "$work/disc.cdc" -d "CI disc"

echo "== image and archive libraries, loaded on first use"
# They are not linked (ocat starts without them), so dpkg-shlibdeps cannot
# see them: the package names them itself, and once installed they load.
names=build/package/generated/DiscLibraryNames.h
needed=$(objdump -p /usr/bin/ocat /usr/bin/orvane-catalog | awk '/NEEDED/ {print $2}')
depends=$(dpkg-deb -f "$deb" Depends)
for so in $(sed -n 's/^#define OCAT_LIB[A-Z0-9]*_SONAME "\(.*\)"$/\1/p' "$names"); do
  if grep -qxF "$so" <<<"$needed"; then echo "the programs link $so" >&2; exit 1; fi
done
for pkg in $(sed -n 's/^#define OCAT_LIB[A-Z0-9]*_PACKAGE "\(.*\)"$/\1/p' "$names"); do
  if ! grep -qE "(^|, )$pkg( |,|$)" <<<"$depends"; then echo "Depends lacks $pkg: $depends" >&2; exit 1; fi
done
bsdtar -a -cf "$work/disc/docs/pack.zip" -C "$work/disc/docs" readme.txt
xorriso -as mkisofs -quiet -R -J -o "$work/disc.iso" "$work/disc" 2>/dev/null
for source in "$work/disc" "$work/disc.iso"; do
  ocat scan --archives "$source" -o "$work/read.cdc" 2>"$work/scan.err" || { cat "$work/scan.err" >&2; exit 1; }
  cat "$work/scan.err"
  grep -q "read 3 folders and 2 files" "$work/scan.err"
done
# The GUI with a catalogue argument, offscreen: still running after a few
# seconds means it started, added and loaded the catalogue without failing.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 orvane-catalog "$work/disc.cdc" 2>"$work/gui.err" || status=$?
if [ "$status" -ne 124 ]; then
  echo "orvane-catalog stopped with status $status:" >&2; cat "$work/gui.err" >&2; exit 1
fi
if grep -q . "$work/gui.err"; then echo "orvane-catalog said:" >&2; cat "$work/gui.err" >&2; fi
# ocat finds its cover renderer beside itself once installed.
if [ -x /usr/bin/ocat-covers ]; then
  QT_QPA_PLATFORM=offscreen ocat covers "$work/disc.cdc" -o "$work/covers.pdf"
  head -c 5 "$work/covers.pdf" | grep -q '%PDF-'
fi
man -l /usr/share/man/man1/ocat.1.gz | head -n 5
man -l /usr/share/man/man1/orvane-catalog.1.gz >/dev/null

echo "== removing"
dpkg -r orvane-catalog
left=$(for f in $files; do [ -e "$f" ] && echo "$f"; done || true)
if [ -n "$left" ]; then echo "left behind after removal:" >&2; echo "$left" >&2; exit 1; fi
echo "package installs, runs and removes cleanly"
