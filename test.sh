#!/usr/bin/env bash
# Builds the component and runs the whole test suite: every test program on
# SQLite and, against a throwaway PostgreSQL cluster and a throwaway MariaDB
# server, on PostgreSQL and MariaDB, with SQLite and PostgreSQL once through
# their native clients and once through ODBC; then the fuzz targets (clang,
# sanitizers) for a bounded number of runs.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}

bash scripts/deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"

export LYX_PG_DIR=${LYX_PG_DIR:-/tmp/lyx-pg-test-$$}
export LYX_MARIADB_DIR=${LYX_MARIADB_DIR:-/tmp/lyx-mariadb-test-$$}
trap 'bash "$ROOT/tests/support/pg_cluster.sh" stop; bash "$ROOT/tests/support/mariadb_server.sh" stop' EXIT
. "$(bash tests/support/pg_cluster.sh start)"
. "$(bash tests/support/mariadb_server.sh start)"

ctest --test-dir build --output-on-failure -j "$JOBS"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLYX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$JOBS"
ctest --test-dir build-fuzz --output-on-failure -j "$JOBS"
