#!/usr/bin/env bash
# lyxsvc serve under load: a new database of generated customers
# (bench/generated_db.sh), a clerk with a bearer token, `lyxsvc serve
# --threads N` on a free loopback port, then wrk (bench/http/load.lua), each
# run bounded in time:
#
#   1. a mixed run, one connection per wrk thread: reads of every read route,
#      saves (a load of a customer's services, then UpdateServices of that
#      array with a service renamed) and postings (POST .../charges), the saves
#      and postings on a few customers so that they meet;
#   2. one run per read route (the customers list with a search, a customer,
#      its services, journal and balance) over every customer.
#
# Prints requests per second and the 50th and 99th percentile latency per
# route (the mixed run's from the script's own timing of each request, the
# read runs' from wrk's latency distribution). Then stops the server with
# SIGTERM and checks, on the database, what the reliability tests check:
# no lost update (each renamed service's number equals the saves answered
# true, give or take saves whose answer was never read), no double charge (no
# journal row twice for a service, start date and subtype; no customer
# answered "charged" twice), no lock mark left (LockUserID NULL everywhere);
# and that every route answered 2xx, reads nothing else, saves and postings
# only 2xx or a refusal (409, 422). A failed check makes the exit status 1.
#
#   bench/http_load.sh [--backend sqlite|postgres] [--customers N] [--seconds S]
#                      [--threads N] [--connections C] [--mixed-connections M]
#                      [--smoke] [--keep DIR] [--overhead ROUNDS]
#
# --smoke: 40 customers, 2-second runs (the ctest http_load_smoke).
# --overhead ROUNDS: no wrk run; build/bench/lyx_http_overhead times a save and
# a posting in-process and through the server instead (6 x ROUNDS customers).
# PostgreSQL needs its variables (. "$(bash tests/support/pg_cluster.sh start)").
set -euo pipefail
export PGOPTIONS="--client-min-messages=warning"

here=$(cd "$(dirname "$0")/.." && pwd)
LYXSVC=${LYXSVC:-$here/build/tools/lyxsvc}
backend=sqlite customers=2000 seconds=10 threads=4 connections=16 mixed=8 keep="" overhead=0
usage="usage: $0 [--backend sqlite|postgres] [--customers N] [--seconds S] [--threads N]
          [--connections C] [--mixed-connections M] [--smoke] [--keep DIR] [--overhead ROUNDS]"
while [ $# -gt 0 ]; do
  case "$1" in
    --backend) backend=$2; shift 2 ;;
    --customers) customers=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --connections) connections=$2; shift 2 ;;
    --mixed-connections) mixed=$2; shift 2 ;;
    --smoke) customers=40 seconds=2 connections=8 mixed=4; shift ;;
    --keep) keep=$2; shift 2 ;;
    --overhead) overhead=$2; customers=$(( 6 * $2 )); shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
case "$backend" in
  sqlite) ;;
  postgres) [ -n "${LYX_PG_SERVER:-}" ] || { echo "LYX_PG_SERVER not set" >&2; exit 2; } ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
[ -x "$LYXSVC" ] || { echo "$LYXSVC not built (cmake --build build)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 2; }

work=$(mktemp -d /tmp/lyx-http-load.XXXXXX)
name="lyx_http_load_$$"
server_pid=""
finish() {
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" || true
  drop_db "$backend" "$name" || true
  if [ -n "$keep" ]; then mkdir -p "$keep" && cp -r "$work"/. "$keep"/; fi
  rm -rf "$work"
}
trap finish EXIT
. "$here/bench/generated_db.sh"

options=$(make_db "$backend" "$name" "$customers")
users="$work/users.json"
printf 'load-clerk-password\n' > "$work/clerk.password"
"$LYXSVC" user add clerk --role clerk --users "$users" --password-file "$work/clerk.password" \
  >/dev/null
token=$("$LYXSVC" user token clerk --users "$users")

# shellcheck disable=SC2086
"$LYXSVC" serve $options --users "$users" --listen 127.0.0.1:0 --threads "$threads" \
  > "$work/serve.out" 2> "$work/serve.err" &
server_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/serve.out")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$port" ] || { echo "lyxsvc serve did not start:" >&2; cat "$work/serve.err" >&2; exit 1; }
url="http://127.0.0.1:$port"
if [ "$overhead" -gt 0 ]; then
  echo "$token" > "$work/token"
  # shellcheck disable=SC2086
  "${LYX_HTTP_OVERHEAD:-$here/build/bench/lyx_http_overhead}" --url "$url" \
    --token-file "$work/token" --first 1001 --rounds "$overhead" $options --as bench
  exit 0
fi

export LYX_TOKEN=$token LYX_FIRST=1001 LYX_CUSTOMERS=$customers
lua="$here/bench/http/load.lua"
echo "lyxsvc serve --threads $threads on $backend, $customers customers, ${seconds}s runs;" \
     "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
LYX_MODE=mixed LYX_RESULT="$work/mixed.txt" \
  wrk -t "$mixed" -c "$mixed" -d "${seconds}s" --timeout 20s -s "$lua" "$url" > "$work/mixed.wrk"
: > "$work/reads.jsonl"
for route in list customer services journal balance; do
  LYX_MODE=$route wrk -t "$(( connections < 4 ? connections : 4 ))" -c "$connections" \
    -d "${seconds}s" --timeout 20s -s "$lua" "$url" > "$work/$route.wrk"
  tail -n 1 "$work/$route.wrk" >> "$work/reads.jsonl"
done

kill -TERM "$server_pid"
server_status=0
wait "$server_pid" || server_status=$?
server_pid=""

db_query "$backend" "$name" \
  "SELECT COUNT(*) FROM tblCustomer WHERE LockUserID IS NOT NULL" > "$work/locks.txt"
db_query "$backend" "$name" \
  "SELECT ServiceKey, StartDate, SubType, COUNT(*) FROM tblJournal
   GROUP BY ServiceKey, StartDate, SubType HAVING COUNT(*) > 1" > "$work/twice.txt"
db_query "$backend" "$name" \
  "SELECT DISTINCT c.CustomerID FROM tblJournal j JOIN tblCustomer c
   ON c.CustomerKey = j.SourceCustomerKey" > "$work/charged.txt"
db_query "$backend" "$name" "SELECT ServiceKey, Name FROM tblService" > "$work/names.txt"

python3 "$here/bench/http/load_check.py" "$work" "$server_status" "$threads" "$connections" \
  "$mixed"
