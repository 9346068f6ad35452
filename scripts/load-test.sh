#!/usr/bin/env bash
# Runs the window scenarios and the ship tests of the ci build while a busy
# loop keeps every processor busy (at normal priority), each test three times
# in a row: a test that waits on time instead of on what it looks for fails
# here. Prints the load and how long the run took.
# Usage: scripts/load-test.sh [CTEST_REGEX] [REPEATS]
set -euo pipefail
cd "$(dirname "$0")/.."
pattern=${1:-'^(WindowLogin|WindowHost|WindowInput|WebBridgeWindow|[A-Za-z]*Ship[A-Za-z]*)\.'}
repeats=${2:-3}

[[ -d build/ci ]] || { cmake --preset ci >/dev/null; }
cmake --build --preset ci

busy=()
for _ in $(seq "$(nproc)"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
stop_busy() { kill "${busy[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
sleep 5
echo "load-test: $(nproc) busy loops; load $(cut -d' ' -f1-3 /proc/loadavg)"

start=$(date +%s)
status=0
ctest --preset ci -j "$(nproc)" -R "$pattern" --repeat until-fail:"$repeats" || status=$?
echo "load-test: $(( $(date +%s) - start )) s; load $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
