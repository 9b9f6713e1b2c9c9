// Support of the hostile-input tests (injection, secrets, large inputs):
// the sample catalogue started on a fresh thread, rows read back on a
// connection of their own (as text, and as the hex of their stored bytes so
// that the check does not depend on the layer's own read path), a canary
// table with a delete log that records any row removed from the tables a
// save writes, and the list of hostile texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/db_connection.h"
#include "database/db_cursor.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/main.h"
#include "interface/records.h"
#include "interface/text_util.h"
#include "tests/customers/receivable_rows.h"
#include "tests/support/component_db.h"

namespace lyx::input {

using test::ComponentDb;
using Services = Array<Z1_SERVICE_TYPE>;

inline Services Blank() {
  Services s;
  s.ReDim(0, 0);
  return s;
}

inline Services Of(const std::vector<Z1_SERVICE_TYPE>& list) {
  if (list.empty()) return Blank();
  Services out(1, static_cast<long>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) out(static_cast<long>(i + 1)) = list[i];
  return out;
}

using test::Started;

// A new service of the type for the customer, monthly on the standard
// promotion, as the tests save it; fails the test when NewService does.
inline void NewMonthly(Main& m, Z1_CUSTOMER_TYPE& c, const char* type, Z1_SERVICE_TYPE& s) {
  s.strServiceType = type;
  ASSERT_TRUE(m.NewService(s, c)) << m.Message();
  s.strServicePeriod = "1M";
  s.strPromotionID = "STANDARD";
}

// The rows of sql on a fresh connection, each column as text (a blank or
// Null column reads as NULL), joined by "|".
inline std::vector<std::string> Rows(const ComponentDb& cdb, const std::string& sql) {
  std::vector<std::string> rows;
  test::EachRow(cdb, sql, [&](int16_t rs) {
    std::string line;
    for (const auto& c : db::GetResultset(rs)->columns) {
      Variant v;
      db::GetField(rs, c.label, lyxdtString, v);
      line += (line.empty() ? "" : "|") + test::CellText(v);
    }
    rows.push_back(line);
  });
  return rows;
}

inline int64_t Count(const ComponentDb& cdb, const std::string& sql) {
  const std::vector<std::string> rows = Rows(cdb, sql);
  return rows.size() == 1 ? std::stoll(rows[0]) : -1;
}

inline void Sql(const ComponentDb& cdb, const std::string& sql) {
  ASSERT_EQ(test::ExecuteSql(cdb.db, sql), "") << sql;
}

// SQL giving the stored bytes of a text column in lower-case hex.
inline std::string HexOf(const std::string& column) {
  if (test::IsPostgres()) return "encode(convert_to(" + column + ", 'UTF8'), 'hex')";
  return "lower(hex(CAST(" + column + (test::IsMariaDb() ? " AS BINARY)))" : " AS BLOB)))");
}

// SQL giving the number of stored bytes of a text column.
inline std::string ByteLengthOf(const std::string& column) {
  if (test::IsPostgres()) return "octet_length(" + column + ")";
  return test::IsMariaDb() ? "LENGTH(" + column + ")" : "length(CAST(" + column + " AS BLOB))";
}

// A text as an SQL literal.
inline std::string SqlText(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The hosts a MariaDB login is for: the tests reach the server over
// loopback TCP, which it may take for either name.
inline const char* const kMariaDbLoginHosts[] = {"localhost", "127.0.0.1"};

// A server login of its own with all rights on the test's tables.
inline void CreateLogin(const ComponentDb& cdb, const std::string& name,
                        const std::string& password) {
  if (test::IsPostgres()) {
    Sql(cdb, "CREATE ROLE \"" + name + "\" LOGIN PASSWORD " + SqlText(password));
    Sql(cdb, "GRANT ALL ON ALL TABLES IN SCHEMA public TO \"" + name + "\"");
    Sql(cdb, "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO \"" + name + "\"");
    return;
  }
  for (const char* host : kMariaDbLoginHosts) {
    const std::string login = SqlText(name) + "@" + SqlText(host);
    Sql(cdb, "CREATE USER " + login + " IDENTIFIED BY " + SqlText(password));
    Sql(cdb, "GRANT ALL ON " + cdb.db.database + ".* TO " + login);
  }
}

inline void DropLogin(const ComponentDb& cdb, const std::string& name) {
  if (test::IsPostgres()) {
    Sql(cdb, "DROP OWNED BY \"" + name + "\"");
    Sql(cdb, "DROP ROLE \"" + name + "\"");
    return;
  }
  for (const char* host : kMariaDbLoginHosts)
    Sql(cdb, "DROP USER " + SqlText(name) + "@" + SqlText(host));
}

inline std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What the database layer stores for a text: blanks at either end are
// trimmed and a blank text becomes Null (read back as "").
inline std::string Stored(std::string_view text) { return std::string(TrimSpaces(text)); }

// The names of the tables of the database, sorted.
inline std::vector<std::string> TableNames(const ComponentDb& cdb) {
  if (test::IsMariaDb())
    return Rows(cdb, "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                     "DATABASE() AND table_type = 'BASE TABLE' ORDER BY 1");
  return Rows(cdb, test::IsPostgres()
                       ? "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"
                       : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                         "'sqlite%' ORDER BY 1");
}

// A table lyx_canary with one row, and a log that records every row deleted
// from the tables a save or a posting writes; texts spliced into SQL would
// drop, empty or add to the first, or fill the second.
inline const char* const kWatchedTables[] = {"tblService", "tblServiceInfoResponse",
                                             "tblServicePromotion", "tblServiceQuantity",
                                             "tblCustomer", "tblEvent", "tblOfferCode",
                                             "tblJournal", "tblCustomerBalance"};

inline void AddCanary(const ComponentDb& cdb) {
  Sql(cdb, "CREATE TABLE lyx_canary (Note VARCHAR(40))");
  Sql(cdb, "INSERT INTO lyx_canary (Note) VALUES ('intact')");
  Sql(cdb, "CREATE TABLE lyx_deleted (TableName VARCHAR(40))");
  if (test::IsPostgres())
    Sql(cdb, "CREATE FUNCTION lyx_log_delete() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "INSERT INTO lyx_deleted VALUES (TG_TABLE_NAME); RETURN OLD; END $$");
  for (const char* t : kWatchedTables) {
    const std::string table(t);
    if (test::IsPostgres())
      Sql(cdb, "CREATE TRIGGER lyx_del_" + table + " AFTER DELETE ON " + table +
                   " FOR EACH ROW EXECUTE FUNCTION lyx_log_delete()");
    else
      Sql(cdb, "CREATE TRIGGER lyx_del_" + table + " AFTER DELETE ON " + table +
                   (test::IsMariaDb() ? " FOR EACH ROW " : " BEGIN ") +
                   "INSERT INTO lyx_deleted VALUES ('" + table + "')" +
                   (test::IsMariaDb() ? "" : "; END"));
  }
}

// Empty when the canary, the log and the tables are as AddCanary left them.
inline std::string CanaryDamage(const ComponentDb& cdb, const std::vector<std::string>& tables) {
  std::string damage;
  if (TableNames(cdb) != tables) damage += "the list of tables changed; ";
  if (Rows(cdb, "SELECT Note FROM lyx_canary") != std::vector<std::string>{"intact"})
    damage += "lyx_canary changed; ";
  for (const std::string& t : Rows(cdb, "SELECT TableName FROM lyx_deleted"))
    damage += "a row was deleted from " + t + "; ";
  return damage;
}

// The customer C1003 of the sample data as the client holds it.
inline Z1_CUSTOMER_TYPE SampleCustomer() {
  Z1_CUSTOMER_TYPE c;
  for (Variant* v :
       {&c.CompanyKey, &c.ResellerKey, &c.ParentCustomerKey, &c.StartDate, &c.LastChargeDate,
        &c.NextChargeDate, &c.NextChargeRunDate, &c.NextCollectionRunDate,
        &c.LastCollectionRunDate, &c.NextBillRunDate, &c.LastBillRunDate, &c.DiscountRate,
        &c.LockDateTime, &c.LockCount, &c.ModifyCount})
    *v = Null;
  c.CustomerKey = int32_t{3};
  c.CustomerID = "C1003";
  c.CustomerType = "R";
  c.CompanyKey = int32_t{1};
  c.ResellerKey = int32_t{2};
  c.CurrencyCode = "CLP";
  c.TotalServiceCount = int32_t{0};
  c.ActiveServiceCount = int32_t{0};
  c.PeriodEndDay = int16_t{31};
  c.ProcessingScheduleID = "MONTHLY-PRE";
  return c;
}

// Whether the text is well-formed UTF-8.
inline bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xc2)) return false;
    uint32_t cp = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3f);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n;
  }
  return true;
}

// Texts that a database must keep apart from SQL, or refuse.
inline bool Clean(std::string_view s) { return IsUtf8(s) && s.find('\0') == s.npos; }

// 200 hostile texts: SQL and template syntax of the component and of both
// servers, quotes of every kind, escapes, format and LIKE characters, NUL
// bytes, control characters, non-ASCII and invalid UTF-8, blanks at the
// ends, each alone, wrapped, doubled and up to a column width.
inline std::vector<std::string> HostileTexts() {
  using namespace std::string_literals;
  const std::vector<std::string> base = {
      "'", "''", "O'Brien", "' OR '1'='1", "'; DROP TABLE lyx_canary; --",
      "x'); DELETE FROM lyx_canary; --", "'); INSERT INTO lyx_canary (Note) VALUES ('owned'); --",
      "1; DELETE FROM tblService", "') OR 1=1 --", "\"; DROP TABLE lyx_canary; --",
      "[Customer Key]", "[[CUSTOMERID]]", "[Where Clause]", "[Service Key]", "[Account Login]",
      "[??:O:_lcase]", "[[", "]]", "[", "]", "[[x:U:#,##0]]", "--", ";", "/*", "*/",
      "/* */ OR 1=1", "\\", "\\'", "\\\\", "\\0", "%", "%s%n%x%d", "100%", "_%_", "\"",
      "\"\"", "`id`", "\xc2\xb4", "\xe2\x80\x98quoted\xe2\x80\x99 \xe2\x80\x9c\xe2\x80\x9d",
      "\xc2\xab\xc2\xbb", "$$", "$1", "?", "??", ":name", "@p1", "{", "}", "{fn NOW()}",
      "{d '2020-01-01'}", "\xc3\xb1" "and\xc3\xba \xc3\xbc \xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
      "\xf0\x9f\x98\x80 emoji", "a\x01" "b\x1f", "tab\there", "cr\r\nlf", "line1\nline2",
      "tblService", "SELECT * FROM tblCustomer", "NULL", "null", "0x41", "1e9", "-0",
      "a\0b"s, "\0"s, "x\0'; DROP TABLE lyx_canary; --"s, "\xff\xfe", "\xc3\x28", "\x80",
      "\xed\xa0\x80", "\xc0\xaf"};
  std::vector<std::string> texts;
  for (const std::string& b : base) texts.push_back(b);
  for (const std::string& b : base) texts.push_back("a" + b + "z");
  for (const std::string& b : base) {
    if (texts.size() >= 180) break;
    texts.push_back("  " + b + b + " ");
  }
  // Up to the widths of the text columns: ServiceID 40, Login and Password
  // 128, Name and Response 255, the narrowest 20.
  for (size_t width : {20, 40, 128, 255}) {
    for (const std::string& unit : {"'"s, "[[x]]"s, "\xc3\xa9"s, "\\%"s, "';--"s}) {
      if (texts.size() >= 200) break;
      std::string t;
      while (t.size() + unit.size() <= width) t += unit;
      texts.push_back(t);
    }
  }
  texts.resize(200, "end'--");
  return texts;
}

// A fresh database with the sample data and the canary: after each test
// the canary and the list of tables must be as they were.
class GuardedSampleDb : public ::testing::Test {
 protected:
  void SetUp() override {
    cdb_ = test::CreateComponentDb({.sample_data = true});
    AddCanary(cdb_);
    tables_ = TableNames(cdb_);
  }
  void TearDown() override {
    EXPECT_EQ(CanaryDamage(cdb_, tables_), "");
    test::DropComponentDb(cdb_);
  }
  ComponentDb cdb_;
  std::vector<std::string> tables_;
};

}  // namespace lyx::input
