#!/usr/bin/env bash
# Writes app/corvex.text-order: the functions of `corvex` that run from its
# start through the automatic login to the first logged-in screen and the
# seconds after it, in the order they first run. A Release link lays them out
# at the head of the program's code (cmake/TextOrder.cmake), so the pages that
# stretch touches hold little else.
#
# It records the Release program itself (tools/text-order/record-calls.c,
# preloaded) while the logged-in window bench runs it (a local ship and Xvfb,
# as the bench needs them), and names each recorded entry from the program's
# symbols. Run it again after changes that move much code; a stale list only
# orders less well (names the program no longer has are ignored).
# Usage: scripts/text-order.sh [Release build folder] (default build/rel).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build/rel}")
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEX_BUILD_TESTS=OFF
fi
cmake --build "$build" --target corvex corvex_bench

work=$build/text-order
rm -rf "$work"
mkdir -p "$work/calls"
gcc -O2 -Wall -Wextra -shared -fPIC -o "$work/record-calls.so" tools/text-order/record-calls.c -ldl
app=$(realpath "$build/app/corvex")
readelf -sW "$app" | awk '$4 == "FUNC" && $7 != "UND" { print $2 }' >"$work/entries"

LD_PRELOAD=$work/record-calls.so CORVEX_CALL_PROGRAM=$app CORVEX_CALL_ENTRIES=$work/entries \
  CORVEX_CALL_LOG=$work/calls "$build/bench/corvex_bench" \
  --benchmark_filter='^BM_CorvexWindowLoggedIn/'

python3 - "$app" "$work/calls" "$root/app/corvex.text-order" <<'PY'
import os, re, subprocess, sys

app, calls, out = sys.argv[1:]
# The functions' names by entry; aliases (a constructor's two names) share one.
names = {}
symbols = subprocess.run(["readelf", "-sW", app], capture_output=True, text=True, check=True)
for line in symbols.stdout.splitlines():
    f = line.split()
    if len(f) >= 8 and f[3] == "FUNC" and f[6] != "UND":
        names.setdefault(int(f[1], 16), []).append(f[7].split("@")[0])

# The runs merged: a function's place is the mean of its ranks in the runs
# that met it, so the list follows the start as the runs went through it.
ranks = {}
runs = 0
for file in sorted(os.listdir(calls)):
    with open(os.path.join(calls, file)) as f:
        record = [int(l, 16) for l in f.read().split()]
    if not record:
        continue
    runs += 1
    for rank, address in enumerate(record):
        for name in names.get(address, []):
            ranks.setdefault(name, []).append(rank)
            # A this-adjusting thunk lives in its target's section: name the
            # target too, for the thunk reached without the target's own entry.
            thunk = re.match(r"_ZT[hv](?:n?\d+_)+(.+)$", name)
            if thunk:
                ranks.setdefault("_Z" + thunk.group(1), []).append(rank)
if runs == 0:
    sys.exit("no run of the program was recorded")

order = sorted(ranks, key=lambda n: (sum(ranks[n]) / len(ranks[n]), n))
with open(out, "w") as f:
    f.write("".join(n + "\n" for n in order))
print(f"{len(order)} functions from {runs} runs in {out}")
PY
