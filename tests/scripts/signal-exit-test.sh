#!/usr/bin/env bash
# SIGTERM and SIGINT end the application as a normal exit does: the phone's
# folder under the temporary folder (corvex-sip-<pid>) goes with the process.
# The login waits on a REST peer that takes the connection and never answers,
# so the process is alive, its phone made, when the signal comes.
# The program does not link liblinphone, and does not map it before its phone
# is first used (the login's SIP registration, which this login never reaches):
# the phone brings it in with the SIP engine's module then.
# Usage: signal-exit-test.sh CORVEX
set -euo pipefail
CORVEX="$1"
WORK="$(mktemp -d)"
PEER_PID=""
trap '[[ -n "$PEER_PID" ]] && kill "$PEER_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/tmp" "$WORK/home"
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept()
    held.append(c)
' >"$WORK/port" &
PEER_PID=$!
for _ in $(seq 100); do [[ -s "$WORK/port" ]] && break; sleep 0.05; done
PORT="$(cat "$WORK/port")"
cat >"$WORK/corvex.env" <<ENV
URL_REST_USER=http://127.0.0.1:$PORT/
URL_REST_ORDER=http://127.0.0.1:$PORT/
URL_XMPP_SERVER=127.0.0.1:$PORT
URL_SIP_SERVER=127.0.0.1:$PORT
ENV
export TMPDIR="$WORK/tmp" CORVEX_HOME="$WORK/home" CORVEX_ENV_FILE="$WORK/corvex.env"
unset DISPLAY WAYLAND_DISPLAY

if ldd "$CORVEX" | grep -q liblinphone; then
  echo "the program links liblinphone at exec"
  exit 1
fi

for sig in TERM INT; do
  "$CORVEX" --login alice001 --password-stdin <<<"secret" >"$WORK/run-$sig.txt" 2>&1 &
  pid=$!
  folder="$TMPDIR/corvex-sip-$pid"
  for _ in $(seq 300); do [[ -d "$folder" ]] && break; sleep 0.05; done
  [[ -d "$folder" ]] || { echo "no phone folder for SIG$sig"; cat "$WORK/run-$sig.txt"; exit 1; }
  if grep -q liblinphone "/proc/$pid/maps" 2>/dev/null; then
    echo "the phone loaded its engine before its first use"
    exit 1
  fi
  kill -s "$sig" "$pid"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "SIG$sig did not end the application"
    exit 1
  fi
  status=0
  wait "$pid" || status=$?
  [[ "$status" -eq $((128 + $(kill -l "$sig"))) ]] || { echo "SIG$sig: exit status $status"; exit 1; }
  [[ ! -e "$folder" ]] || { echo "SIG$sig left $folder"; ls -la "$folder"; exit 1; }
done
