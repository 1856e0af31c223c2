#!/usr/bin/env bash
# The throw-away PostgreSQL cluster CTest runs the store tests on a second
# time: "start DIR" makes a cluster in DIR that listens on a unix socket in
# DIR only (no port to collide with anything), trust authentication, fsync
# off, a role "tavro" that may create databases; "stop DIR" stops it and
# removes DIR. PostgreSQL's programs refuse to run as root: as root they run
# as the "postgres" system user the postgresql package makes.
set -euo pipefail
action=${1:?usage: test_postgres.sh start|stop DIR}
dir=${2:?usage: test_postgres.sh start|stop DIR}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL is not installed (scripts/setup installs it)" >&2; exit 1; }
as=()
[ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=postgres --regid=postgres --clear-groups --)

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "$action" in
start)
  stop
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  "${as[@]}" "$bin/initdb" -D "$dir/data" -A trust -U postgres --no-locale -E UTF8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -c fsync=off -c max_connections=400" start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
  "$bin/psql" -X -q -h "$dir" -U postgres -d postgres -c "CREATE ROLE tavro LOGIN CREATEDB"
  echo "PostgreSQL for the store tests at $dir"
  ;;
stop) stop ;;
*) echo "usage: test_postgres.sh start|stop DIR" >&2; exit 2 ;;
esac
