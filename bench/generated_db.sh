# Sourced by the bench scripts: a new database with the sample catalogue
# and N generated customers (keys from 1001, CustomerID G<key>, each with an
# ordered mailbox and an ordered web hosting service, keys <key>0 and
# <key>1), on SQLite or on the PostgreSQL server of LYX_PG_SERVER. Needs
# LYXSVC (the program) and work (a scratch folder) set by the caller.

# The generated customers and their services, as SQL.
customers_sql() {
  python3 - "$1" <<'PY'
import sys
n = int(sys.argv[1])
out = []
for i in range(n):
    c = 1001 + i
    out.append(
        "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
        "ResellerKey, LanguageCode, CurrencyCode, Status, TotalServiceCount, ActiveServiceCount, "
        "ProcessingScheduleID, StartDate, PeriodEndDay, TaxCode, LockCount, ModifyCount) VALUES "
        f"({c}, 'G{c}', 'Generated customer {c}', 'B', 1, 1, 'EN', 'USD', 'A', 2, 0, "
        "'MONTHLY', '2026-01-01', 14, 'METRO', 0, 0);")
    out.append(
        "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, CurrentCredit, "
        "CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) VALUES "
        f"({c}, '0', '0', '0', '0', '0', '0', '0');")
    for k, (stype, name) in enumerate((("EMAIL", "Mailbox"), ("WEBHOST", "Web site"))):
        s = c * 10 + k
        out.append(
            "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
            "ServiceType, ServicePeriod, PromotionID, AccountFlag, Status, StartDate, "
            "NextChargeDate, NextChargeDay, FreeOpenFlag, FreeCloseFlag, SwitchChargeFlag, Login, "
            "Name, CreateUserID, CreateDateTime) VALUES "
            f"({s}, {c}, 'G{s}', {s}, '{stype}', '1M', 'STANDARD', 0, 'R', '2026-03-01', "
            f"'2026-03-14', 14, 0, 0, 0, 'user{s}', '{name} {c}', 'bench', '2026-02-20 10:00:00');")
print("BEGIN;")
print("\n".join(out))
print("COMMIT;")
PY
}

pg_password() { head -n1 "${LYX_PG_PASSWORD_FILE:-/dev/null}" 2>/dev/null || true; }

# make_db BACKEND NAME CUSTOMERS: the new database; prints the connection
# options of lyxsvc.
make_db() {
  local backend=$1 name=$2 customers=$3
  if [ "$backend" = sqlite ]; then
    "$LYXSVC" init --sample --force --db "$work/$name.db" --ini "$work/$name.ini" >/dev/null
    customers_sql "$customers" | sqlite3 "$work/$name.db"
    echo "--db $work/$name.db --ini $work/$name.ini"
    return
  fi
  local user=${LYX_PG_USER:-lyx}
  PGPASSWORD=$(pg_password) psql -q -h "$LYX_PG_SERVER" -U "$user" -d postgres \
    -c "DROP DATABASE IF EXISTS $name" -c "CREATE DATABASE $name" >/dev/null
  "$LYXSVC" init --sample --server "$LYX_PG_SERVER" --database "$name" --user "$user" \
    --password-file "$LYX_PG_PASSWORD_FILE" --ini "$work/$name.ini" >/dev/null
  customers_sql "$customers" | PGPASSWORD=$(pg_password) psql -q -v ON_ERROR_STOP=1 \
    -h "$LYX_PG_SERVER" -U "$user" -d "$name" >/dev/null
  PGPASSWORD=$(pg_password) psql -q -h "$LYX_PG_SERVER" -U "$user" -d "$name" -c "VACUUM ANALYZE" >/dev/null
  echo "--server $LYX_PG_SERVER --database $name --user $user --password-file $LYX_PG_PASSWORD_FILE --ini $work/$name.ini"
}

# db_query BACKEND NAME SQL: the rows of a query, fields separated by "|".
db_query() {
  if [ "$1" = sqlite ]; then
    sqlite3 "$work/$2.db" "$3"
  else
    PGPASSWORD=$(pg_password) psql -X -q -A -t -h "$LYX_PG_SERVER" -U "${LYX_PG_USER:-lyx}" \
      -d "$2" -c "$3"
  fi
}

drop_db() {
  [ "$1" = postgres ] || return 0
  PGPASSWORD=$(pg_password) psql -q -h "$LYX_PG_SERVER" -U "${LYX_PG_USER:-lyx}" -d postgres \
    -c "DROP DATABASE IF EXISTS $2 WITH (FORCE)" >/dev/null
}
