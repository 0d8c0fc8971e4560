#!/usr/bin/env bash
# A private PostgreSQL for the tests: Debian's postgresql binaries, a new cluster in a
# temporary folder, listening only on a socket in that folder, run by an unprivileged user
# (as root: nobody, who owns the folder; otherwise the calling user).
#
#   postgres_cluster.sh start STATE_DIR   # writes STATE_DIR/uri (the maintenance database)
#   postgres_cluster.sh stop STATE_DIR    # stops it and removes its folder
#
# VORN_PG_DURABLE=1 keeps fsync on (the benchmarks measure a server as a school runs it);
# VORN_PG_OPTIONS adds server options ("-c shared_buffers=512MB ...").
#
# ctest runs start as a fixture's setup and stop as its cleanup, so the cluster goes even
# when tests fail. A cluster left by a run that was killed is stopped by the next start.
set -euo pipefail

CMD="${1:-}" STATE="${2:-}"
[ -n "$CMD" ] && [ -n "$STATE" ] || { echo "usage: postgres_cluster.sh start|stop STATE_DIR" >&2; exit 2; }

# The newest installed version's binaries, wherever Debian put them.
bindir() {
  local d
  d="$(pg_config --bindir 2>/dev/null || true)"
  if [ -x "$d/initdb" ]; then echo "$d"; return; fi
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ]; then echo "$d"; return; fi
  done
  echo "postgres_cluster: no PostgreSQL server binaries (scripts/setup.sh installs postgresql)" >&2
  exit 1
}

as_owner() {  # runs "$@" as the cluster's user
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

stop() {
  local base
  base="$(cat "$STATE/base" 2>/dev/null || true)"
  if [ -n "$base" ] && [ -d "$base/data" ]; then
    (cd "$base" && as_owner "$(bindir)/pg_ctl" -D "$base/data" -m immediate -w stop >/dev/null 2>&1) || true
  fi
  case "$base" in /tmp/vorn-pg.*|"${TMPDIR:-/tmp}"/vorn-pg.*) rm -rf "$base" ;; esac
  rm -rf "$STATE"
}

case "$CMD" in
  stop) stop; exit 0 ;;
  start) ;;
  *) echo "usage: postgres_cluster.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac

stop
BIN="$(bindir)"
mkdir -p "$STATE"
# Short: the socket's path must fit in 107 bytes.
BASE="$(mktemp -d "${TMPDIR:-/tmp}/vorn-pg.XXXXXX")"
echo "$BASE" > "$STATE/base"
if [ "$(id -u)" = 0 ]; then chown nobody "$BASE"; fi
cd "$BASE"
as_owner "$BIN/initdb" -D "$BASE/data" --auth=trust -U vorn_test -E UTF8 --locale=C.UTF-8 >"$BASE/initdb.log" 2>&1 ||
  { cat "$BASE/initdb.log" >&2; exit 1; }
# The tests' own cluster: nothing of it outlives the run, so it need not survive a crash of
# the machine (fsync off). synchronous_commit stays on, as the server expects.
OPTIONS="-k $BASE -c listen_addresses= -c max_connections=400"
if [ "${VORN_PG_DURABLE:-0}" != 1 ]; then OPTIONS+=" -c fsync=off -c full_page_writes=off"; fi
OPTIONS+=" ${VORN_PG_OPTIONS:-}"
as_owner "$BIN/pg_ctl" -D "$BASE/data" -l "$BASE/server.log" -w -t 60 -o "$OPTIONS" start >/dev/null ||
  { tail -n 20 "$BASE/server.log" >&2; exit 1; }
echo "postgresql:///postgres?host=$BASE&user=vorn_test" > "$STATE/uri"
echo "postgres_cluster: running in $BASE"
