#!/usr/bin/env bash
# SIGTERM right after the window's first frame closes the window and ends the
# application with status 0, every time. Then the requests held back while
# the window started are on their way: a pool worker is loading the HTTP
# module and starting its TLS library while the main thread leaves, which
# must not crash the process on its way out.
# The ship's addresses lead to a port that takes connections and never
# answers. Usage: window-signal-exit-test.sh CORVEX [STARTS]
set -euo pipefail
CORVEX="$1"
STARTS="${2:-20}"
WORK="$(mktemp -d)"
PEER_PID=""
XVFB_PID=""
APP_PID=""
cleanup() {
  [[ -n "$APP_PID" ]] && kill -KILL "$APP_PID" 2>/dev/null
  [[ -n "$PEER_PID" ]] && kill "$PEER_PID" 2>/dev/null
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/tmp" "$WORK/home"
python3 -c '
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(64)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept()
    held.append(c)
' >"$WORK/port" &
PEER_PID=$!
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/display" 2>/dev/null &
XVFB_PID=$!
for _ in $(seq 200); do [[ -s "$WORK/port" && -s "$WORK/display" ]] && break; sleep 0.05; done
[[ -s "$WORK/display" ]] || { echo "no virtual display (Xvfb)"; exit 1; }
PORT="$(cat "$WORK/port")"
cat >"$WORK/corvex.env" <<ENV
URL_REST_USER=http://127.0.0.1:$PORT/
URL_REST_ORDER=http://127.0.0.1:$PORT/
URL_XMPP_SERVER=127.0.0.1:$PORT
URL_SIP_SERVER=127.0.0.1:$PORT
ENV
export DISPLAY=":$(head -1 "$WORK/display")" TMPDIR="$WORK/tmp" CORVEX_HOME="$WORK/home"
export CORVEX_ENV_FILE="$WORK/corvex.env" CORVEX_LOG_LEVEL=info
LOG="$CORVEX_HOME/Library/Logs/corvex.log"

for i in $(seq "$STARTS"); do
  rm -f "$LOG"
  "$CORVEX" >"$WORK/run.txt" 2>&1 &
  APP_PID=$!
  drawn=""
  for _ in $(seq 6000); do
    if grep -q "window: first frame drawn" "$LOG" 2>/dev/null; then drawn=1; break; fi
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.005
  done
  if [[ -z "$drawn" ]]; then
    status=0
    kill -0 "$APP_PID" 2>/dev/null && kill -KILL "$APP_PID"
    wait "$APP_PID" || status=$?
    echo "start $i: no first frame (exit status $status)"
    cat "$WORK/run.txt"
    exit 1
  fi
  kill -TERM "$APP_PID"
  status=0
  wait "$APP_PID" || status=$?
  APP_PID=""
  [[ "$status" -eq 0 ]] || { echo "start $i: SIGTERM after the first frame, exit status $status"; cat "$WORK/run.txt"; tail -5 "$LOG"; exit 1; }
done
