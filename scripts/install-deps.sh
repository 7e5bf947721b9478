#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the GUI need.
#   bash scripts/install-deps.sh          build, tests, running the program
#   bash scripts/install-deps.sh --bench  also what the benchmarks need
#   bash scripts/install-deps.sh --screenshots  also what help-screenshots.sh needs
# Safe to re-run: does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config file
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 qt6-qpa-plugins qt6-wayland libqt6svg6
  libgl-dev libgtest-dev libgmock-dev googletest
  libarchive-dev libcdio-dev libiso9660-dev libudfread-dev
  xorriso genisoimage libarchive-tools
  fonts-dejavu-core fonts-wqy-microhei adwaita-icon-theme
  desktop-file-utils libxml2-utils man-db poppler-utils
)
bench_packages=(libbenchmark-dev time xvfb xauth)
screenshot_packages=(xvfb xauth openbox xdotool x11-apps netpbm)

for arg in "$@"; do
  case "$arg" in
    --bench) packages+=("${bench_packages[@]}") ;;
    --screenshots) packages+=("${screenshot_packages[@]}") ;;
    *) echo "usage: bash scripts/install-deps.sh [--bench] [--screenshots]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

install_line="apt-get install -y --no-install-recommends ${missing[*]}"
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

# Without root rights and without a working sudo (Debian installed with a
# root password has none), say exactly what to run instead of failing inside
# apt-get.
explain_root_needed() {
  {
    echo
    echo "These packages are missing: ${missing[*]}"
    echo "Installing them needs root rights. Run the set-up once as root:"
    echo
    echo "    su -c 'bash $(printf %q "$self")${*:+ $*}'"
    echo
    echo "or install them yourself as root:"
    echo
    echo "    apt-get update && $install_line"
    echo
    echo "then run your command again as yourself (not as root: a build made"
    echo "by root leaves build/ owned by root)."
  } >&2
}

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    explain_root_needed "$@"
    exit 1
  fi
  SUDO=(sudo)
fi

# apt's output is long and of little interest when all goes well: it goes to
# a log, which is shown when something fails.
log="$(mktemp "${TMPDIR:-/tmp}/orvane-install-deps.XXXXXX.log")"
echo "Installing ${#missing[@]} packages: ${missing[*]}"
echo "(apt output in $log; this takes a few minutes on a new machine)"
if ! { "${SUDO[@]}" apt-get update -q &&
       DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -q --no-install-recommends \
         "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 25 "$log" >&2
  echo "install-deps: installing the packages failed (whole output in $log)" >&2
  if [ ${#SUDO[@]} -gt 0 ]; then explain_root_needed "$@"; fi
  exit 1
fi
echo "Packages installed."
