#!/usr/bin/env bash
# SIGTERM and SIGINT end the application as a normal exit does: the phone's
# folder under the temporary folder (corvex-sip-<pid>) goes with the process.
# The login waits on a REST peer that takes the connection and never answers,
# so the process is alive, its phone made, when the signal comes.
# The program does not link liblinphone, and does not map it before its phone
# is first used (the login's SIP registration, which this login never reaches):
# the phone brings it in with the SIP engine's module then.
# Then the window, on a virtual display: SIGTERM right after its first frame
# closes it and the application ends with status 0, every time. By then the
# requests held back while the window started are on their way: a pool worker
# is loading the HTTP module and starting its TLS library while the main
# thread leaves, which must not crash the process on its way out.
# Usage: signal-exit-test.sh CORVEX [WINDOW_STARTS]
set -euo pipefail
CORVEX="$1"
WINDOW_STARTS="${2:-20}"
WORK="$(mktemp -d)"
PEER_PID=""
XVFB_PID=""
BUS_PID=""
APP_PID=""
# Every helper goes, whatever the last one did: under `set -e` a kill that
# failed (the window already gone) once ended this early and left the REST
# peer holding the test's output open, so a failure showed as a 900 s time-out.
cleanup() {
  [[ -z "$APP_PID" ]] || kill -KILL "$APP_PID" 2>/dev/null || true
  [[ -z "$PEER_PID" ]] || kill "$PEER_PID" 2>/dev/null || true
  [[ -z "$XVFB_PID" ]] || kill "$XVFB_PID" 2>/dev/null || true
  [[ -z "$BUS_PID" ]] || kill "$BUS_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/tmp" "$WORK/home"
python3 -c '
import socket, sys, time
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

Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/display" 2>/dev/null &
XVFB_PID=$!
for _ in $(seq 200); do [[ -s "$WORK/display" ]] && break; sleep 0.05; done
[[ -s "$WORK/display" ]] || { echo "no virtual display (Xvfb)"; exit 1; }
# The window's session bus is the test's own. With none, GTK's settings and
# accessibility bridge have dbus-launch start one on the display, whose
# daemons outlive the test; under load a start once waited on that launch for
# good. No accessibility bridge, as in the other window tests.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$WORK/bus" 4>"$WORK/bus.pid"
BUS_PID="$(cat "$WORK/bus.pid")"
export DBUS_SESSION_BUS_ADDRESS="$(head -1 "$WORK/bus")"
LOG="$CORVEX_HOME/Library/Logs/corvex.log"
for i in $(seq "$WINDOW_STARTS"); do
  rm -f "$LOG"
  DISPLAY=":$(head -1 "$WORK/display")" NO_AT_BRIDGE=1 CORVEX_LOG_LEVEL=info "$CORVEX" >"$WORK/run.txt" 2>&1 &
  APP_PID=$!
  drawn=""
  # A start takes a few seconds even with every processor busy; two
  # minutes without a frame is a window that will not draw.
  started=$SECONDS
  while (( SECONDS - started < 120 )); do
    if grep -q "window: first frame drawn" "$LOG" 2>/dev/null; then drawn=1; break; fi
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.005
  done
  status=0
  if [[ -z "$drawn" ]]; then
    if kill -0 "$APP_PID" 2>/dev/null; then
      # What every thread of the stuck window waits in, before it goes.
      echo "window start $i: no first frame after $((SECONDS - started)) s; its threads:"
      for task in /proc/"$APP_PID"/task/*; do
        echo "  $(cat "$task/comm" 2>/dev/null) in $(cat "$task/wchan" 2>/dev/null)"
      done
      if command -v gdb >/dev/null; then
        # A stack that cannot be read must not end the report (set -e, pipefail).
        gdb -p "$APP_PID" -batch -ex "thread apply all bt" 2>&1 | grep -E "^Thread|^#" | head -400 || true
      fi
      echo "its log's last lines:"
      tail -40 "$LOG" 2>/dev/null
      kill -KILL "$APP_PID"
    fi
    wait "$APP_PID" || status=$?
    echo "window start $i: no first frame (exit status $status)"
    cat "$WORK/run.txt"
    exit 1
  fi
  kill -TERM "$APP_PID"
  wait "$APP_PID" || status=$?
  APP_PID=""
  [[ "$status" -eq 0 ]] || { echo "window start $i: SIGTERM after the first frame, exit status $status"; cat "$WORK/run.txt"; exit 1; }
done
