#!/usr/bin/env bash
# Stops a local ship started by ship-up.sh: each process by the pid it wrote,
# then removes the folder (unless --keep).
# Usage: ship-down.sh DIR [--keep]
set -uo pipefail
DIR="${1:?usage: ship-down.sh DIR [--keep]}"
[[ -f "$DIR/.corvex-ship" ]] || { echo "ship-down: $DIR is not a local ship" >&2; exit 1; }

if [[ -f "$DIR/pids" ]]; then
  mapfile -t PIDS <"$DIR/pids"
  for pid in "${PIDS[@]}"; do
    [[ "$pid" =~ ^[0-9]+$ ]] && kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${PIDS[@]}"; do
    [[ "$pid" =~ ^[0-9]+$ ]] || continue
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.02
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  done
  : >"$DIR/pids"
fi
if [[ "${2:-}" != "--keep" ]]; then
  rm -rf "$DIR"
fi
exit 0
