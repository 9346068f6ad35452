#!/usr/bin/env bash
# Sets up the machine, builds the application, brings a local ship up
# (XMPP, SIP and REST peers on 127.0.0.1) and logs its demo passenger in and
# out again. The ship is stopped at the end; pass --keep-ship to leave it up
# (its folder and tools/ship/ship-down.sh stop it later).
set -euo pipefail
cd "$(dirname "$0")/.."
KEEP=0
[[ "${1:-}" == "--keep-ship" ]] && KEEP=1

bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target corvex corvex_ship_rest_peer

echo "run: starting the local ship (prosody, kamailio, REST peer) ..."
SHIP="$(bash tools/ship/ship-up.sh)"
if [[ $KEEP -eq 0 ]]; then
  trap 'bash tools/ship/ship-down.sh "$SHIP"' EXIT
fi
echo "run: local ship up in $SHIP"

# The demo passenger is the first of the ship's list.
read -r LOGIN PASSWORD _ <"$SHIP/passengers"
export CORVEX_ENV_FILE="$SHIP/corvex.env"
export CORVEX_HOME="${CORVEX_HOME:-$SHIP/home}"
./build/dev/app/corvex --login "$LOGIN" --password-stdin <<<"$PASSWORD"
if [[ $KEEP -eq 1 ]]; then
  echo "run: the ship stays up; stop it with: bash tools/ship/ship-down.sh $SHIP"
fi
