#!/usr/bin/env bash
# Makes two passengers of a local ship started by ship-up.sh friends before
# either logs in: each roster lists the other with a mutual subscription
# (the server reads rosters of passengers who are not on line from its
# files). Only for passengers without a roster yet (a fresh ship), so
# nothing is overwritten.
# Usage: ship-friends.sh DIR ONE OTHER
set -euo pipefail
usage="usage: ship-friends.sh DIR ONE OTHER"
DIR="${1:?$usage}"
ONE="${2:?$usage}"
OTHER="${3:?$usage}"
[[ -f "$DIR/.corvex-ship" ]] || { echo "ship-friends: $DIR is not a local ship" >&2; exit 1; }
# Each goes into a file name and an address as it stands.
for name in "$ONE" "$OTHER"; do
  [[ "$name" =~ ^[A-Za-z0-9._-]{1,64}$ ]] || { echo "ship-friends: bad name $name" >&2; exit 2; }
done
DOMAIN="$(sed -n "s/^URL_XMPP_DOMAIN=//p" "$DIR/corvex.env")"
ROSTERS="$DIR/xmpp/data/$(sed 's/\./%2e/g' <<<"$DOMAIN")/roster"
mkdir -p "$ROSTERS"
for pair in "$ONE $OTHER" "$OTHER $ONE"; do
  read -r owner contact <<<"$pair"
  roster="$ROSTERS/$owner.dat"
  if [[ -e "$roster" ]]; then
    echo "ship-friends: $owner has a roster already; not made friends" >&2
    continue
  fi
  printf 'return {\n\t[false] = { version = 1; };\n\t["%s@%s"] = { subscription = "both"; groups = {}; };\n};\n' \
    "$contact" "$DOMAIN" >"$roster"
done
