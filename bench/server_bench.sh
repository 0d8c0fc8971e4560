#!/usr/bin/env bash
# The server's figures: isLogin, getCalendar and userLogin over keep-alive HTTPS on
# loopback against a small static file of the same server, and a 1 MiB range of a 20 MiB
# file against a whole 1 MiB file, with wrk, interleaved, RUNS times each. Uses its own
# temporary key, certificate, database and port (a free one the server picks, unless
# --port says), so it does not touch var/ nor meet another run on the same machine.
# bench/run.sh calls it; the output is one line per measurement: LABEL REQUESTS_PER_SECOND.
#
#   bench/server_bench.sh [--build-dir DIR] [--port N] [--seconds S] [--runs N] [--threads T] [--connections C]
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$REPO/build"
PORT=0
SECONDS_=3
RUNS=3
THREADS=4
CONNS=8
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD="$(realpath -m "$2")"; shift 2 ;;
    --port) PORT="$2"; shift 2 ;;
    --seconds) SECONDS_="$2"; shift 2 ;;
    --runs) RUNS="$2"; shift 2 ;;
    --threads) THREADS="$2"; shift 2 ;;
    --connections) CONNS="$2"; shift 2 ;;
    *) echo "bench: unknown option $1" >&2; exit 2 ;;
  esac
done
for t in wrk curl openssl md5sum; do command -v $t >/dev/null || { echo "bench: $t is not installed" >&2; exit 1; }; done
SERVER="$BUILD/server/vorn_server"
ADMIN="$BUILD/server/vorn_admin"
[ -x "$SERVER" ] && [ -x "$ADMIN" ] || { echo "bench: build vorn_server and vorn_admin in $BUILD first" >&2; exit 1; }

DIR="$(mktemp -d)"
SERVER_PID=""
finish() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  rm -rf "$DIR"
}
trap finish EXIT

openssl rand -hex 16 > "$DIR/shared_key"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$DIR/server.key" -out "$DIR/server.pem" \
  -days 1 -subj /CN=localhost -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
mkdir -p "$DIR/content"
head -c 4096 /dev/urandom > "$DIR/content/static4k.bin"
head -c $((1024 * 1024)) /dev/urandom > "$DIR/content/whole1m.bin"
head -c $((20 * 1024 * 1024)) /dev/urandom > "$DIR/content/big20m.bin"
cat > "$DIR/server.conf" <<CONF
port = $PORT
cert_file = server.pem
key_file = server.key
shared_key_file = shared_key
database = vorn.db
content_dir = content
log_file = server.log
CONF
"$ADMIN" --config "$DIR/server.conf" init >/dev/null
"$ADMIN" --config "$DIR/server.conf" account-add bench --password benchpw1 --course A=2099-12-31 >/dev/null
"$SERVER" --config "$DIR/server.conf" &
SERVER_PID=$!
if [ "$PORT" = 0 ]; then
  for _ in $(seq 1 500); do
    # The log may not exist yet: that is no failure of this script (set -e, pipefail).
    PORT="$(sed -n 's|.*listening on https://127\.0\.0\.1:\([0-9][0-9]*\).*|\1|p' "$DIR/server.log" 2>/dev/null | head -1 || true)"
    [ -n "$PORT" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.01
  done
  [ -n "$PORT" ] || { echo "bench: the server did not start" >&2; exit 1; }
fi
BASE="https://127.0.0.1:$PORT"
for _ in $(seq 1 100); do curl -sf --cacert "$DIR/server.pem" "$BASE/health" >/dev/null && break; sleep 0.1; done

KEY="$(cat "$DIR/shared_key")"
md5() { printf %s "$1" | md5sum | cut -c1-32; }
DIGEST="$(md5 benchpw1)"
DEVICE="$(md5 "${KEY}bench-device")"
LOGIN="$BASE/vorn/api_video_android_141.php?action=userLogin&ver=141&os=android&osver=bench&account=bench&password=$DIGEST&deviceid=$DEVICE&safekey=$(md5 "${KEY}bench$DIGEST")"
REPLY="$(curl -sf --cacert "$DIR/server.pem" "$LOGIN")"
[ "${REPLY%%|*}" = 1 ] || { echo "bench: sign-in failed: ${REPLY:0:80}" >&2; exit 1; }
ISLOGIN="$BASE/vorn/api_video_android_141.php?action=isLogin&os=android&account=bench&deviceid=$DEVICE&safekey=$(md5 "${KEY}bench$DEVICE")"
[ "$(curl -sf --cacert "$DIR/server.pem" "$ISLOGIN")" = "1|ok" ] || { echo "bench: isLogin is not valid" >&2; exit 1; }

CAL="$BASE/vorn/api_video_android_141.php?action=getCalendar&os=android&deviceid=$DEVICE&account=bench&year=2026&month=12&safekey=$(md5 "${KEY}bench202612")"
case "$(curl -sf --cacert "$DIR/server.pem" "$CAL")" in 1\|ok\|*) ;; *) echo "bench: getCalendar is not valid" >&2; exit 1 ;; esac
[ "$(curl -sf --cacert "$DIR/server.pem" -r 0-1048575 "$BASE/content/big20m.bin" | wc -c)" = 1048576 ] || { echo "bench: the range request failed" >&2; exit 1; }

echo "# wrk -t$THREADS -c$CONNS -d${SECONDS_}s x $RUNS, keep-alive HTTPS on loopback, $(nproc) cores" >&2
run() {
  local label="$1" url="$2" out
  shift 2
  out="$(wrk -t"$THREADS" -c"$CONNS" -d"${SECONDS_}s" "$@" "$url")"
  if grep -q "Non-2xx" <<<"$out"; then echo "bench: $label: $(grep Non-2xx <<<"$out")" >&2; exit 1; fi
  printf '%s %s\n' "$label" "$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
}
for _ in $(seq 1 "$RUNS"); do
  run static4k "$BASE/content/static4k.bin"
  run isLogin "$ISLOGIN"
  run getCalendar "$CAL"
  run userLogin "$LOGIN"
  run whole1m "$BASE/content/whole1m.bin"
  run range1m "$BASE/content/big20m.bin" -H "Range: bytes=1048576-2097151"
done
