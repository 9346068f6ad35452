#!/usr/bin/env bash
# Gives a passenger a new password on the XMPP server and the SIP registrar of
# a local ship started by ship-up.sh, as the ship's own account service does
# when a passenger changes his password: the REST peer runs it before it takes
# the new password itself. The password comes on standard input, never as an
# argument (arguments are readable by anyone on the machine).
# Usage: ship-password.sh DIR LOGIN < password
set -euo pipefail
DIR="${1:?usage: ship-password.sh DIR LOGIN < password}"
LOGIN="${2:?usage: ship-password.sh DIR LOGIN < password}"
IFS= read -r PASSWORD || true
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
DOMAIN="ship.local"

[[ -f "$DIR/.corvex-ship" ]] || { echo "ship-password: $DIR is not a local ship" >&2; exit 2; }
[[ "$LOGIN" =~ ^[a-z0-9._-]+$ ]] || { echo "ship-password: not a login name" >&2; exit 2; }
# What both servers take as it is: no spaces, quotes or backslashes.
[[ "$PASSWORD" =~ ^[A-Za-z0-9._@!#%^*+=,:?~-]+$ ]] || {
  echo "ship-password: the password has characters the servers do not take" >&2
  exit 2
}

# The registrar first: it answers at once, and a passenger it does not know
# (no SIP account) keeps having none.
SOCKET="$DIR/sip/control.sock"
if [[ -S "$SOCKET" ]]; then
  known="$(kamcmd -s "unix:$SOCKET" htable.get passwords "s:$LOGIN" 2>/dev/null || true)"
  if [[ "$known" == *"value:"* ]]; then
    answer="$(printf 'htable.sets passwords s:%s s:%s\n' "$LOGIN" "$PASSWORD" |
      kamcmd -s "unix:$SOCKET" 2>&1)" || true
    [[ "$answer" == *"Ok."* ]] || { echo "ship-password: the registrar refused" >&2; exit 1; }
  fi
fi
# The XMPP server reads its account files at every login.
lua5.4 "$ROOT/tools/ship/prosody-accounts.lua" "$DIR/xmpp/data" "$DOMAIN" <<<"$LOGIN $PASSWORD"
