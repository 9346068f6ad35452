#!/usr/bin/env bash
# Changes a passenger's schedule on a local ship started by ship-up.sh and
# tells the passenger as the ship does: the REST peer takes the change, then
# the XMPP server sends the schedule-change broadcast from its own address.
# Usage: ship-schedule-change.sh DIR LOGIN add|modify|remove SCHEDULE_ID [STARTS_IN]
#   add     a new entry SCHEDULE_ID, half an hour from now (or STARTS_IN
#           seconds from now)
#   modify  the entry moves an hour later and gets a new title
#   remove  the entry is taken off the schedule
set -euo pipefail
usage="usage: ship-schedule-change.sh DIR LOGIN add|modify|remove SCHEDULE_ID [STARTS_IN]"
DIR="${1:?$usage}"
LOGIN="${2:?$usage}"
CHANGE="${3:?$usage}"
ID="${4:?$usage}"
STARTS_IN="${5:-}"
[[ -f "$DIR/.corvex-ship" ]] || { echo "ship-schedule-change: $DIR is not a local ship" >&2; exit 1; }
[[ "$CHANGE" =~ ^(add|modify|remove)$ ]] || { echo "$usage" >&2; exit 2; }
[[ -z "$STARTS_IN" || ( "$CHANGE" == add && "$STARTS_IN" =~ ^(0|[1-9][0-9]{0,5})$ ) ]] ||
  { echo "ship-schedule-change: STARTS_IN is whole seconds, for add only" >&2; exit 2; }
# Both go into an address and a stanza as they stand.
for name in "$LOGIN" "$ID"; do
  [[ "$name" =~ ^[A-Za-z0-9._-]{1,64}$ ]] || { echo "ship-schedule-change: bad name $name" >&2; exit 2; }
done

setting() { sed -n "s/^$1=//p" "$DIR/corvex.env"; }
REST="$(setting URL_REST_SCHEDULE)"
DOMAIN="$(setting URL_XMPP_DOMAIN)"

curl -fsS -X POST -H 'Content-Type: application/json' \
  -d "{\"changeType\":\"$CHANGE\",\"id\":\"$ID\"${STARTS_IN:+,\"startsIn\":$STARTS_IN}}" \
  "${REST}ship/schedule/change" >/dev/null

SPOOL="$DIR/xmpp/broadcast"
tmp="$SPOOL/.new-$$"
cat >"$tmp" <<XML
<message type="headline" to="$LOGIN@$DOMAIN"><x xmlns="http://xmlns.corvex.im/protocol/event"><x xmlns="jabber:x:data" type="result"><field var="EVENT_NAME"><value>schedule</value></field><field var="type"><value>$CHANGE</value></field><field var="scheduleId"><value>$ID</value></field></x></x></message>
XML
# Whole files only: the server reads "*.xml".
mv "$tmp" "$SPOOL/$(date +%s%N)-$$.xml"
