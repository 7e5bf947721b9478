#!/usr/bin/env bash
# The main window's item models on a 1,000,000-entry catalogue (100,000
# folders, 900,000 files, one folder of 100,000 files), offscreen, against a
# QStandardItemModel of the same tree built in the same process.
# Extra arguments go to the program: --folders N --files N --big N --depth N.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
QT_QPA_PLATFORM=offscreen "$BUILD/bench/models_bench" "$@"
