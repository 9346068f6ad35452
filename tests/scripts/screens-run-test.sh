#!/usr/bin/env bash
# The run command without a display: the application passes its screens from
# launch to a login and a logout on a local ship and writes each to a PNG.
# Usage: screens-run-test.sh CORVEX REST_PEER
set -euo pipefail
CORVEX="$1"
export CORVEX_SHIP_REST_PEER="$2"
cd "$(dirname "$0")/../.."
SHIP="$(bash tools/ship/ship-up.sh)"
trap 'bash tools/ship/ship-down.sh "$SHIP"' EXIT
read -r LOGIN PASSWORD _ <"$SHIP/passengers"
export CORVEX_ENV_FILE="$SHIP/corvex.env" CORVEX_HOME="$SHIP/home" CORVEX_WIFI_NAME=CorvexShip
unset DISPLAY WAYLAND_DISPLAY
# Under the leak checker: the font and GLib libraries keep process-long
# allocations, as the test binary's own suppressions say.
printf 'leak:%s\n' libfontconfig.so libglib-2.0.so libgobject-2.0.so libgio-2.0.so >"$SHIP/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$SHIP/lsan.supp"
OUT="$SHIP/screens"
"$CORVEX" --screens "$OUT" --login "$LOGIN" --password-stdin <<<"$PASSWORD" >"$SHIP/run.txt"
grep -q "logged in as $LOGIN" "$SHIP/run.txt" || { cat "$SHIP/run.txt"; exit 1; }
for shot in first-screen login login-waiting main main-me logged-out; do
  file=$(ls "$OUT"/*-"$shot".png 2>/dev/null | head -1)
  [[ -s "$file" ]] || { echo "no PNG of $shot"; ls "$OUT"; exit 1; }
  [[ "$(head -c 4 "$file" | tail -c 3)" == "PNG" ]] || { echo "$file is no PNG"; exit 1; }
done
