#!/usr/bin/env bash
# The charge run an operator schedules, measured: `lyxsvc post-charges` over
# generated customers (2,000 by default, each with an ordered mailbox and an
# ordered web hosting service, on the sample catalogue) on SQLite and on
# PostgreSQL, through each client (native and ODBC), with 1, 2, 4 and 8
# threads (SQLite caps them at 2: "threads_used"). Prints customers per
# second and the speed-up against one thread (target: at least 0.6 x N on
# PostgreSQL, never slower than one thread on SQLite); with
# --json FILE adds the rows (operation "post-charges-run") to the JSON file
# that lyx_perf --json wrote, replacing the rows an earlier run left for the
# same database and client.
# Each run starts on a new database made with `lyxsvc init --sample`.
# Benchmarks only: nothing is asserted.
#
#   bench/post_charges_run.sh [--json FILE] [--customers N] [--backend sqlite,postgres]
#                             [--client native,odbc]
#
# PostgreSQL runs when LYX_PG_SERVER is set (. "$(bash tests/support/pg_cluster.sh start)").
set -euo pipefail
export PGOPTIONS="--client-min-messages=warning"

here=$(cd "$(dirname "$0")/.." && pwd)
LYXSVC=${LYXSVC:-$here/build/tools/lyxsvc}
json="" customers=2000 backends="sqlite,postgres" clients="native,odbc"
while [ $# -gt 0 ]; do
  case "$1" in
    --json) json=$2; shift 2 ;;
    --customers) customers=$2; shift 2 ;;
    --backend) backends=$2; shift 2 ;;
    --client) clients=$2; shift 2 ;;
    *) echo "usage: $0 [--json FILE] [--customers N] [--backend sqlite,postgres] [--client native,odbc]" >&2
       exit 2 ;;
  esac
done
[ -x "$LYXSVC" ] || { echo "$LYXSVC not built (cmake --build build)" >&2; exit 2; }

work=$(mktemp -d /tmp/lyx-post-charges-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
rows="$work/rows.jsonl"
: > "$rows"

. "$here/bench/generated_db.sh"

# run BACKEND CLIENT THREADS: one charge run; prints a line and adds a row.
run() {
  local backend=$1 client=$2 threads=$3 driver
  case "$backend" in sqlite) driver="SQLite3" ;; postgres) driver="PostgreSQL Unicode" ;; esac
  [ "$client" = odbc ] && driver="ODBC:$driver"
  local name="lyx_pcr_$$_${backend}_${client}_$threads"
  local options
  options=$(make_db "$backend" "$name" "$customers")
  local start end
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  "$LYXSVC" post-charges $options --driver "$driver" --threads "$threads" --as bench \
    > "$work/summary.txt" 2> "$work/progress.txt" || true
  end=$(date +%s.%N)
  drop_db "$backend" "$name"
  local charged used
  charged=$(sed -n 's/^Customers charged: \([0-9]*\) of .*/\1/p' "$work/summary.txt")
  used=$(sed -n 's/.* \([0-9]*\) threads\{0,1\} instead of .*/\1/p' "$work/progress.txt")
  python3 - "$backend" "$client" "$threads" "${charged:-0}" "$customers" "$start" "$end" \
    "${used:-$threads}" >> "$rows" <<'EOF'
import json, sys
db, client, threads, charged, total, start, end, used = sys.argv[1:]
seconds = float(end) - float(start)
charged = int(charged)
rate = charged / seconds if seconds > 0 else None
print(json.dumps({"db": db, "client": client, "operation": "post-charges-run",
                  "op_ms": 1000 * seconds / charged if charged else None, "native_ms": None,
                  "ratio": None, "set_floor_ms": None, "statements": None,
                  "floor_statements": None, "threads": int(threads),
                  "threads_used": int(used), "customers": int(total),
                  "charged": charged, "seconds": round(seconds, 3),
                  "customers_per_s": round(rate, 1) if rate else None}))
sys.stderr.write(f"{db} {client} {threads} thread(s): {charged} of {total} customers charged "
                 f"in {seconds:.2f} s, {rate or 0:.1f} customers/s\n")
EOF
}

for backend in ${backends//,/ }; do
  if [ "$backend" = postgres ] && [ -z "${LYX_PG_SERVER:-}" ]; then
    echo "LYX_PG_SERVER not set: PostgreSQL left out" >&2
    continue
  fi
  for client in ${clients//,/ }; do
    for threads in 1 2 4 8; do run "$backend" "$client" "$threads"; done
  done
done

# The scaling against one thread of the same client, and the JSON rows.
python3 - "$rows" "$json" <<'EOF'
import json, os, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
for r in rows:
    one = [o for o in rows if o["db"] == r["db"] and o["client"] == r["client"] and o["threads"] == 1]
    if one and one[0]["customers_per_s"] and r["customers_per_s"]:
        r["speedup"] = round(r["customers_per_s"] / one[0]["customers_per_s"], 2)
# Target: 0.6 x N on a server; on SQLite (one writer) never slower than one
# thread, within 5 % of noise.
def target(r):
    return 0.95 if r["db"] == "sqlite" else 0.6 * r["threads"]
print("| db | client | threads | used | customers/s | speed-up | target | met |")
print("|---|---|---:|---:|---:|---:|---:|---|")
for r in rows:
    up = r.get("speedup")
    ok = "-" if r["threads"] == 1 or up is None else ("yes" if up >= target(r) else "NO")
    print(f"| {r['db']} | {r['client']} | {r['threads']} | {r['threads_used']} | "
          f"{r['customers_per_s']} | {up} | {round(target(r), 2)} | {ok} |")
path = sys.argv[2]
if path:
    old = json.load(open(path)) if os.path.exists(path) else []
    ran = {(r["db"], r["client"]) for r in rows}
    kept = [r for r in old
            if r.get("operation") != "post-charges-run" or (r["db"], r["client"]) not in ran]
    with open(path, "w") as f:
        f.write("[\n" + ",\n".join("  " + json.dumps(r) for r in kept + rows) + "\n]\n")
EOF
