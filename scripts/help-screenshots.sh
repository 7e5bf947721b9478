#!/usr/bin/env bash
# Remakes the help page's screenshots (help/images/*.png): runs the program
# on two sample catalogues under a virtual X server with a window manager, so
# windows have their frames, and grabs each window the help page shows.
#   bash scripts/install-deps.sh --screenshots   # once
#   bash scripts/help-screenshots.sh [BUILD_DIR]  # default build/dev
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
app=$build/src/orvane-catalog
ocat=$build/src/cli/ocat
out=help/images
for tool in Xvfb openbox xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/install-deps.sh --screenshots" >&2; exit 1; }
done
[ -x "$app" ] || { echo "build the program first ($app)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# Two small discs with names of several kinds.
make_disc() { # DIR FILES...
  local dir=$1; shift
  for f in "$@"; do mkdir -p "$dir/$(dirname "$f")"; head -c $((RANDOM * 37)) /dev/zero >"$dir/$f"; done
}
make_disc "$work/PHOTOS2019" "Holiday/Beach/IMG_0412.jpg" "Holiday/Beach/IMG_0413.jpg" \
  "Holiday/Beach/IMG_0420.jpg" "Holiday/Mountains/IMG_0501.jpg" "Holiday/Mountains/panorama.tif" \
  "Family/Birthday/cake.jpg" "Family/Birthday/candles.mov" "Family/Christmas/tree.jpg" \
  "Family/Christmas/東京の夜.jpg" "index.html" "readme.txt"
make_disc "$work/MUSIC_BACKUP" "Jazz/Blue Train/01 Blue Train.flac" "Jazz/Blue Train/02 Moment's Notice.flac" \
  "Classical/Goldberg Variations/Aria.flac" "Classical/Goldberg Variations/Variatio 1.flac" \
  "Playlists/holiday.m3u" "cover.png"
"$ocat" scan "$work/PHOTOS2019" -o "$work/photos2019.cdc" -d "Photos 2019 (holiday and family)" --root /media/alice/PHOTOS2019 2>/dev/null
"$ocat" scan "$work/MUSIC_BACKUP" -o "$work/music-backup.cdc" -d "Music backup, disc 1" --root /media/alice/MUSIC_BACKUP 2>/dev/null

export DISPLAY=:73 XDG_CONFIG_HOME=$work/config LC_ALL=C.UTF-8
Xvfb "$DISPLAY" -screen 0 1100x760x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
sleep 1
openbox >/dev/null 2>&1 & pids+=($!)
sleep 1
"$app" "$work/photos2019.cdc" "$work/music-backup.cdc" >/dev/null 2>&1 & pids+=($!)
sleep 3
main=$(xdotool search --sync --onlyvisible --name 'orvane Catalog' | head -n 1)
xdotool windowsize "$main" 900 620 windowmove "$main" 20 20
sleep 1

mkdir -p "$out"
grab() { # NAME: the active window
  sleep 1
  xwd -silent -id "$(xdotool getactivewindow)" | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1.png"
  echo "$out/$1.png"
}
keys() { xdotool key --clearmodifiers "$@"; sleep 1; }
# A window opened by a command: grabbed and closed, or reported when the
# command opened none (a window this version does not have yet).
grab_window() { # NAME KEYS...
  local name=$1; shift
  xdotool windowactivate --sync "$main"
  keys "$@"
  if [ "$(xdotool getactivewindow)" = "$main" ]; then
    echo "no window for $name: $out/$name.png not made" >&2
    rm -f "$out/$name.png"
    return
  fi
  grab "$name"
  keys Escape
}

xdotool windowactivate --sync "$main"
grab main-window
# (No wizard picture: its drive list would show this machine's own mounts.)
grab_window export alt+f x
grab_window print alt+f p
grab_window about alt+h a
xdotool windowactivate --sync "$main"
keys alt+a s
xdotool type --delay 50 "holiday"
sleep 1
# The Search button, right of the options (the window is 900 x 620).
xdotool mousemove --window "$main" 851 110 click 1
sleep 3
xdotool windowactivate --sync "$main"
grab search
