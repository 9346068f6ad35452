#!/usr/bin/env bash
# Makes passengers of a local ship started by ship-up.sh friends before any
# of them logs in: ONE's roster lists each OTHER, and each OTHER's lists ONE,
# with a mutual subscription (the server reads rosters of passengers who are
# not on line from its files). Only for passengers without a roster yet (a
# fresh ship), so nothing is overwritten.
# Usage: ship-friends.sh DIR ONE OTHER [OTHER...]
set -euo pipefail
usage="usage: ship-friends.sh DIR ONE OTHER [OTHER...]"
DIR="${1:?$usage}"
ONE="${2:?$usage}"
: "${3:?$usage}"
OTHERS=("${@:3}")
[[ -f "$DIR/.corvex-ship" ]] || { echo "ship-friends: $DIR is not a local ship" >&2; exit 1; }
# Each goes into a file name and an address as it stands.
for name in "$ONE" "${OTHERS[@]}"; do
  [[ "$name" =~ ^[A-Za-z0-9._-]{1,64}$ ]] || { echo "ship-friends: bad name $name" >&2; exit 2; }
done
DOMAIN="$(sed -n "s/^URL_XMPP_DOMAIN=//p" "$DIR/corvex.env")"
ROSTERS="$DIR/xmpp/data/$(sed 's/\./%2e/g' <<<"$DOMAIN")/roster"
mkdir -p "$ROSTERS"
# write_roster OWNER CONTACT... : the owner's roster, unless he has one.
write_roster() {
  local owner=$1 roster="$ROSTERS/$1.dat" contact
  shift
  if [[ -e "$roster" ]]; then
    echo "ship-friends: $owner has a roster already; not made friends" >&2
    return
  fi
  {
    printf 'return {\n\t[false] = { version = 1; };\n'
    for contact in "$@"; do
      printf '\t["%s@%s"] = { subscription = "both"; groups = {}; };\n' "$contact" "$DOMAIN"
    done
    printf '};\n'
  } >"$roster"
}
write_roster "$ONE" "${OTHERS[@]}"
for other in "${OTHERS[@]}"; do
  write_roster "$other" "$ONE"
done
