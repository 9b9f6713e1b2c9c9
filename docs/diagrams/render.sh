#!/usr/bin/env bash
# Renders every graphviz source of docs/diagrams/ into an SVG and a PNG
# beside it. Needs graphviz (Debian: apt-get install graphviz); the build
# and the tests do not.
#
#   bash docs/diagrams/render.sh
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v dot >/dev/null; then
  echo "render.sh: graphviz is missing; install it with: sudo apt-get install graphviz" >&2
  exit 2
fi
for source in *.dot; do
  name="${source%.dot}"
  dot -Tsvg "$source" -o "$name.svg"
  dot -Tpng -Gdpi=96 "$source" -o "$name.png"
  echo "$name.svg $name.png"
done
