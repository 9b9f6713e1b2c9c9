#!/usr/bin/env bash
# The main job on the embedded default: installs what is missing, builds the
# component and runs the example client against a SQLite database file in
# ./demo (created there from the schema and the sample data): it starts the
# component, orders a mailbox for a sample customer and lists its services.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target lyx_example
mkdir -p demo
./build/lyx_example "$PWD/demo/lyxservice.db" "$PWD/demo/LyxService63S.ini"
