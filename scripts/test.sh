#!/usr/bin/env bash
# Sets up the machine, builds with the ci preset (sanitizers, -Werror) and runs
# every test, then the threaded suites under ThreadSanitizer (scripts/tsan.sh),
# then runs each fuzzer for a bounded time (scripts/fuzz.sh).
# Tests start the peers they need themselves. With CORVEX_CI_TIDY=1 (set by
# .ci/run) each build folder goes once its stage has passed, so a machine with
# little free disk holds one build at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
# The compiler cache serves any clone of the tree: paths under the clone are
# hashed relative to it and the build folder's own path is left out, so a
# fresh clone of a commit already built elsewhere builds from the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-30G}
tidy() {
  if [[ "${CORVEX_CI_TIDY:-0}" == 1 ]]; then
    rm -rf "build/$1"
  fi
}
# Each stage's wall time, the processor time its programs used (user and system, of
# every program this script waited for) and the machine's load as it ends, for
# reading a slow run.
ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{print int(($16 + $17) / t)}' "/proc/$$/stat"; }
stage_start=$SECONDS
stage_cpu=$(cpu_seconds)
stage() {
  local cpu
  cpu=$(cpu_seconds)
  echo "test.sh: $1 took $((SECONDS - stage_start)) s, processor $((cpu - stage_cpu)) s; load $(cut -d' ' -f1-3 /proc/loadavg)"
  stage_start=$SECONDS
  stage_cpu=$cpu
}
df -h . | tail -n 1 | awk '{print "disk: " $4 " free of " $2}'
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
stage "set-up and checks"
cmake --preset ci
cmake --build --preset ci
stage "ci build"
# As many tests at once as the machine has processors (the preset says 8).
# The preset turns off AddressSanitizer's tracking of dynamic thread-local
# blocks (intercept_tls_get_addr=0): with this glibc, the leak check at a
# program's exit read a garbage block of a GTK or browser-engine thread and
# crashed ("Tracer caught signal 11"), failing a test that had passed.
ctest --preset ci -j "$(nproc)" "$@"
stage "ci tests"
tidy ci
bash scripts/tsan.sh
stage "thread-sanitizer build and suites"
tidy tsan
bash scripts/fuzz.sh
stage "fuzz build and targets"
echo "test.sh: all stages took $SECONDS s, processor $(cpu_seconds) s"
