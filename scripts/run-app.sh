#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/install-deps.sh
check_build_folder
cmake --preset dev >/dev/null
cmake --build --preset dev --target orvane-catalog ocat
exec ./build/dev/src/orvane-catalog "$@"
