#!/usr/bin/env bash
# Draws the plots of docs/performance.md from the JSON that lyx_perf --json
# (and bench/post_charges_run.sh --json) wrote: the ratio of each operation
# to its per-row floor, per client; the growth of each operation from 1x to
# 10x the size (rows of a --scale10 run); the customers per second of the
# charge run by threads. PNG files, by gnuplot (Debian's gnuplot-nox).
#
#   bench/plot_perf.sh FILE.json [OUTDIR]     (OUTDIR: docs/ of the source tree)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 FILE.json [OUTDIR]" >&2; exit 2; }
json=$1
out=${2:-$here/docs}
command -v gnuplot >/dev/null || { echo "gnuplot is missing: apt-get install gnuplot-nox" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One data file per plot: a row per operation, a column per db and client.
python3 - "$json" "$work" <<'EOF'
import json, sys
rows, work = json.load(open(sys.argv[1])), sys.argv[2]
series = []
for r in rows:
    key = f"{r['db']} {r['client']}"
    if key not in series:
        series.append(key)

def table(name, ops, value):
    with open(f"{work}/{name}.dat", "w") as f:
        f.write("operation\t" + "\t".join(f'"{s}"' for s in series) + "\n")
        for op in ops:
            cells = [value(op, s) for s in series]
            f.write(f'"{op}"\t' + "\t".join("?" if v is None else f"{v:.3f}" for v in cells) + "\n")
    return bool(ops)

def find(op, s, scale):
    for r in rows:
        if r["operation"] == op and f"{r['db']} {r['client']}" == s and r.get("scale", 1) == scale:
            return r
    return None

skip = ("GetServiceCharge", "post-charges-run", "UpdateServices 20/200 threads")
ops = []
for r in rows:
    if r["operation"] not in skip and r.get("scale", 1) == 1 and r["operation"] not in ops:
        ops.append(r["operation"])
table("ratio", ops, lambda op, s: (find(op, s, 1) or {}).get("ratio"))

def growth(op, s):
    small, big = find(op, s, 1), find(op, s, 10)
    if not small or not big or not small.get("op_ms") or not big.get("op_ms"):
        return None
    return big["op_ms"] / small["op_ms"]
grown = [op for op in ops if any(growth(op, s) for s in series)]
open(f"{work}/has_growth", "w").write("1" if grown else "")
table("growth", grown, growth)

runs = [r for r in rows if r["operation"] == "post-charges-run"]
keys = []
for r in runs:
    if f"{r['db']} {r['client']}" not in keys:
        keys.append(f"{r['db']} {r['client']}")
with open(f"{work}/run.dat", "w") as f:
    f.write("threads\t" + "\t".join(f'"{k}"' for k in keys) + "\n")
    for n in sorted({r["threads"] for r in runs}):
        cells = []
        for k in keys:
            hit = [r for r in runs if f"{r['db']} {r['client']}" == k and r["threads"] == n]
            cells.append("?" if not hit or hit[0]["customers_per_s"] is None else str(hit[0]["customers_per_s"]))
        f.write(f"{n}\t" + "\t".join(cells) + "\n")
open(f"{work}/has_run", "w").write("1" if runs else "")
open(f"{work}/columns", "w").write(f"{len(series) + 1} {len(keys) + 1}\n")
EOF

read -r columns run_columns < "$work/columns"
common='set terminal pngcairo size 1100,520 font "sans,10" background "white"
set datafile separator "\t"
set datafile missing "?"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set key top left outside horizontal
set xtics rotate by -30 left noenhanced
set key noenhanced
set grid ytics'

gnuplot <<EOF
$common
set output "$out/perf-ratio.png"
set title "Operation time / per-row native floor, by client (1x size)"
set ylabel "ratio (log scale)"
set logscale y
set yrange [0.5:*]
plot for [c=2:$columns] "$work/ratio.dat" using c:xtic(1) title columnheader(c), \
     1.5 with lines dashtype 2 lc rgb "black" title "1.5x", \
     2 with lines dashtype 3 lc rgb "gray40" title "2x"
EOF
echo "$out/perf-ratio.png"

if [ -s "$work/has_growth" ]; then
  gnuplot <<EOF
$common
set output "$out/perf-growth.png"
set title "Growth from 1x to 10x the size (time at 10x / time at 1x)"
set ylabel "growth"
set yrange [0:*]
plot for [c=2:$columns] "$work/growth.dat" using c:xtic(1) title columnheader(c), \
     12 with lines dashtype 2 lc rgb "black" title "12x"
EOF
  echo "$out/perf-growth.png"
else
  echo "no 10x rows (lyx_perf --scale10): growth not drawn" >&2
fi

if [ -s "$work/has_run" ]; then
  gnuplot <<EOF
set terminal pngcairo size 800,480 font "sans,10" background "white"
set datafile separator "\t"
set datafile missing "?"
set output "$out/perf-post-charges.png"
set title "lyxsvc post-charges: customers per second by threads"
set xlabel "threads"
set ylabel "customers/s"
set key top left noenhanced
set grid
set xtics (1, 2, 4, 8)
set logscale x 2
set yrange [0:*]
plot for [c=2:$run_columns] "$work/run.dat" using 1:c with linespoints pt 7 title columnheader(c)
EOF
  echo "$out/perf-post-charges.png"
fi
