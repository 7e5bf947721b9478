#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (ctest).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/install-deps.sh
check_build_folder
preset=dev
if [ "${CI:-}" = "true" ]; then preset=ci; fi
cmake --preset "$preset" >/dev/null
# Ninja prints one line per step ("[12/240] Building ..."): that is the progress.
cmake --build --preset "$preset"
ctest --preset "$preset"
