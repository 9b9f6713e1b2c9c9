#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL cluster for the test suite.
# The cluster listens only on a unix socket in its own folder (no TCP) and
# runs as a non-root user. It writes the connection settings to
# $LYX_PG_DIR/env, which the tests read through the variables it exports.
#   pg_cluster.sh start   -> initdb (first time) and start
#   pg_cluster.sh stop    -> stop and remove the folder
set -euo pipefail

LYX_PG_DIR=${LYX_PG_DIR:-/tmp/lyx-pg-cluster}
PGBIN=${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}
# The system user that owns the cluster (LYX_PG_USER is the database user).
RUN_AS=${LYX_PG_OWNER:-postgres}

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u "$RUN_AS" -- "$@"; else "$@"; fi
}

start() {
  if [ -z "$PGBIN" ] || [ ! -x "$PGBIN/initdb" ]; then
    echo "pg_cluster: PostgreSQL server binaries not found" >&2
    exit 1
  fi
  if [ "$(id -u)" = 0 ] && ! id "$RUN_AS" >/dev/null 2>&1; then
    useradd --system --no-create-home "$RUN_AS"
  fi
  mkdir -p "$LYX_PG_DIR/sock"
  if [ "$(id -u)" = 0 ]; then chown -R "$RUN_AS" "$LYX_PG_DIR"; fi
  chmod 700 "$LYX_PG_DIR"
  if [ ! -f "$LYX_PG_DIR/data/PG_VERSION" ]; then
    local pw
    pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    printf '%s\n' "$pw" > "$LYX_PG_DIR/pwfile"
    if [ "$(id -u)" = 0 ]; then chown "$RUN_AS" "$LYX_PG_DIR/pwfile"; fi
    as_owner "$PGBIN/initdb" -D "$LYX_PG_DIR/data" -U lyx --pwfile="$LYX_PG_DIR/pwfile" \
      --auth-local=scram-sha-256 --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
  fi
  if ! as_owner "$PGBIN/pg_ctl" -D "$LYX_PG_DIR/data" status >/dev/null 2>&1; then
    as_owner "$PGBIN/pg_ctl" -D "$LYX_PG_DIR/data" -l "$LYX_PG_DIR/server.log" -w \
      -o "-c listen_addresses='' -c unix_socket_directories='$LYX_PG_DIR/sock' -c fsync=off -c max_connections=200" \
      start >/dev/null
  fi
  {
    echo "export LYX_PG_SERVER='$LYX_PG_DIR/sock'"
    echo "export LYX_PG_USER=lyx"
    echo "export LYX_PG_PASSWORD_FILE='$LYX_PG_DIR/pwfile'"
    echo "export LYX_PG_DRIVER='PostgreSQL Unicode'"
  } > "$LYX_PG_DIR/env"
  chmod 644 "$LYX_PG_DIR/env" "$LYX_PG_DIR/pwfile"
  echo "$LYX_PG_DIR/env"
}

stop() {
  if [ -d "$LYX_PG_DIR/data" ]; then
    as_owner "$PGBIN/pg_ctl" -D "$LYX_PG_DIR/data" -m fast stop >/dev/null 2>&1 || true
  fi
  rm -rf "$LYX_PG_DIR"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
