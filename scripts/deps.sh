#!/usr/bin/env bash
# Installs the Debian packages the component, its tests and its tools need,
# when any is missing. Runs apt-get as root, or through sudo when available.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql sqlite3
  libsqlite3-dev libpq-dev
  postgresql mariadb-server mariadb-client odbc-mariadb util-linux
  nlohmann-json3-dev libcli11-dev libcpp-httplib-dev help2man jq libsodium-dev openssl
  chromium chromium-driver wrk python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null; then SUDO=sudo; else
    echo "missing packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
