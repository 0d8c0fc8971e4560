#!/usr/bin/env bash
# Starts the local school server in the background behind its front server (nginx, see
# scripts/front.sh) and waits until both answer.
#
#   scripts/server_start.sh [--build-dir DIR] [--config FILE] [--timeout SECONDS] [--no-front]
#   scripts/server_start.sh --stop
#
# The front takes the settings' address and port (HTTPS, the content, limits per client);
# the school server then listens on plain HTTP on 127.0.0.1, port + 1 (VORN_BACKEND_PORT).
# With `processes = N` in the settings (PostgreSQL only) N school servers run, on port + 1
# to port + N, and the front balances the API over them.
# --no-front runs the school server alone with its own TLS on the settings' port.
# Prints the first school server's PID alone on standard output (messages go to standard
# error); the PIDs are in var/server.pid and var/server-I.pid.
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
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "server_start: unknown option $1" >&2; exit 2 ;;
  esac
done

PIDFILE="$VAR/server.pid"
say() { echo "[server] $*" >&2; }

ours() {  # is PID $1 a vorn_server?
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null && grep -q vorn_server "/proc/$1/cmdline" 2>/dev/null
}

pidfile() { if [ "$1" = 1 ]; then echo "$PIDFILE"; else echo "$VAR/server-$1.pid"; fi; }
stop_servers() {  # every instance this set-up started, by its PID file
  local f p stopped=0
  for f in "$PIDFILE" "$VAR"/server-[0-9]*.pid; do
    [ -f "$f" ] || continue
    p="$(cat "$f" 2>/dev/null || true)"
    if ours "$p"; then
      kill "$p"
      for _ in $(seq 1 50); do ours "$p" || break; sleep 0.1; done
      say "stopped PID $p"
      stopped=1
    fi
    rm -f "$f"
  done
  [ "$stopped" = 1 ] || say "not running"
}

if [ "$STOP" = 1 ]; then
  stop_servers
  bash "$REPO/scripts/front.sh" stop --dir "$VAR/front"
  exit 0
fi

[ -f "$CONF" ] || { echo "server_start: no $CONF (run scripts/server_setup.sh)" >&2; exit 1; }
BIN="$BUILD/server/vorn_server"
[ -x "$BIN" ] || { echo "server_start: no $BIN (run scripts/server_setup.sh)" >&2; exit 1; }
command -v curl >/dev/null || { echo "server_start: curl is not installed" >&2; exit 1; }

setting() { sed -n "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*\([^#[:space:]]*\).*/\1/p" "$CONF" | tail -1; }
PORT="$(setting port)"; PORT="${PORT:-47443}"
PROCESSES="$(setting processes)"; PROCESSES="${PROCESSES:-1}"
case "$PROCESSES" in ''|*[!0-9]*|0) echo "server_start: processes takes a positive number" >&2; exit 2 ;; esac
if [ "$PROCESSES" -gt 1 ] && [ "$FRONT" = 0 ]; then
  echo "server_start: $PROCESSES processes need the front to balance them (leave out --no-front)" >&2; exit 2
fi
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
  stop_servers
fi

umask 077  # the database, its journal and the log are the server's alone
PIDS=()
started() {  # the instances started so far go again when one of them fails
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for i in $(seq 1 "$PROCESSES"); do rm -f "$(pidfile "$i")"; done
}
for I in $(seq 1 "$PROCESSES"); do
  # Each instance listens on the port given + I - 1 and logs beside the first.
  nohup "$BIN" "${ARGS[@]}" --processes "$PROCESSES" --instance "$I" </dev/null >>"$LOG.stderr" 2>&1 &
  PIDS+=("$!")
  echo "$!" > "$(pidfile "$I")"
done
PID="${PIDS[0]}"
backend_up() {  # every instance answers
  if [ "$FRONT" = 0 ]; then answers; return; fi
  for I in $(seq 1 "$PROCESSES"); do
    curl -sf --max-time 2 "http://127.0.0.1:$((BPORT + I - 1))/health" >/dev/null 2>&1 || return 1
  done
}
for _ in $(seq 1 $((TIMEOUT * 10))); do
  if backend_up; then
    if [ "$FRONT" = 1 ]; then
      CONTENT="$(setting content_dir)"; CONTENT="$(path "${CONTENT:-content}")"
      CERT="$(path "$(setting cert_file)")"; KEY="$(path "$(setting key_file)")"
      BACKENDS=()
      for I in $(seq 1 "$PROCESSES"); do BACKENDS+=(--backend "127.0.0.1:$((BPORT + I - 1))"); done
      if ! bash "$REPO/scripts/front.sh" start --dir "$VAR/front" --listen "$ADDR" --port "$PORT" \
           "${BACKENDS[@]}" --cert "$CERT" --key "$KEY" --content "$CONTENT" >/dev/null \
         || ! answers; then
        echo "server_start: the front server did not start" >&2
        started
        exit 1
      fi
    fi
    if [ "$PROCESSES" -gt 1 ]; then
      say "running at https://$ADDR:$PORT ($PROCESSES processes, PIDs ${PIDS[*]}, logs beside $LOG)"
    else
      say "running at https://$ADDR:$PORT (PID $PID, log $LOG)"
    fi
    echo "$PID"
    exit 0
  fi
  for p in "${PIDS[@]}"; do kill -0 "$p" 2>/dev/null || break 2; done
  sleep 0.1
done
echo "server_start: the server did not answer at $URL" >&2
tail -n 5 "$LOG.stderr" "$LOG" 2>/dev/null >&2 || true
started
exit 1
