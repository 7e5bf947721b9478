#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands there.
# usage: install_test.sh BUILD_DIR VERSION HELP_DIR_FROM_BIN
set -uo pipefail
build=$1 version=$2 help_from_bin=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

for f in bin/orvane-catalog bin/ocat \
         share/applications/orvane-catalog.desktop \
         share/mime/packages/orvane-catalog.xml \
         share/man/man1/ocat.1.gz share/man/man1/orvane-catalog.1.gz \
         share/doc/orvane-catalog/copyright \
         share/icons/hicolor/scalable/apps/orvane-catalog.svg; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
for size in 16 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/orvane-catalog.png"
  file -b "$png" | grep -q "PNG image data, $size x $size" || fail "icon $png is not a ${size}x${size} PNG"
done

# The help page where the program looks for it, relative to its own folder.
[ -f "$prefix/bin/$help_from_bin/help.htm" ] || fail "help page not at bin/$help_from_bin/help.htm"

desktop="$prefix/share/applications/orvane-catalog.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Icon=orvane-catalog' "$desktop" || fail "desktop entry names another icon"

mime="$prefix/share/mime/packages/orvane-catalog.xml"
xmllint --noout "$mime" || fail "xmllint on the MIME package"
# The database built from the package must map both extensions, and the
# desktop entry must claim exactly the types the package defines.
update-mime-database "$prefix/share/mime" || fail "update-mime-database"
grep -q ':application/x-orvane-catalog:\*\.cdc' "$prefix/share/mime/globs2" || fail "*.cdc not mapped"
grep -q ':application/x-orvane-session:\*\.ocs' "$prefix/share/mime/globs2" || fail "*.ocs not mapped"
defined=$(grep -o 'mime-type type="[^"]*"' "$mime" | cut -d'"' -f2 | sort | tr '\n' ';')
claimed=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | grep . | sort | tr '\n' ';')
[ "$defined" = "$claimed" ] || fail "desktop MimeType ($claimed) differs from the MIME package ($defined)"

# Man pages render without warnings, and ocat's names every command and option
# its --help texts name (a new option must not be missing from the page).
ocat="$prefix/bin/ocat"
for page in ocat orvane-catalog; do
  warnings=$(MANWIDTH=200 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done
manual=$(MANWIDTH=200 man -l "$prefix/share/man/man1/ocat.1.gz" 2>/dev/null)
commands=$("$ocat" --help | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')
[ -n "$commands" ] || fail "ocat --help lists no commands"
for c in $commands; do
  grep -q "^ *ocat $c" <<<"$manual" || fail "man ocat lacks the command '$c'"
  for opt in $("$ocat" "$c" --help | grep -o -- '\(^\| \)-\{1,2\}[a-z][a-z-]*' | sort -u); do
    grep -q -- "$opt" <<<"$manual" || fail "man ocat lacks '$opt' of '$c'"
  done
done

[ "$("$ocat" --version)" = "ocat $version" ] || fail "ocat --version: $("$ocat" --version)"
[ "$(env -u DISPLAY "$prefix/bin/orvane-catalog" --version)" = "orvane-catalog $version" ] ||
  fail "orvane-catalog --version"

[ $failures -eq 0 ] && echo "install layout OK"
exit $((failures > 0))
