#!/usr/bin/env bash
# The run command without a display: the application passes its screens from
# launch through a login, the first-login screens and the main tabs to a
# logout on a local ship, writes each to a PNG, and the checker looks at what
# each shows.
# Usage: screens-run-test.sh CORVEX REST_PEER SCREENS_CHECK
set -euo pipefail
CORVEX="$1"
export CORVEX_SHIP_REST_PEER="$2"
CHECK="$3"
cd "$(dirname "$0")/../.."
SHIP="$(CORVEX_SHIP_DEMO_GROUPS=1 bash tools/ship/ship-up.sh)"
trap 'bash tools/ship/ship-down.sh "$SHIP"' EXIT
read -r LOGIN PASSWORD _ <"$SHIP/passengers"
# A chat with a photo, a voice message and group notices waits for the passenger.
bash tools/ship/ship-chat-seed.sh "$SHIP" 10000002 "$LOGIN" 10000003 >/dev/null
export CORVEX_ENV_FILE="$SHIP/corvex.env" CORVEX_HOME="$SHIP/home" CORVEX_WIFI_NAME=CorvexShip
unset DISPLAY WAYLAND_DISPLAY
# Under the leak checker: the font and GLib libraries keep process-long
# allocations, as the test binary's own suppressions say.
printf 'leak:%s\n' libfontconfig.so libglib-2.0.so libgobject-2.0.so libgio-2.0.so >"$SHIP/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$SHIP/lsan.supp"
OUT="$SHIP/screens"
"$CORVEX" --screens "$OUT" --login "$LOGIN" --password-stdin <<<"$PASSWORD" >"$SHIP/run.txt" ||
  { cat "$SHIP/run.txt"; exit 1; }
grep -q "logged in as $LOGIN" "$SHIP/run.txt" || { cat "$SHIP/run.txt"; exit 1; }
"$CHECK" "$OUT" "$LOGIN" <<<"$PASSWORD"
