#!/usr/bin/env bash
# Starts the local school server in the background behind its front server (nginx, see
# scripts/front.sh) and waits until both answer.
#
#   scripts/server_start.sh [--build-dir DIR] [--config FILE] [--timeout SECONDS] [--no-front]
#   scripts/server_start.sh --stop
#
# The front takes the settings' address and port (HTTPS, the content, limits per client);
# the school server then listens on plain HTTP on 127.0.0.1, port + 1 (VORN_BACKEND_PORT).
# --no-front runs the school server alone with its own TLS on the settings' port.
# Prints the school server's PID alone on standard output (messages go to standard error).
# When the server of this set-up already runs, its PID is printed and nothing is started.
# --stop ends the school server whose PID is in var/server.pid and the front server. Run
# scripts/server_setup.sh first. The log is var/server.log (the log_file setting).
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VAR="${VORN_LOCAL_DIR:-$REPO/var}"
BUILD="${VORN_SERVER_BUILD:-$REPO/build-server}"
CONF="$VAR/server.conf"
TIMEOUT=20
STOP=0
FRONT=1

while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD="$(realpath -m "$2")"; shift 2 ;;
    --config) CONF="$(realpath -m "$2")"; shift 2 ;;
    --timeout) TIMEOUT="$2"; shift 2 ;;
    --stop) STOP=1; shift ;;
    --no-front) FRONT=0; shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "server_start: unknown option $1" >&2; exit 2 ;;
  esac
done

PIDFILE="$VAR/server.pid"
say() { echo "[server] $*" >&2; }

ours() {  # is PID $1 a vorn_server?
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null && grep -q vorn_server "/proc/$1/cmdline" 2>/dev/null
}

if [ "$STOP" = 1 ]; then
  PID="$(cat "$PIDFILE" 2>/dev/null || true)"
  if ours "$PID"; then
    kill "$PID"
    for _ in $(seq 1 50); do ours "$PID" || break; sleep 0.1; done
    say "stopped PID $PID"
  else
    say "not running"
  fi
  rm -f "$PIDFILE"
  bash "$REPO/scripts/front.sh" stop --dir "$VAR/front"
  exit 0
fi

[ -f "$CONF" ] || { echo "server_start: no $CONF (run scripts/server_setup.sh)" >&2; exit 1; }
BIN="$BUILD/server/vorn_server"
[ -x "$BIN" ] || { echo "server_start: no $BIN (run scripts/server_setup.sh)" >&2; exit 1; }
command -v curl >/dev/null || { echo "server_start: curl is not installed" >&2; exit 1; }

setting() { sed -n "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*\([^#[:space:]]*\).*/\1/p" "$CONF" | tail -1; }
PORT="$(setting port)"; PORT="${PORT:-47443}"
ADDR="$(setting listen_address)"; ADDR="${ADDR:-127.0.0.1}"
LOG="$(setting log_file)"
case "$LOG" in "") LOG="$VAR/server.log" ;; /*) ;; *) LOG="$(dirname "$CONF")/$LOG" ;; esac
URL="https://$ADDR:$PORT/health"
answers() { curl -sf --max-time 2 --cacert "$VAR/ca/ca.pem" "$URL" >/dev/null 2>&1; }
path() { case "$1" in /*) echo "$1" ;; *) echo "$(dirname "$CONF")/$1" ;; esac; }
ARGS=(--config "$CONF")
if [ "$FRONT" = 1 ]; then
  BPORT="${VORN_BACKEND_PORT:-$((PORT + 1))}"
  # The front serves the content; the school server serves none, but its staff page looks
  # for the lesson clips there.
  CONTENT_DIR="$(setting content_dir)"; CONTENT_DIR="$(path "${CONTENT_DIR:-content}")"
  ARGS+=(--listen_address 127.0.0.1 --port "$BPORT" --tls 0 --behind_proxy 1 --content_dir=
         --clip_dir "$CONTENT_DIR" --public_url "https://$ADDR:$PORT")
  BACKEND_URL="http://127.0.0.1:$BPORT/health"
  backend_answers() { curl -sf --max-time 2 "$BACKEND_URL" >/dev/null 2>&1; }
else
  backend_answers() { answers; }
fi

OLD="$(cat "$PIDFILE" 2>/dev/null || true)"
if ours "$OLD" && answers; then
  say "already running at https://$ADDR:$PORT (PID $OLD)"
  echo "$OLD"
  exit 0
fi
if ours "$OLD"; then  # running but not answering (its front gone): start both anew
  kill "$OLD"; for _ in $(seq 1 50); do ours "$OLD" || break; sleep 0.1; done
fi

umask 077  # the database, its journal and the log are the server's alone
nohup "$BIN" "${ARGS[@]}" </dev/null >>"$LOG.stderr" 2>&1 &
PID=$!
echo "$PID" > "$PIDFILE"
for _ in $(seq 1 $((TIMEOUT * 10))); do
  if backend_answers; then
    if [ "$FRONT" = 1 ]; then
      CONTENT="$(setting content_dir)"; CONTENT="$(path "${CONTENT:-content}")"
      CERT="$(path "$(setting cert_file)")"; KEY="$(path "$(setting key_file)")"
      if ! bash "$REPO/scripts/front.sh" start --dir "$VAR/front" --listen "$ADDR" --port "$PORT" \
           --backend "127.0.0.1:$BPORT" --cert "$CERT" --key "$KEY" --content "$CONTENT" >/dev/null \
         || ! answers; then
        echo "server_start: the front server did not start" >&2
        kill "$PID" 2>/dev/null || true
        rm -f "$PIDFILE"
        exit 1
      fi
    fi
    say "running at https://$ADDR:$PORT (PID $PID, log $LOG)"
    echo "$PID"
    exit 0
  fi
  if ! kill -0 "$PID" 2>/dev/null; then break; fi
  sleep 0.1
done
echo "server_start: the server did not answer at $URL" >&2
tail -n 5 "$LOG.stderr" "$LOG" 2>/dev/null >&2 || true
kill "$PID" 2>/dev/null || true
rm -f "$PIDFILE"
exit 1
