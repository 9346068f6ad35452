#!/usr/bin/env bash
# Gives a passenger of a local ship started by ship-up.sh a chat with
# pictures, voice and group notices, as the ship carries them, before he
# logs in (the server keeps them for him until then):
#   FROM and TO become friends (the client takes chat messages from friends
#   only): written into both rosters while neither is on line;
#   FROM sends TO the photo tools/ship/media/deck-photo.jpg (640 x 960, a
#   JPEG under a ".png" name, as the application sends pictures) and a
#   three-second voice message (tools/ship/media/deck-voice.amr), each first
#   uploaded to the REST peer as the application uploads them;
#   FROM makes the group "甲板派对", invites TO and OTHER, then removes OTHER:
#   TO hears "FROM邀请你、OTHER加入了群聊", the two joins and the removal.
# Prints "group <address>" of the group it made.
# Usage: ship-chat-seed.sh DIR FROM TO OTHER
set -euo pipefail
usage="usage: ship-chat-seed.sh DIR FROM TO OTHER"
DIR="${1:?$usage}"
FROM="${2:?$usage}"
TO="${3:?$usage}"
OTHER="${4:?$usage}"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
[[ -f "$DIR/.corvex-ship" ]] || { echo "ship-chat-seed: $DIR is not a local ship" >&2; exit 1; }
# Each goes into an address and a stanza as it stands.
for name in "$FROM" "$TO" "$OTHER"; do
  [[ "$name" =~ ^[A-Za-z0-9._-]{1,64}$ ]] || { echo "ship-chat-seed: bad name $name" >&2; exit 2; }
done

setting() { sed -n "s/^$1=//p" "$DIR/corvex.env"; }
RESOURCE="$(setting URL_RESOURCE)"
DOMAIN="$(setting URL_XMPP_DOMAIN)"
NS="http://xmlns.corvex.im/protocol"
exec {NAP}<> <(:)
nap() { read -rt "$1" -u "$NAP" || true; }

# Friends: each roster lists the other with a mutual subscription.
bash "$ROOT/tools/ship/ship-friends.sh" "$DIR" "$FROM" "$TO"

upload() {  # upload FILE -> the resource identifier the peer gave
  curl -fsS -F "content=@$1" "$RESOURCE"
}
PHOTO="$(upload "$ROOT/tools/ship/media/deck-photo.jpg")"
VOICE="$(upload "$ROOT/tools/ship/media/deck-voice.amr")"
PHOTO_SIZE="$(stat -c %s "$ROOT/tools/ship/media/deck-photo.jpg")"
VOICE_SIZE="$(stat -c %s "$ROOT/tools/ship/media/deck-voice.amr")"
for id in "$PHOTO" "$VOICE"; do
  [[ "$id" =~ ^[A-Za-z0-9._-]{1,64}$ ]] || { echo "ship-chat-seed: odd resource $id" >&2; exit 1; }
done

# Whole files only: the servers read "*.xml".
spool() {  # spool FOLDER NAME TEXT
  local tmp="$1/.new-$$"
  printf '%s\n' "$3" >"$tmp"
  mv "$tmp" "$1/$2.xml"
}
chat() {  # chat ID CONTENT_TYPE JSON
  spool "$DIR/xmpp/broadcast" "$(date +%s%N)-$1" \
    "<message type=\"chat\" from=\"$FROM@$DOMAIN\" to=\"$TO@$DOMAIN\" id=\"$1\"><body>$3</body><x xmlns=\"$NS/message#extension\"><contentType>$2</contentType></x><identifier>$1</identifier></message>"
  nap 0.3
}
STAMP="$(date +%s)"
chat "seed-photo-$STAMP" image/png \
  "{\"resource\":\"$PHOTO\",\"size\":$PHOTO_SIZE,\"width\":640,\"height\":960}"
chat "seed-voice-$STAMP" audio/amr "{\"resource\":\"$VOICE\",\"size\":$VOICE_SIZE,\"duration\":3}"

# The group requests, as FROM's client sends them; each answer is read back.
ask() {  # ask NAME IQ -> the answer
  local name="$1-$$" reply="$DIR/xmpp/groups/$1-$$.reply"
  spool "$DIR/xmpp/groups" "$name" "$2"
  for _ in $(seq 1 250); do
    if [[ -f "$reply" ]]; then
      cat "$reply"
      rm -f "$reply"
      return 0
    fi
    nap 0.02
  done
  echo "ship-chat-seed: the group service did not answer $1" >&2
  return 1
}
made="$(ask create "<iq type=\"set\" id=\"c1\" from=\"$FROM@$DOMAIN\" to=\"group.$DOMAIN\"><x xmlns=\"$NS/group\"><x xmlns=\"jabber:x:data\" type=\"submit\"><field var=\"name\"><value>甲板派对</value></field></x></x></iq>")"
GROUP="$(sed -n 's/.*<field var=.jid.><value>\([^<]*\)<\/value>.*/\1/p' <<<"$made")"
[[ "$GROUP" =~ ^[a-z0-9]+@group\. ]] || { echo "ship-chat-seed: no group made: $made" >&2; exit 1; }
member() { echo "<member username=\"$1\" nickname=\"$1\"/>"; }
ask invite "<iq type=\"set\" id=\"i1\" from=\"$FROM@$DOMAIN\" to=\"$GROUP\"><x xmlns=\"$NS/group#member\"><invite>$(member "$TO")$(member "$OTHER")</invite></x></iq>" >/dev/null
ask kick "<iq type=\"set\" id=\"k1\" from=\"$FROM@$DOMAIN\" to=\"$GROUP\"><x xmlns=\"$NS/group#owner\"><kick username=\"$OTHER\"/></x></iq>" >/dev/null
echo "group $GROUP"
