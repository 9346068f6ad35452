#!/usr/bin/env bash
# Stops a local ship started by ship-up.sh: each process by the pid it wrote,
# then removes the folder (unless --keep).
# Usage: ship-down.sh DIR [--keep]
set -uo pipefail
DIR="${1:?usage: ship-down.sh DIR [--keep]}"
[[ -f "$DIR/.corvex-ship" ]] || { echo "ship-down: $DIR is not a local ship" >&2; exit 1; }

# A process that has ended but is not yet reaped (its parent, the shell
# that started the ship, is gone) counts as ended.
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat="${stat##*) }"
  [[ "${stat:0:1}" != Z ]]
}
# A short sleep that starts no process.
exec {NAP}<> <(:)

if [[ -f "$DIR/pids" ]]; then
  mapfile -t PIDS <"$DIR/pids"
  for pid in "${PIDS[@]}"; do
    [[ "$pid" =~ ^[0-9]+$ ]] && kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${PIDS[@]}"; do
    [[ "$pid" =~ ^[0-9]+$ ]] || continue
    for ((i = 0; i < 100; i++)); do
      running "$pid" || break
      read -rt 0.02 -u "$NAP" || true
    done
    running "$pid" && kill -KILL "$pid" 2>/dev/null
  done
  : >"$DIR/pids"
fi
if [[ "${2:-}" != "--keep" ]]; then
  rm -rf "$DIR"
fi
exit 0
