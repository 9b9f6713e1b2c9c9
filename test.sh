#!/usr/bin/env bash
# Builds the component and runs the whole test suite: every test program on
# SQLite and, against a throwaway PostgreSQL cluster and a throwaway MariaDB
# server, on PostgreSQL and MariaDB, with SQLite and PostgreSQL once through
# their native clients and once through ODBC; then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer (SQLite and PostgreSQL);
# then the threaded charge run and the HTTP service under ThreadSanitizer
# (SQLite and PostgreSQL, native and through ODBC); then the fuzz targets
# (clang, sanitizers) for a bounded number of runs. The browser tests of the
# web console (headless Chromium) and a short load run of the HTTP service
# are among the ctest tests.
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

# The unit tests of the layer and the business units once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, on SQLite and PostgreSQL
# through their native clients (leaks inside ODBC drivers are suppressed).
SAN="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
SAN_DIRS="database services charging customers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYX_BUILD_BENCH=OFF \
  -DLYX_TEST_ODBC=OFF -DLYX_TEST_MARIADB=OFF -DCMAKE_CXX_FLAGS="$SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="$SAN" -DCMAKE_SHARED_LINKER_FLAGS="$SAN"
cmake --build build-asan -j "$JOBS" --target $(printf 'lyx_%s_tests ' $SAN_DIRS)
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" \
  -R "^($(echo $SAN_DIRS | tr ' ' '|'))(_postgres)?\$"

# The charge run of lyxsvc post-charges, one component per thread, under
# ThreadSanitizer, on SQLite and PostgreSQL through their native clients and
# through ODBC: only the tools test program and lyxsvc are built, and only
# the tests of the suite PostChargesRun run (in the program and through
# lyxsvc), the big run over 200 customers, and those of lyxsvc serve (its
# sessions, idempotency store and worker pool shared by the HTTP threads).
# A race fails the test that ran into it (lyxsvc started by a test reports
# it in its exit status, a server in its log). Nothing
# is suppressed: the run starts its components one at a time because the
# PostgreSQL ODBC driver sets the process's locale while it connects.
TSAN="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYX_BUILD_BENCH=OFF \
  -DLYX_TEST_ODBC=ON -DLYX_TEST_MARIADB=OFF -DCMAKE_CXX_FLAGS="$TSAN" \
  -DCMAKE_EXE_LINKER_FLAGS="$TSAN" -DCMAKE_SHARED_LINKER_FLAGS="$TSAN" \
  -DCMAKE_MODULE_LINKER_FLAGS="$TSAN"
cmake --build build-tsan -j "$JOBS" --target lyx_tools_tests lyxsvc
TSAN_OPTIONS="halt_on_error=1" \
  GTEST_FILTER='PostChargesRun.*:Serve*' LYXSVC_CHARGE_RUN_CUSTOMERS=200 \
  ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -R '^tools(_postgres)?(_odbc)?$'

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLYX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$JOBS"
ctest --test-dir build-fuzz --output-on-failure -j "$JOBS"
