#!/usr/bin/env bash
# Sets up the local school server, once; later runs only redo what is missing or stale.
#
#   scripts/server_setup.sh [--build-dir DIR] [--jobs N] [--no-build] [--no-content] [--reseed]
#                           [--no-accounts]
#
# Makes, under var/ (git-ignored; VORN_LOCAL_DIR overrides):
#   shared_key              the request key (the app build reads the same file)
#   ca/ca.pem, ca/ca.key    a local certificate authority (the app build trusts ca.pem)
#   ca/server.pem/.key      the server's certificate for 127.0.0.1 and localhost
#   server.conf             the server's settings
#   vorn.db                 the database with the demo accounts, notes and catalogue
#   demo_accounts.txt       the demo accounts and their passwords, and the demo staff account
#   content/                generated clips and tracks (about 40 MB)
# and builds vorn_server and vorn_admin in DIR (default build-server).
# Run it before configuring the app's build: the app embeds ca/ca.pem at configure time.
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VAR="${VORN_LOCAL_DIR:-$REPO/var}"
BUILD="$REPO/build-server"
JOBS="$(nproc 2>/dev/null || echo 2)"
[ "$JOBS" -gt 6 ] && JOBS=6
DO_BUILD=1
DO_CONTENT=1
RESEED=0
SHOW_ACCOUNTS=1

while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD="$(realpath -m "$2")"; shift 2 ;;
    --jobs) JOBS="$2"; shift 2 ;;
    --no-build) DO_BUILD=0; shift ;;
    --no-content) DO_CONTENT=0; shift ;;
    --reseed) RESEED=1; shift ;;
    --no-accounts) SHOW_ACCOUNTS=0; shift ;;  # the caller prints them itself
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "server_setup: unknown option $1" >&2; exit 2 ;;
  esac
done

say() { echo "[setup] $*"; }
# Passes each line on as it comes, with a tag in front (sed would hold them back while its
# output is a pipe, and a build would seem silent until it ends).
tagged() { local line; while IFS= read -r line || [ -n "$line" ]; do printf '%s %s\n' "$1" "$line"; done; }
need() { command -v "$1" >/dev/null 2>&1 || { echo "server_setup: $1 is not installed" >&2; exit 1; }; }
need openssl

# Everything here is this user's alone (the database holds password hashes, names and
# device identifiers) except the content, which the front server's workers (nobody, when
# run as root) must read: var/ can be passed through but not listed.
umask 077
mkdir -p "$VAR/ca"
chmod 711 "$VAR"
chmod 700 "$VAR/ca"
for f in "$VAR"/server.conf "$VAR"/vorn.db* "$VAR"/server.log* "$VAR"/server.*.log "$VAR"/demo_accounts.txt; do
  [ -f "$f" ] && chmod 600 "$f"
done

# --- content, in the background while the rest goes on ---
CONTENT_PID=""
if [ "$DO_CONTENT" = 1 ]; then
  need python3; need ffmpeg; need espeak-ng; need lame
  (umask 022; python3 "$REPO/tools/content/generate_content.py" --out "$VAR/content" --jobs "$JOBS") &
  CONTENT_PID=$!
fi
cleanup() { [ -n "$CONTENT_PID" ] && kill "$CONTENT_PID" 2>/dev/null || true; }
trap cleanup INT TERM

# --- shared key (same format as the build's own generation) ---
if [ ! -s "$VAR/shared_key" ]; then
  (umask 077; openssl rand -hex 16 > "$VAR/shared_key.tmp")
  mv "$VAR/shared_key.tmp" "$VAR/shared_key"
  say "new shared key in $VAR/shared_key"
fi
if ! grep -Eqx '[0-9a-f]{32}' "$VAR/shared_key"; then
  echo "server_setup: $VAR/shared_key does not hold 32 lower-case hex digits" >&2; exit 1
fi

# --- local CA and server certificate ---
CA="$VAR/ca"
if [ ! -s "$CA/ca.pem" ] || [ ! -s "$CA/ca.key" ]; then
  (umask 077; openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$CA/ca.key.tmp" 2>/dev/null)
  openssl req -x509 -new -key "$CA/ca.key.tmp" -sha256 -days 3650 -subj "/CN=Vorn local development CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$CA/ca.pem.tmp"
  mv "$CA/ca.key.tmp" "$CA/ca.key"; mv "$CA/ca.pem.tmp" "$CA/ca.pem"
  rm -f "$CA/server.pem"
  say "new local CA in $CA/ca.pem"
fi
if [ ! -s "$CA/server.pem" ] || [ ! -s "$CA/server.key" ] \
   || ! openssl verify -CAfile "$CA/ca.pem" "$CA/server.pem" >/dev/null 2>&1 \
   || ! openssl x509 -in "$CA/server.pem" -noout -checkend $((30 * 86400)) >/dev/null 2>&1; then
  (umask 077; openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$CA/server.key.tmp" 2>/dev/null)
  openssl req -new -key "$CA/server.key.tmp" -subj "/CN=localhost" -out "$CA/server.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" \
    "subjectAltName=IP:127.0.0.1,DNS:localhost" > "$CA/server.ext"
  openssl x509 -req -in "$CA/server.csr" -CA "$CA/ca.pem" -CAkey "$CA/ca.key" -CAcreateserial -days 397 -sha256 \
    -extfile "$CA/server.ext" -out "$CA/server.pem.tmp" 2>/dev/null
  mv "$CA/server.key.tmp" "$CA/server.key"; mv "$CA/server.pem.tmp" "$CA/server.pem"
  rm -f "$CA/server.csr" "$CA/server.ext"
  say "new server certificate for 127.0.0.1 and localhost in $CA/server.pem"
fi

# --- settings (paths relative to this file) ---
if [ ! -f "$VAR/server.conf" ]; then
  cat > "$VAR/server.conf" <<'CONF'
# Settings of the local school server (written by scripts/server_setup.sh).
# Paths are relative to this file. See: vorn_server --help
listen_address = 127.0.0.1
port = 47443
cert_file = ca/server.pem
key_file = ca/server.key
shared_key_file = shared_key
database = vorn.db
content_dir = content
log_file = server.log
# The staff page's header (/staff/).
school_name = Vorn English Demo School
CONF
  say "settings in $VAR/server.conf"
fi

# --- server binaries ---
if [ "$DO_BUILD" = 1 ]; then
  need cmake; need ninja
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    say "configuring $BUILD"
    cmake -S "$REPO" -B "$BUILD" -G Ninja -DVORN_BUILD_APP=OFF -DVORN_BUILD_TESTS=OFF -DVORN_LOCAL_DIR="$VAR" >/dev/null
  fi
  say "building vorn_server and vorn_admin in $BUILD"
  # pipefail: a failed build fails the set-up.
  cmake --build "$BUILD" --target vorn_server vorn_admin -j "$JOBS" | tagged "[build]"
fi
ADMIN="$BUILD/server/vorn_admin"
[ -x "$ADMIN" ] || { echo "server_setup: $ADMIN is missing (run without --no-build)" >&2; exit 1; }

# --- database and demo seed ---
"$ADMIN" --config "$VAR/server.conf" init | tagged "[setup]"
MONTH="$(date +%Y-%m)"
SEEDED="$("$ADMIN" --config "$VAR/server.conf" demo-month)"
if [ "$RESEED" = 1 ] || [ "$SEEDED" != "$MONTH" ] || [ ! -s "$VAR/demo_accounts.txt" ]; then
  # The calendar notes follow the current month, so a new month seeds again (new passwords).
  "$ADMIN" --config "$VAR/server.conf" seed-demo --accounts-out "$VAR/demo_accounts.txt" >/dev/null
  # A staff account for the staff page, with a new password at every seed as the pupils get.
  if "$ADMIN" --config "$VAR/server.conf" staff-list | grep -q '^demo-staff '; then
    STAFF_PW="$("$ADMIN" --config "$VAR/server.conf" staff-passwd demo-staff | sed -n 's/^.*demo-staff: \([a-z0-9]*\);.*$/\1/p')"
  else
    STAFF_PW="$("$ADMIN" --config "$VAR/server.conf" staff-add demo-staff --name "Demo teacher" | sed -n 's/^.* with password \([a-z0-9]*\)$/\1/p')"
  fi
  [ -n "$STAFF_PW" ] || { echo "server_setup: no password for the demo staff account" >&2; exit 1; }
  STAFF_PORT="$(sed -n 's/^port *= *\([0-9]*\).*$/\1/p' "$VAR/server.conf" | tail -n 1)"
  printf 'Staff page https://127.0.0.1:%s/staff/: staff account demo-staff, password %s\n' "${STAFF_PORT:-47443}" \
    "$STAFF_PW" >> "$VAR/demo_accounts.txt"
  say "demo data seeded for $MONTH"
fi

# --- wait for the content ---
if [ -n "$CONTENT_PID" ]; then
  if ! wait "$CONTENT_PID"; then
    CONTENT_PID=""
    echo "server_setup: content generation failed" >&2; exit 1
  fi
  CONTENT_PID=""
fi

say "ready: start the server with scripts/server_start.sh"
if [ "$SHOW_ACCOUNTS" = 1 ]; then cat "$VAR/demo_accounts.txt"; fi
