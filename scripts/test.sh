#!/usr/bin/env bash
# Sets up the machine, builds with the ci preset (sanitizers, -Werror) and runs
# every test, then the threaded suites under ThreadSanitizer (scripts/tsan.sh),
# then runs each fuzzer for a bounded time (scripts/fuzz.sh).
# Tests start the peers they need themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
cmake --preset ci
cmake --build --preset ci
# As many tests at once as the machine has processors (the preset says 8).
ctest --preset ci -j "$(nproc)" "$@"
bash scripts/tsan.sh
bash scripts/fuzz.sh
