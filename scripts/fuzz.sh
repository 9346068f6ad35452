#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each over its seed corpus for a bounded
# time, as many at a time as the machine has processors. Any crash, leak,
# time-out or sanitizer report fails.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGETS_AT_ONCE]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${CORVEX_FUZZ_SECONDS:-30}}
at_once=${2:-${CORVEX_FUZZ_JOBS:-$(nproc)}}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

runs=build/fuzz/runs
rm -rf "$runs"
mkdir -p "$runs"

run_one() {
  local name=$1 work="$runs/$1"
  mkdir -p "$work/found"
  # New inputs go to a scratch folder: the checked-in seeds stay as they are.
  if build/fuzz/tests/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" \
      "$work/found" "tests/fuzz/corpus/$name" >"$work/log" 2>&1; then
    echo "fuzz: $name ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" |
      grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "fuzz: $name FAILED; log and input in $work" >&2
    tail -n 40 "$work/log" >&2
    return 1
  fi
}

names=()
for source in tests/fuzz/*.cpp; do
  names+=("$(basename "$source" .cpp)")
done

failed=0
pids=()
for name in "${names[@]}"; do
  run_one "$name" &
  pids+=($!)
  if ((${#pids[@]} >= at_once)); then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
