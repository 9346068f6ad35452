#!/usr/bin/env bash
# Starts a local ship on 127.0.0.1, every peer on a free port and in one
# folder: the XMPP server (prosody), the SIP registrar (kamailio) and our REST
# peer, with passengers whose accounts exist on all three. Writes
#   DIR/corvex.env     the environment file the application reads
#   DIR/passengers     "login password name" lines (mode 0600)
#   DIR/pids           what ship-down.sh stops
# Usage: ship-up.sh [DIR]   (default: a new folder under $TMPDIR or /tmp)
# The REST peer binary: $CORVEX_SHIP_REST_PEER, else the dev build's.
#
# Passwords are made fresh for every ship. Besides the passengers known to
# all three servers there are two whose accounts are incomplete on purpose:
#   40300001  has no SIP account (the registrar answers 403 Forbidden)
#   40100001  has another password on the XMPP server (authentication refused)
# and the ship's operator, an XMPP account only, who sends the server's
# broadcasts (tools/ship/prosody/mod_corvex_broadcast.lua): DIR/operator holds
# "login password" (mode 0600).
# The XMPP server makes friendships mutual (tools/ship/prosody/mod_corvex_friends.lua).
# The REST peer answers presence queries as the XMPP server sees the
# passengers, and a password change reaches all three servers
# (tools/ship/ship-password.sh).
# With CORVEX_SHIP_DEMO_GROUPS=1 the group service starts with 58 public groups
# of the second passenger, a group the first owns with the second as member
# and one the second owns with the first as member (a ship to look around on).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
PEER="${CORVEX_SHIP_REST_PEER:-$ROOT/build/dev/tools/ship/corvex_ship_rest_peer}"
DOMAIN="ship.local"

if [[ $# -ge 1 ]]; then
  DIR="$1"
  mkdir -p "$DIR"
else
  DIR="$(mktemp -d "${TMPDIR:-/tmp}/corvex-ship-XXXXXX")"
fi
DIR="$(cd "$DIR" && pwd)"
touch "$DIR/.corvex-ship"
: >"$DIR/pids"

fail() {
  echo "ship-up: $*" >&2
  bash "$ROOT/tools/ship/ship-down.sh" "$DIR" --keep >/dev/null 2>&1 || true
  exit 1
}

[[ -x "$PEER" ]] || fail "REST peer not built: $PEER (cmake --build --preset dev --target corvex_ship_rest_peer)"
for tool in prosody lua5.4 kamailio openssl ss; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/install-deps.sh)"
done

# Waits below are short and many: a sleep that starts no process (a read
# with a time limit on a pipe nobody writes to).
exec {NAP}<> <(:)
nap() { read -rt "$1" -u "$NAP" || true; }

# A port nothing listens on: random tries, checked with ss. They are drawn
# below the range the system hands out to sockets that ask for any port
# (the phones' among them), so that no phone comes to share a port with the
# registrar, which binds its port shareable.
EPHEMERAL_LOW="$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)"
(( EPHEMERAL_LOW > 12000 )) || EPHEMERAL_LOW=32768
free_port() {
  local proto="$1" port
  for _ in $(seq 1 200); do
    port=$((10000 + RANDOM % (EPHEMERAL_LOW - 10000)))
    if [[ -z "$(ss -Hln"$proto" "sport = :$port" 2>/dev/null)" ]]; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

wait_until() {  # wait_until SECONDS COMMAND...
  local limit=$(($1 * 50)) i; shift
  for ((i = 0; i < limit; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    nap 0.02
  done
  return 1
}
# Connecting from the shell itself, without a process per try.
tcp_listens() { { : <>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null; }
udp_bound() { [[ -n "$(ss -Hlun "sport = :$1")" ]]; }
# Whether a line of a file matches a pattern, read by the shell itself.
file_has() {  # file_has FILE PATTERN
  local line
  [[ -f "$1" ]] || return 1
  while IFS= read -r line || [[ -n "$line" ]]; do
    # shellcheck disable=SC2053  # the pattern is meant to match
    [[ "$line" == $2 ]] && return 0
  done <"$1"
  return 1
}

# --- passengers ----------------------------------------------------------
umask 077
declare -a LOGINS=(10000001 10000002 10000003 40300001 40100001)
declare -A NAMES=([10000001]="Ada Demo" [10000002]="Ben Sailor" [10000003]="Cai Deck"
                  [40300001]="Dora Nophone" [40100001]="Eli Otherpass")
declare -A PASSWORDS
DEMO_GROUPS=""
[[ "${CORVEX_SHIP_DEMO_GROUPS:-}" == 1 ]] && DEMO_GROUPS="${LOGINS[0]} ${LOGINS[1]}"
# What a ship card carries: six or seven lower-case letters and digits, so
# that a passenger types it into the login screen's password field. All are
# drawn at once: one for every passenger and the other XMPP password of
# 40100001, which differs from his own. The lengths alternate from a random
# start.
CARD_CHARS="$(openssl rand -base64 240 | tr -dc 'a-z0-9')" || fail "openssl rand failed"
[[ ${#CARD_CHARS} -ge $((7 * (${#LOGINS[@]} + 1))) ]] || fail "too few random characters"
declare -a CARDS
for ((i = 0; i <= ${#LOGINS[@]}; i++)); do
  CARDS[i]="${CARD_CHARS:$((7 * i)):$((6 + (${#CARD_CHARS} + i) % 2))}"
done
for i in "${!LOGINS[@]}"; do PASSWORDS[${LOGINS[$i]}]="${CARDS[$i]}"; done
OTHER_XMPP_PASSWORD="${CARDS[${#LOGINS[@]}]}"
[[ "$OTHER_XMPP_PASSWORD" != "${PASSWORDS[40100001]}" ]] || OTHER_XMPP_PASSWORD="x$OTHER_XMPP_PASSWORD"
: >"$DIR/passengers"
for l in "${LOGINS[@]}"; do echo "$l ${PASSWORDS[$l]} ${NAMES[$l]}" >>"$DIR/passengers"; done
OPERATOR="shipdesk"
OPERATOR_PASSWORD="$(openssl rand -hex 8)" || fail "openssl rand failed"
echo "$OPERATOR $OPERATOR_PASSWORD" >"$DIR/operator"
umask 022

# The three servers start side by side, the slowest last; each is waited
# for below.

# --- SIP: kamailio -------------------------------------------------------
SIP_PORT="$(free_port u)" || fail "no free UDP port"
mkdir -p "$DIR/sip"
SIP_PASSWORDS=""
for l in "${LOGINS[@]}"; do
  [[ "$l" == 40300001 ]] && continue
  SIP_PASSWORDS+="    \$sht(passwords=>$l) = \"${PASSWORDS[$l]}\";"$'\n'
done
SIP_CFG="$(<"$ROOT/tools/ship/kamailio.cfg.in")"
SIP_CFG="${SIP_CFG//@SIP_PORT@/"$SIP_PORT"}"
SIP_CFG="${SIP_CFG//@RINGING_MS@/120000}"
# Where a password change on the ship reaches the registrar (ship-password.sh).
SIP_CFG="${SIP_CFG//@CONTROL_SOCKET@/"$DIR/sip/control.sock"}"
SIP_CFG="${SIP_CFG//@PASSWORDS@/"${SIP_PASSWORDS%$'\n'}"}"
# The passwords are in it: readable by us alone from the start.
(umask 077 && printf '%s\n' "$SIP_CFG" >"$DIR/sip/kamailio.cfg")
kamailio -f "$DIR/sip/kamailio.cfg" -DD -E -w "$DIR/sip" >"$DIR/sip/kamailio.log" 2>&1 </dev/null &
echo "$!" >>"$DIR/pids"

# --- REST: our peer ------------------------------------------------------
# It answers presence queries from the XMPP server's list of who is on line,
# and hands password changes to the other two servers.
"$PEER" --until-signal --passengers "$DIR/passengers" --ship "$DIR" >"$DIR/rest.log" 2>&1 </dev/null &
echo "$!" >>"$DIR/pids"

# --- XMPP: prosody -------------------------------------------------------
mkdir -p "$DIR/xmpp/data"
# Broadcast files of the ship tools (ship-schedule-change.sh) are read from here.
mkdir -p -m 700 "$DIR/xmpp/broadcast"
# Group requests of the ship tools (ship-chat-seed.sh) are read from here.
mkdir -p -m 700 "$DIR/xmpp/groups"
# Who is on line, for the REST peer's presence queries
# (tools/ship/prosody/mod_corvex_presence.lua).
mkdir -p -m 700 "$DIR/xmpp/online"
# The name each passenger goes by, written by the REST peer for the group
# service (tools/ship/prosody/mod_corvex_groups.lua).
mkdir -p -m 700 "$DIR/xmpp/names"
# An elliptic-curve key: made at once, where an RSA key can take seconds on a busy machine.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 7 \
  -subj "/CN=$DOMAIN" -addext "subjectAltName=DNS:$DOMAIN" \
  -keyout "$DIR/xmpp/key.pem" -out "$DIR/xmpp/cert.pem" \
  >/dev/null 2>&1 || fail "cannot make the XMPP certificate"
# Messages to a passenger who is not on line wait in the server's offline
# storage and reach him right after his next presence, as on the ship.
# Stream management keeps each message sent to a passenger until his
# application says it has stored it; those a session ends without (the
# application killed, the connection lost) go to the offline storage and
# reach his next session. A session's queue holds what a slow receiver may
# owe after a long burst: beyond it the oldest would be forgotten.
write_prosody_config() {  # written whole, then moved in: the server may be reading it
  cat >"$DIR/xmpp/prosody.cfg.lua.new" <<EOF
  run_as_root = true
  daemonize = false
  pidfile = "$DIR/xmpp/prosody.pid"
  data_path = "$DIR/xmpp/data"
  log = { info = "$DIR/xmpp/prosody.log" }
  interfaces = { "127.0.0.1" }
  c2s_ports = { $XMPP_PORT }
  c2s_direct_tls_ports = { }
  modules_disabled = { "s2s" }
  modules_enabled = { "roster", "saslauth", "tls", "ping", "smacks" }
  smacks_max_queue_size = 20000
  authentication = "internal_hashed"
  c2s_require_encryption = true
  certificates = "$DIR/xmpp"
  ssl = { certificate = "$DIR/xmpp/cert.pem"; key = "$DIR/xmpp/key.pem" }
  plugin_paths = { "$ROOT/tools/ship/prosody" }
  VirtualHost "$DOMAIN"
  modules_enabled = { "corvex_broadcast", "corvex_friends", "corvex_presence" }
  corvex_broadcast_spool = "$DIR/xmpp/broadcast"
  corvex_presence_spool = "$DIR/xmpp/online"
  corvex_broadcasters = { "$OPERATOR@$DOMAIN" }
  Component "group.$DOMAIN" "corvex_groups"
  corvex_groups_spool = "$DIR/xmpp/groups"
  corvex_groups_names = "$DIR/xmpp/names"
  corvex_group_demo = "$DEMO_GROUPS"
EOF
  mv -f "$DIR/xmpp/prosody.cfg.lua.new" "$DIR/xmpp/prosody.cfg.lua"
}
start_prosody() {
  rm -f "$DIR/xmpp/prosody.log"
  prosody --config "$DIR/xmpp/prosody.cfg.lua" -F >"$DIR/xmpp/stdout.log" 2>&1 </dev/null &
  XMPP_PID="$!"
}
# A port found free can be taken before prosody binds it; prosody then runs on
# without it and says so in its log: try a new port.
prosody_up() {  # prosody_up PID -> 0 listening, 1 port taken, 2 not up
  local log="$DIR/xmpp/prosody.log"
  for _ in $(seq 1 500); do
    kill -0 "$1" 2>/dev/null || return 2
    if file_has "$log" "*Failed to open server port $XMPP_PORT*"; then return 1; fi
    if file_has "$log" "*Activated service 'c2s'*" && tcp_listens "$XMPP_PORT"; then
      return 0
    fi
    nap 0.02
  done
  return 2
}
# The accounts are written to the server's storage before it starts, all by
# one process.
ACCOUNTS="$OPERATOR $OPERATOR_PASSWORD"
for l in "${LOGINS[@]}"; do
  p="${PASSWORDS[$l]}"
  [[ "$l" == 40100001 ]] && p="$OTHER_XMPP_PASSWORD"
  ACCOUNTS+=$'\n'"$l $p"
done
lua5.4 "$ROOT/tools/ship/prosody-accounts.lua" "$DIR/xmpp/data" "$DOMAIN" <<<"$ACCOUNTS" ||
  fail "cannot add the XMPP accounts"
XMPP_PORT="$(free_port t)" || fail "no free TCP port"
write_prosody_config
start_prosody

# --- waiting for all three -----------------------------------------------
XMPP_UP=""
for attempt in 1 2 3; do
  status=0
  prosody_up "$XMPP_PID" || status=$?
  if [[ $status -eq 0 ]]; then
    echo "$XMPP_PID" >>"$DIR/pids"
    XMPP_UP=1
    break
  fi
  kill "$XMPP_PID" 2>/dev/null || true
  wait "$XMPP_PID" 2>/dev/null || true
  [[ $status -eq 1 && $attempt -lt 3 ]] || break
  XMPP_PORT="$(free_port t)" || fail "no free TCP port"
  write_prosody_config
  start_prosody
done
[[ -n "$XMPP_UP" ]] || fail "prosody did not start (see $DIR/xmpp)"
wait_until 5 udp_bound "$SIP_PORT" || fail "kamailio did not start (see $DIR/sip/kamailio.log)"
wait_until 5 file_has "$DIR/rest.log" "PORT *" || fail "the REST peer did not start (see $DIR/rest.log)"
REST_PORT="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$DIR/rest.log" | head -1)"
REST="http://127.0.0.1:$REST_PORT/"
cat >"$DIR/corvex.env" <<EOF
# The local ship in $DIR
URL_XMPP_DOMAIN=$DOMAIN
URL_XMPP_SERVER=127.0.0.1:$XMPP_PORT
URL_SIP_SERVER=127.0.0.1:$SIP_PORT
STR_XMPP_CA_FILE=$DIR/xmpp/cert.pem
STR_CORVEX_PUBLIC=cruiseinfo@$DOMAIN
URL_APP_DOWNLOAD=${REST}app/
URL_RESOURCE=${REST}plugins/addition/resource
URL_PLUGINS=${REST}plugins/
URL_REST_USER=$REST
URL_REST_ORDER=$REST
URL_REST_SCHEDULE=$REST
URL_REST_PUBLIC=$REST
URL_H5_APP=$REST
URL_H5_ORDER=$REST
URL_H5_PRODUCT=$REST
EOF
echo "$DIR"
