#!/usr/bin/env bash
# Starts or stops a throwaway MariaDB server for the test suite.
# The server has its own data folder, reads no option files (--no-defaults),
# listens on loopback and on a unix socket in its folder, and runs as a
# non-root user. It writes the connection settings to $LYX_MARIADB_DIR/env,
# which the tests read through the variables it exports.
#   mariadb_server.sh start   -> install the data folder (first time) and start
#   mariadb_server.sh stop    -> stop and remove the folder
set -euo pipefail

LYX_MARIADB_DIR=${LYX_MARIADB_DIR:-/tmp/lyx-mariadb}
# The system user that owns the server's files.
RUN_AS=${LYX_MARIADB_OWNER:-mysql}
PORT=${LYX_MARIADB_PORT:-}
LAUNCHED=0

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u "$RUN_AS" -- "$@"; else "$@"; fi
}

client() {
  mariadb --no-defaults --protocol=socket --socket="$LYX_MARIADB_DIR/sock/mysqld.sock" -uroot "$@"
}

free_port() {
  local p
  for p in $(seq "${1:-3307}" 3399); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  echo "mariadb_server: no free port in 3307-3399" >&2
  exit 1
}

launch() {
  as_owner /usr/sbin/mariadbd --no-defaults --datadir="$LYX_MARIADB_DIR/data" \
    --socket="$LYX_MARIADB_DIR/sock/mysqld.sock" --pid-file="$LYX_MARIADB_DIR/mysqld.pid" \
    --bind-address=127.0.0.1 --port="$PORT" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-flush-log-at-trx-commit=2 --innodb-buffer-pool-size=256M \
    --lower-case-table-names=1 --max-connections=300 --log-error="$LYX_MARIADB_DIR/server.log" \
    >/dev/null 2>&1 &
  LAUNCHED=$!
}

# Up to a minute for the server to answer on its socket; less when it
# stops before that.
wait_until_up() {
  local i
  for i in $(seq 1 120); do
    client -e "SELECT 1" >/dev/null 2>&1 && return 0
    kill -0 "$LAUNCHED" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# Stops the server of the folder, if one runs, and keeps the folder.
stop_server() {
  if [ -f "$LYX_MARIADB_DIR/mysqld.pid" ]; then
    local pid
    pid=$(cat "$LYX_MARIADB_DIR/mysqld.pid")
    kill "$pid" 2>/dev/null || true
    local i
    for i in $(seq 1 60); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.5
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$LYX_MARIADB_DIR/mysqld.pid"
  fi
  # A server still starting has written no pid file yet.
  pkill -f -- "--datadir=$LYX_MARIADB_DIR/data" 2>/dev/null || true
}

start() {
  if ! command -v mariadbd >/dev/null && [ ! -x /usr/sbin/mariadbd ]; then
    echo "mariadb_server: MariaDB server binaries not found" >&2
    exit 1
  fi
  if [ "$(id -u)" = 0 ] && ! id "$RUN_AS" >/dev/null 2>&1; then
    useradd --system --no-create-home "$RUN_AS"
  fi
  mkdir -p "$LYX_MARIADB_DIR/sock"
  if [ "$(id -u)" = 0 ]; then chown -R "$RUN_AS" "$LYX_MARIADB_DIR"; fi
  chmod 755 "$LYX_MARIADB_DIR"
  local fresh=0
  if [ ! -d "$LYX_MARIADB_DIR/data/mysql" ]; then
    as_owner mariadb-install-db --no-defaults --datadir="$LYX_MARIADB_DIR/data" \
      --auth-root-authentication-method=socket --skip-test-db >"$LYX_MARIADB_DIR/install.log" 2>&1
    fresh=1
  fi
  local chosen=0
  if [ -f "$LYX_MARIADB_DIR/port" ]; then PORT=$(cat "$LYX_MARIADB_DIR/port"); fi
  if [ -z "$PORT" ]; then PORT=$(free_port); chosen=1; fi
  if ! client -e "SELECT 1" >/dev/null 2>&1; then
    # A port found free can be taken by another program before the server
    # binds it: the server then stops at once, and another port is tried.
    local attempt
    for attempt in 1 2 3; do
      echo "$PORT" > "$LYX_MARIADB_DIR/port"
      launch
      wait_until_up && break
      echo "mariadb_server: server did not start on port $PORT; its log ends:" >&2
      tail -n 15 "$LYX_MARIADB_DIR/server.log" >&2 2>/dev/null || true
      stop_server
      [ "$chosen" = 1 ] && [ "$attempt" -lt 3 ] || { echo "mariadb_server: server did not start" >&2; exit 1; }
      PORT=$(free_port "$((PORT + 1))")
    done
  fi
  if [ "$fresh" = 1 ] || [ ! -f "$LYX_MARIADB_DIR/pwfile" ]; then
    local pw
    pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    printf '%s\n' "$pw" > "$LYX_MARIADB_DIR/pwfile"
    # The test user may create and drop the databases of the tests.
    client -e "CREATE OR REPLACE USER 'lyx'@'localhost' IDENTIFIED BY '$pw';
               CREATE OR REPLACE USER 'lyx'@'127.0.0.1' IDENTIFIED BY '$pw';
               GRANT ALL PRIVILEGES ON *.* TO 'lyx'@'localhost' WITH GRANT OPTION;
               GRANT ALL PRIVILEGES ON *.* TO 'lyx'@'127.0.0.1' WITH GRANT OPTION;"
  fi
  {
    echo "export LYX_MARIADB_SERVER='127.0.0.1'"
    echo "export LYX_MARIADB_PORT='$PORT'"
    echo "export LYX_MARIADB_USER=lyx"
    echo "export LYX_MARIADB_PASSWORD_FILE='$LYX_MARIADB_DIR/pwfile'"
    echo "export LYX_MARIADB_DRIVER='MariaDB Unicode'"
  } > "$LYX_MARIADB_DIR/env"
  chmod 644 "$LYX_MARIADB_DIR/env" "$LYX_MARIADB_DIR/pwfile"
  echo "$LYX_MARIADB_DIR/env"
}

stop() {
  stop_server
  rm -rf "$LYX_MARIADB_DIR"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
