#!/usr/bin/env bash
# Sets up the machine, builds the application and runs it on its local default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target corvex
exec ./build/dev/app/corvex "$@"
