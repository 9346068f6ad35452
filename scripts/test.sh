#!/usr/bin/env bash
# Sets up the machine, builds with the ci preset (sanitizers, -Werror) and runs
# every test, then the threaded suites under ThreadSanitizer (scripts/tsan.sh),
# then runs each fuzzer for a bounded time (scripts/fuzz.sh).
# Tests start the peers they need themselves. With CORVEX_CI_TIDY=1 (set by
# .ci/run) each build folder goes once its stage has passed, so a machine with
# little free disk holds one build at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
tidy() {
  if [[ "${CORVEX_CI_TIDY:-0}" == 1 ]]; then
    rm -rf "build/$1"
  fi
}
df -h . | tail -n 1 | awk '{print "disk: " $4 " free of " $2}'
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
cmake --preset ci
cmake --build --preset ci
# As many tests at once as the machine has processors (the preset says 8).
ctest --preset ci -j "$(nproc)" "$@"
tidy ci
bash scripts/tsan.sh
tidy tsan
bash scripts/fuzz.sh
