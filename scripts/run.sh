#!/usr/bin/env bash
# Sets up the machine, builds the application and brings a local ship up
# (XMPP, SIP and REST peers on 127.0.0.1). With a display the application's
# window opens on the welcome or pre-login screen, and a person can log the
# demo passenger in by typing or pasting the password the run points to.
# Without one, the demo passenger's login, first-login screens, main tabs and
# logout are walked through headlessly and each screen is written to a PNG
# (with screens.json, the texts each shows) in the folder printed at the end.
# The ship is stopped at the end; pass --keep-ship to leave it up (its folder
# and tools/ship/ship-down.sh stop it later).
set -euo pipefail
cd "$(dirname "$0")/.."
KEEP=0
[[ "${1:-}" == "--keep-ship" ]] && KEEP=1

bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target corvex corvex_ship_rest_peer

echo "run: starting the local ship (prosody, kamailio, REST peer) ..."
SHIP="$(CORVEX_SHIP_DEMO_GROUPS=1 bash tools/ship/ship-up.sh)"
if [[ $KEEP -eq 0 ]]; then
  trap 'bash tools/ship/ship-down.sh "$SHIP"' EXIT
fi
echo "run: local ship up in $SHIP"

# The demo passenger is the first of the ship's list.
read -r LOGIN PASSWORD _ <"$SHIP/passengers"
export CORVEX_ENV_FILE="$SHIP/corvex.env"
export CORVEX_HOME="${CORVEX_HOME:-$SHIP/home}"
# This machine is not on the ship: it names the ship's Wi-Fi by hand.
export CORVEX_WIFI_NAME="${CORVEX_WIFI_NAME:-CorvexShip}"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: log in as $LOGIN; the password is in $SHIP/passengers"
  ./build/dev/app/corvex
else
  SCREENS="${CORVEX_SCREENS:-$SHIP/screens}"
  ./build/dev/app/corvex --screens "$SCREENS" --login "$LOGIN" --password-stdin <<<"$PASSWORD"
  if [[ $KEEP -eq 0 ]]; then
    # The ship's folder goes with the ship: keep the pictures beside it.
    OUT="$(mktemp -d -t corvex-screens-XXXXXX)"
    cp "$SCREENS"/*.png "$SCREENS"/screens.json "$OUT"/
    SCREENS="$OUT"
  fi
  echo "run: the screens passed are in $SCREENS"
fi
if [[ $KEEP -eq 1 ]]; then
  echo "run: the ship stays up; stop it with: bash tools/ship/ship-down.sh $SHIP"
fi
