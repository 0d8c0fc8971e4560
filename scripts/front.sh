#!/usr/bin/env bash
# Starts or stops the front server (nginx) of the local school server, unprivileged, with
# its configuration, logs and temporary files under DIR (default var/front).
#
#   scripts/front.sh start --port P --backend HOST:PORT [--backend HOST:PORT ...] --cert FILE --key FILE --content DIR
#                          [--listen ADDR] [--dir DIR] [--conn-per-address N] [--api-rate R]
#                          [--api-burst B] [--timeout SECONDS] [--log-max-bytes N] [--log-files N]
#   scripts/front.sh stop [--dir DIR]
#
# start prints nginx's master PID alone on standard output once it answers on its port.
# Several --backend options: the API is balanced over them (each request to the server
# process with the fewest requests in flight; one that fails to answer passes it on).
# The access and error logs rotate by size (default 10 MiB, 5 older files of each): a small
# keeper, started with nginx and ended with it, checks them every 5 seconds.
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VAR="${VORN_LOCAL_DIR:-$REPO/var}"
DIR="$VAR/front"
LISTEN=127.0.0.1
PORT="" BACKEND="" CERT="" KEY="" CONTENT=""
BACKENDS=()
CONN=64 RATE=20 BURST=60 TIMEOUT=10
LOG_MAX=$((10 * 1024 * 1024)) LOG_FILES=5 LOG_CHECK=5

CMD="${1:-}"; shift || true
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) DIR="$(realpath -m "$2")"; shift 2 ;;
    --listen) LISTEN="$2"; shift 2 ;;
    --port) PORT="$2"; shift 2 ;;
    --backend) BACKEND="$2"; BACKENDS+=("$2"); shift 2 ;;
    --cert) CERT="$(realpath -m "$2")"; shift 2 ;;
    --key) KEY="$(realpath -m "$2")"; shift 2 ;;
    --content) CONTENT="$(realpath -m "$2")"; shift 2 ;;
    --conn-per-address) CONN="$2"; shift 2 ;;
    --api-rate) RATE="$2"; shift 2 ;;
    --api-burst) BURST="$2"; shift 2 ;;
    --timeout) TIMEOUT="$2"; shift 2 ;;
    --log-max-bytes) LOG_MAX="$2"; shift 2 ;;
    --log-files) LOG_FILES="$2"; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "front: unknown option $1" >&2; exit 2 ;;
  esac
done

say() { echo "[front] $*" >&2; }
PIDFILE="$DIR/nginx.pid"
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
ours() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null && grep -q nginx "/proc/$1/cmdline" 2>/dev/null; }
KEEPER_PID="$DIR/logkeeper.pid"
stop_keeper() {  # the keeper runs in a process group of its own (its sleep included)
  local k
  k="$(cat "$KEEPER_PID" 2>/dev/null || true)"
  if [ -n "$k" ] && grep -q vorn-front-logkeeper "/proc/$k/cmdline" 2>/dev/null; then kill -- "-$k" 2>/dev/null || true; fi
  rm -f "$KEEPER_PID"
}

case "$CMD" in
  stop)
    PID="$(cat "$PIDFILE" 2>/dev/null || true)"
    if ours "$PID"; then
      kill "$PID"  # TERM: nginx's fast shutdown
      for _ in $(seq 1 50); do ours "$PID" || break; sleep 0.1; done
      say "stopped PID $PID"
    fi
    rm -f "$PIDFILE"
    stop_keeper
    exit 0 ;;
  start) ;;
  *) echo "usage: front.sh start|stop [options] (--help)" >&2; exit 2 ;;
esac

[ -x "$NGINX" ] || { echo "front: nginx is not installed (scripts/setup.sh installs nginx-light)" >&2; exit 1; }
for v in PORT BACKEND CERT KEY CONTENT; do
  [ -n "${!v}" ] || { echo "front: --$(echo "$v" | tr A-Z a-z) is required" >&2; exit 2; }
done
for f in "$CERT" "$KEY"; do [ -s "$f" ] || { echo "front: no $f" >&2; exit 1; }; done
for v in LOG_MAX LOG_FILES; do
  case "${!v}" in ''|*[!0-9]*|0) echo "front: --$(echo "$v" | tr A-Z_ a-z-) takes a positive number" >&2; exit 2 ;; esac
done
case "$DIR$CONTENT$CERT$KEY" in *[[:space:]\;\{\}\'\"]*)
  echo "front: paths with blanks, quotes, braces or ';' cannot go into nginx.conf" >&2; exit 1 ;;
esac

umask 077
mkdir -p "$DIR/tmp"
# As root nginx's workers run as nobody: they must reach the content (and only that) and
# their temporary folders, which nginx itself hands over to them.
USER_LINE=""
if [ "$(id -u)" = 0 ]; then
  USER_LINE="user nobody $(id -gn nobody 2>/dev/null || echo nogroup);"
  # The workers open the logs again themselves after a rotation (the files are theirs,
  # mode 600): they pass through this folder without listing it.
  chmod 711 "$DIR"
fi
for b in "${BACKENDS[@]}"; do
  case "$b" in *[!0-9A-Za-z.:\[\]-]*) echo "front: --backend takes HOST:PORT, not $b" >&2; exit 2 ;; esac
done
UPSTREAMS=""
for b in "${BACKENDS[@]}"; do UPSTREAMS+="server $b; "; done
cp "$REPO/server/front/proxy.conf" "$DIR/proxy.conf"
cp "$REPO/server/front/staff_proxy.conf" "$DIR/staff_proxy.conf"
sed -e "s|@USER@|$USER_LINE|" -e "s|@FRONT@|$DIR|g" -e "s|@LISTEN@|$LISTEN:$PORT|" -e "s|@BACKENDS@|$UPSTREAMS|" \
    -e "s|@CERT@|$CERT|" -e "s|@KEY@|$KEY|" -e "s|@CONTENT@|$CONTENT|" -e "s|@CONN_PER_ADDRESS@|$CONN|" \
    -e "s|@API_RATE@|$RATE|" -e "s|@API_BURST@|$BURST|" \
    "$REPO/server/front/nginx.conf.in" > "$DIR/nginx.conf"

OLD="$(cat "$PIDFILE" 2>/dev/null || true)"
if ours "$OLD"; then kill "$OLD"; for _ in $(seq 1 50); do ours "$OLD" || break; sleep 0.1; done; fi
"$NGINX" -p "$DIR" -c "$DIR/nginx.conf" -e "$DIR/error.log" 2>>"$DIR/error.log" \
  || { echo "front: nginx did not start:" >&2; tail -n 5 "$DIR/error.log" >&2; exit 1; }
for _ in $(seq 1 $((TIMEOUT * 10))); do
  PID="$(cat "$PIDFILE" 2>/dev/null || true)"
  if ours "$PID" && (exec 3<>"/dev/tcp/$LISTEN/$PORT") 2>/dev/null; then
    stop_keeper
    # Rotation by size: older files .1 (newest) to .N, then nginx reopens its logs (USR1).
    # Standard streams closed, so that a caller reading this script's output is not held.
    VORN_DIR="$DIR" VORN_PID="$PID" VORN_MAX="$LOG_MAX" VORN_FILES="$LOG_FILES" VORN_CHECK="$LOG_CHECK" \
      setsid bash -c '
        while kill -0 "$VORN_PID" 2>/dev/null; do
          for f in access.log error.log; do
            size=$(stat -c %s "$VORN_DIR/$f" 2>/dev/null || echo 0)
            [ "$size" -ge "$VORN_MAX" ] || continue
            for i in $(seq $((VORN_FILES - 1)) -1 1); do
              [ -f "$VORN_DIR/$f.$i" ] && mv -f "$VORN_DIR/$f.$i" "$VORN_DIR/$f.$((i + 1))"
            done
            mv -f "$VORN_DIR/$f" "$VORN_DIR/$f.1"
            kill -USR1 "$VORN_PID" 2>/dev/null || true
          done
          sleep "$VORN_CHECK"
        done' vorn-front-logkeeper </dev/null >/dev/null 2>&1 &
    echo $! > "$KEEPER_PID"
    say "https://$LISTEN:$PORT (PID $PID) in front of ${BACKENDS[*]}; logs in $DIR"
    echo "$PID"
    exit 0
  fi
  sleep 0.1
done
echo "front: nginx does not answer on $LISTEN:$PORT" >&2
tail -n 5 "$DIR/error.log" >&2 || true
exit 1
