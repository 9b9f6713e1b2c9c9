"""The figures and the checks of bench/http_load.sh, from what its runs left in
its scratch folder: mixed.txt (bench/http/load.lua's record of the mixed run),
reads.jsonl (one line per read run), the database's answers (locks.txt,
twice.txt, charged.txt, names.txt) and the server's exit status.

Prints the table per route and one line per check; exits 1 when any check
fails. Asserts nothing about speed.
"""
import collections
import json
import re
import sys

work, server_status, threads, connections, mixed = sys.argv[1:6]
failures = []


def check(ok, what):
    print(("ok     " if ok else "FAILED ") + what)
    if not ok:
        failures.append(what)


def percentile(values, p):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100.0 * len(ordered)))]


# The mixed run: per route, requests/s and latency from the script's timing.
seconds = 0.0
socket_errors = 0
by_route = collections.defaultdict(list)     # route -> microseconds
statuses = collections.defaultdict(collections.Counter)
saved, lost = collections.Counter(), collections.Counter()
postings = collections.defaultdict(collections.Counter)  # customer -> outcome -> n
# wrk has been seen, rarely, to hand a thread's strings to done() with bytes
# garbled: such a line is counted, and only a garbled timing sample is
# passed over (the outcomes of saves and postings must all be readable).
unreadable = collections.Counter()  # kind of line -> count
for line in open(f"{work}/mixed.txt", encoding="utf-8", errors="replace"):
    f = line.split()
    try:
        if "\ufffd" in line:
            raise ValueError(line)
        if f[0] == "seconds":
            seconds = float(f[1])
        elif f[0] == "socket_errors":
            socket_errors = int(f[1])
        elif f[0] == "sample":
            route, status, micros = f[1], int(f[2]), int(f[3])
            by_route[route].append(micros)
            statuses[route][status] += 1
        elif f[0] == "saved":
            saved[f[1]] += int(f[2])
        elif f[0] == "lost":
            lost[f[1]] += int(f[2])
        elif f[0] == "posting":
            postings[f[1]][f[2]] += 1
        else:
            raise ValueError(line)
    except (ValueError, IndexError):
        unreadable["sample" if f and f[0].startswith("sample") else "other"] += 1

reads = [json.loads(l) for l in open(f"{work}/reads.jsonl") if l.strip()]

print(f"\n| run | route | requests | requests/s | p50 ms | p99 ms | answers |")
print("|---|---|---:|---:|---:|---:|---|")
names = {"list": "GET /customers?search=", "customer": "GET /customers/{id}",
         "services": "GET /customers/{id}/services", "journal": "GET /customers/{id}/journal",
         "balance": "GET /customers/{id}/balance", "load": "GET /customers/{id}/services",
         "full": "POST /call/LoadService", "save": "POST /call/UpdateServices", "posting": "POST /customers/{id}/charges"}
routes = ["list", "customer", "services", "journal", "balance", "load", "full", "save", "posting"]
for route in routes:
    t = by_route.get(route, [])
    answers = ", ".join(f"{s}: {n}" for s, n in sorted(statuses[route].items()))
    label = names[route] + (" (loads of a save)" if route in ("load", "full") else "")
    rate = len(t) / seconds if seconds else 0
    p50, p99 = percentile(t, 50), percentile(t, 99)
    print(f"| mixed, {mixed} conn. | {label} | {len(t)} | {rate:.0f} | "
          f"{(p50 or 0) / 1000:.2f} | {(p99 or 0) / 1000:.2f} | {answers} |")
total = sum(len(t) for t in by_route.values())
print(f"| mixed, {mixed} conn. | all | {total} | {total / seconds if seconds else 0:.0f} "
      f"| | | |")
for r in reads:
    rate = r["requests"] / r["seconds"] if r["seconds"] else 0
    answers = "all 2xx" if r["non_2xx"] == 0 else f"{r['non_2xx']} not 2xx"
    print(f"| reads, {connections} conn. | {names[r['route']]} | {r['requests']} | {rate:.0f} | "
          f"{r['p50_ms']:.2f} | {r['p99_ms']:.2f} | {answers} |")
print()

check(unreadable["other"] == 0,
      f"every outcome of the mixed run readable ({unreadable['sample']} timing samples "
      f"unreadable, passed over)")

# Every route answered, with the statuses it may answer.
for route in routes:
    s = statuses[route]
    allowed = {200, 409, 422} if route in ("save", "posting") else {200}
    check(s[200] > 0 and set(s) <= allowed,
          f"mixed {route}: 2xx answers, nothing but {sorted(allowed)} ({dict(s)})")
for r in reads:
    check(r["requests"] > 0 and r["non_2xx"] == 0,
          f"reads {r['route']}: every one of {r['requests']} answered 2xx")
check(socket_errors == 0 and all(r["socket_errors"] == 0 and r["timeouts"] == 0 for r in reads),
      "no connection error or timeout")
check(server_status == "0", f"the server stopped on SIGTERM with status 0 ({server_status})")

# No lock mark left.
locks = open(f"{work}/locks.txt").read().split()
check(locks == ["0"], f"no lock mark left (customers with LockUserID set: {locks})")

# No lost update: a service's number is its saves answered true, more only by
# saves whose answer was never read (the run ended, a connection dropped).
bad = []
stored = {}
for line in open(f"{work}/names.txt"):
    key, _, name = line.rstrip("\n").partition("|")
    m = re.search(r" #(\d+)$", name)
    stored[key] = int(m.group(1)) if m else 0
for key in set(stored) | set(saved):
    n = stored.get(key, 0)
    if not saved[key] <= n <= saved[key] + lost[key]:
        bad.append(f"{key}: stored #{n}, {saved[key]} answered true, {lost[key]} unanswered")
check(not bad and sum(saved.values()) > 0,
      f"no lost update: {sum(saved.values())} saves answered true, each stored "
      f"({sum(lost.values())} unanswered) {bad[:5]}")

# No double charge: no journal row twice; each customer answered "charged" at
# most once, and only customers whose posting answered "charged" (or went
# unanswered) have journal rows.
twice = [l for l in open(f"{work}/twice.txt") if l.strip()]
check(not twice, f"no service charged twice for a span {twice[:5]}")
charged_twice = [c for c, o in postings.items() if o["charged"] > 1]
check(not charged_twice, f"no customer answered \"charged\" twice {charged_twice[:5]}")
in_journal = {l.strip() for l in open(f"{work}/charged.txt") if l.strip()}
unexplained = sorted(c for c in in_journal
                     if postings[c]["charged"] == 0 and postings[c]["unanswered"] == 0)
check(not unexplained and in_journal,
      f"{len(in_journal)} customers charged, each by a posting answered so {unexplained[:5]}")

sys.exit(1 if failures else 0)
