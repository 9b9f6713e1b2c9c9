#!/usr/bin/env bash
# The main job on the embedded default: installs what is missing, builds the
# component and its tools, and runs the demo in ./demo: a fresh SQLite
# database with the sample catalogue, and one customer's services through
# ordering, pricing, posting, suspending, unsuspending and closing.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target lyx_demo lyxsvc
./build/tools/lyx_demo "$PWD/demo"
