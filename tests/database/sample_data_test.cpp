// The sample data (schema/sample/sample.sql) and its settings file
// (schema/sample/LyxService63S.ini), which every demo and component test
// starts from: the file is plain backend-neutral INSERTs with explicit keys
// and stored forms, it loads on the backend of the run, the catalogue links
// up, every sold type and period has a price, the taxes, customers and
// amounts agree with each other, the settings name rows that exist, and the
// component starts on the pair without a message.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "database/schema_setup.h"
#include "interface/main.h"
#include "interface/value.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

// The paths hang on the source directory passed in at compile time, so the files are found
// whatever directory the test runs in. The order of these constants matters: they are initialised
// from top to bottom, and the paths below read kSampleDir, which must already be built.
const std::string kSampleDir = std::string(LYX_SOURCE_DIR) + "/schema/sample";
const std::string kSampleSql = kSampleDir + "/sample.sql";
const std::string kSampleIni = kSampleDir + "/LyxService63S.ini";
// Read for its key columns on whichever backend the run uses, because GeneratedKeys matches the
// SQLite wording of an automatic key.
const std::string kSqliteSchema = std::string(LYX_SOURCE_DIR) + "/schema/sqlite/schema.sql";

// Binary mode hands the bytes over unchanged, so the checks see exactly what the file holds. A
// file that cannot be opened gives an empty string and no error, so callers have to test for that
// themselves.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Today as 'YYYY-MM-DD' (local time, as the component's "now").
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  // tm_year counts from 1900 and tm_mon from 0, so January 2026 arrives as 126 and 0. The zero
  // padding gives the same form as the stored dates, which lets the SQL compare the two even where
  // dates are kept as text.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// The search goes on behind the inserted text, so the replacement may contain what it replaces.
// Quote depends on this: looking again at the same place would double the same apostrophe for
// ever. The searched text must not be empty, since an empty one is found at every position and the
// loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// Makes an SQL literal by doubling the apostrophes inside: it's becomes 'it''s'. Tokenize undoes
// the same form when it reads the sample file.
std::string Quote(const std::string& text) { return "'" + Replace(text, "'", "''") + "'"; }

// ---------------------------------------------------------------------------
// Reading the loaded database through plain ODBC
// ---------------------------------------------------------------------------

using Row = std::vector<std::optional<std::string>>;

struct QueryResult {
  std::string error;  // empty on success
  // Columns stand in the order of the SELECT and hold text whatever their SQL type; nullopt is SQL
  // NULL, which keeps it apart from an empty string.
  std::vector<Row> rows;
};

// Gives one row for a failure message, with NULL spelled out: a key 7 and an empty column read "7
// | NULL". An empty string shows as nothing between the bars.
std::string RowText(const Row& row) {
  std::string s;
  for (size_t i = 0; i < row.size(); ++i) s += (i ? " | " : "") + row[i].value_or("NULL");
  return s;
}

std::string RowsText(const std::vector<Row>& rows) {
  std::string s;
  // The line break comes before each row, so a message can end in a colon and the rows follow
  // below it, indented.
  for (const Row& r : rows) s += "\n  " + RowText(r);
  return s;
}

// Owns one ODBC environment and one connection from construction to destruction and fetches every
// column as text. The checks thus see the stored values without going through the component's own
// database code.
class Reader {
 public:
  // A failed connection does not throw or abort; it is remembered in connected_, and each later
  // Query then answers with an error, which Rows turns into a test failure.
  explicit Reader(const std::string& connect) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // The ODBC version has to be set on the environment before a connection handle can be
    // allocated from it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    // NOPROMPT makes an incomplete connect string fail at once instead of opening a dialog that
    // would hang an unattended run.
    const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS,
                                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    connected_ = SQL_SUCCEEDED(rc);
  }
  ~Reader() {
    // ODBC wants the reverse of the set-up: disconnect, free the connection, then free the
    // environment. An environment that still has a connection handle cannot be freed.
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Two copies would both free the same handles in their destructors, so copying is ruled out.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Runs one statement and collects its whole result in memory. The statement handle is made and
  // freed within the call, so nothing stays open on the connection between two queries.
  QueryResult Query(const std::string& sql) const {
    QueryResult result;
    if (!connected_) {
      result.error = "not connected";
      return result;
    }
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    // SQL_NO_DATA is no failure here: ODBC 3 returns it for an UPDATE or DELETE that touched no
    // row.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      // The diagnostic records belong to the statement handle, so they have to be read before the
      // handle is freed.
      result.error = Diagnostic(stmt);
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      return result;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    // A statement without a result set has zero columns, and fetching from it would be an error,
    // so the loop is skipped. Otherwise it ends with the first fetch that brings no row.
    while (columns > 0 && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
      Row row;
      for (SQLSMALLINT c = 1; c <= columns; ++c) {
        std::string value;
        SQLLEN indicator = 0;
        char buf[512];
        bool is_null = false;
        // SQLGetData hands out long text in parts. The buffer takes 511 characters and a
        // terminator, so a value of 1200 characters arrives as 511, 511 and 178; the first two
        // calls report SQL_SUCCESS_WITH_INFO and the last one SQL_SUCCESS, which ends the loop.
        for (;;) {
          const SQLRETURN g = SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &indicator);
          if (g == SQL_NO_DATA) break;
          if (!SQL_SUCCEEDED(g)) {
            result.error = Diagnostic(stmt);
            break;
          }
          // For NULL only the indicator is set and the buffer is not filled, so this test must
          // come before buf is appended; otherwise text left from an earlier part or nothing at
          // all would be taken for the value.
          if (indicator == SQL_NULL_DATA) {
            is_null = true;
            break;
          }
          value += buf;
          if (g == SQL_SUCCESS) break;
        }
        // An empty string and NULL both leave value empty; is_null alone tells them apart.
        row.push_back(is_null ? std::nullopt : std::optional<std::string>(value));
      }
      result.rows.push_back(std::move(row));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return result;
  }

 private:
  // Takes the first diagnostic record only and puts the five-character SQLSTATE in front of the
  // driver's text, as in "42S02 no such table". It has to be called before the handle is used
  // again or freed.
  static std::string Diagnostic(SQLHSTMT stmt) {
    SQLCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &len) !=
        SQL_SUCCESS)
      return "unknown ODBC error";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  // Set once by the constructor. It keeps the destructor from disconnecting what was never
  // connected and Query from using the dead handle.
  bool connected_ = false;
};

// One database per test program with the schema and the sample loaded (the
// fixture aborts with the loader's message when the sample does not load),
// dropped at exit.
struct SampleDatabase {
  // Must stay above reader: members are built in the order of their declaration, and reader takes
  // its connect string from here.
  test::ComponentDb cdb = test::CreateComponentDb();
  Reader reader{cdb.db.ConnectString()};
  ~SampleDatabase() { test::DropComponentDb(cdb); }
};

// The static is built on the first call, so a run that needs only the file checks creates no
// database. Later calls share it, and its destructor runs when the program exits.
SampleDatabase& Sample() {
  static SampleDatabase db;
  return db;
}

// Runs a query on the sample; fails the test when the query itself fails.
std::vector<Row> Rows(const std::string& sql) {
  // [[TODAY]] becomes a quoted literal such as '2026-01-05', so the query text must not put quotes
  // around it. The date is taken anew for each query.
  const QueryResult r = Sample().reader.Query(Replace(sql, "[[TODAY]]", Quote(Today())));
  // The function has to return rows, which rules out an ASSERT, so a broken query gives the caller
  // an empty list. That alone would look like a kept rule; the failure recorded here is what makes
  // the test red.
  EXPECT_EQ(r.error, "") << sql;
  return r.rows;
}

// NULL gives no amount rather than zero. Callers assert that a value is there before they use its
// ticks, so a missing amount cannot slip through as 0.
std::optional<Currency> Amount(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Currency::Parse(*text);
}

// ---------------------------------------------------------------------------
// The file itself: plain INSERTs of literals in the stored forms
// ---------------------------------------------------------------------------

struct Token {
  // A quoted name shares kWord with a bare one. kPunct is a single (, ) or comma, since no other
  // punctuation gets through Tokenize.
  enum Kind { kWord, kString, kNumber, kPunct } kind;
  // Literals and quoted names come without their quotes, and '' inside a literal is already one
  // apostrophe. The text 1 may therefore be the number 1 or the string '1'; only kind tells which.
  std::string text;
};

// Splits one statement into words (quoted names included), quoted literals
// ('' inside is one quote), numbers and punctuation; "" or why it could not.
std::string Tokenize(const std::string& s, std::vector<Token>& out) {
  // The loop header does not advance i because each branch consumes a different length. A new
  // branch must move i itself or return, or the loop will not end.
  for (size_t i = 0; i < s.size();) {
    // The ctype functions are undefined for negative values, and a plain char above 0x7f can be
    // negative; hence this cast and those below.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '\'') {
      std::string text;
      // i starts behind the opening quote. A quote followed by another one adds a single
      // apostrophe and skips both; a quote standing alone closes the literal, and i moves past it.
      // So 'it''s' gives it's.
      for (++i;; ++i) {
        if (i >= s.size()) return "unterminated literal";
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            text += '\'';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        text += s[i];
      }
      out.push_back({Token::kString, text});
    } else if (std::isdigit(c) || (c == '-' && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // A minus belongs to the number only when a digit follows it directly; any other minus ends
      // in the error below. The first step passes the sign or the first digit, and the loop then
      // takes digits and points.
      const size_t start = i++;
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      out.push_back({Token::kNumber, s.substr(start, i - start)});
    } else if (std::isalpha(c) || c == '_') {
      const size_t start = i++;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      out.push_back({Token::kWord, s.substr(start, i - start)});
    } else if (c == '"') {  // a quoted name (a word some servers reserve)
      // Only the text between the quotes is kept, so "interval" and interval yield the same word
      // and the column checks need not know which way it was written.
      const size_t end = s.find('"', i + 1);
      if (end == std::string::npos) return "unterminated name";
      out.push_back({Token::kWord, s.substr(i + 1, end - i - 1)});
      i = end + 1;
    } else if (c == '(' || c == ')' || c == ',') {
      out.push_back({Token::kPunct, std::string(1, s[i++])});
    } else {
      // Operators, a point outside a number and other signs end here, so an expression such as 'a'
      // || 'b' or a name such as x.y is refused before the statement is parsed.
      return std::string("unexpected character '") + s[i] + "'";
    }
  }
  return "";
}

// word has to be given in capitals, as only the token is raised before comparing. The test of kind
// keeps the string 'NULL' apart from the keyword NULL.
bool IsWord(const Token& t, const char* word) {
  if (t.kind != Token::kWord || t.text.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < t.text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != word[i]) return false;
  return true;
}

// ParseInsert appends to the two lists and does not clear them, so every statement needs a fresh
// Insert. After a fault it holds whatever had been read up to that point.
struct Insert {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::vector<Token>> rows;  // literals only (strings, numbers, NULL words)
};

// INSERT INTO t (c, ...) VALUES (v, ...)[, (v, ...)]...; "" or the fault.
std::string ParseInsert(const std::string& statement, Insert& insert) {
  std::vector<Token> t;
  const std::string error = Tokenize(statement, t);
  if (!error.empty()) return error;
  // p is the position of the next unread token. Every step below checks it against the size before
  // reading, so a statement cut off anywhere gives a fault text instead of a read past the end.
  size_t p = 0;
  // Looks at the current token without consuming it. It captures p by reference, so it follows the
  // position as the parser moves on.
  auto punct = [&](char c) {
    return p < t.size() && t[p].kind == Token::kPunct && t[p].text[0] == c;
  };
  // The size is compared first, which makes the three reads behind it valid.
  if (t.size() < 3 || !IsWord(t[0], "INSERT") || !IsWord(t[1], "INTO") || t[2].kind != Token::kWord)
    return "not an INSERT INTO statement";
  insert.table = t[2].text;
  p = 3;
  if (!punct('(')) return "the columns are not named";
  // p stands on the opening bracket, and ++p goes to the first name. Later rounds start on a
  // comma, so the same ++p passes it. For (a, b) the loop reads a, sees the comma, reads b, sees
  // the closing bracket and leaves with p on it.
  for (++p;; ++p) {
    if (p >= t.size() || t[p].kind != Token::kWord) return "bad column list";
    insert.columns.push_back(t[p++].text);
    if (punct(')')) break;
    if (!punct(',')) return "bad column list";
  }
  ++p;
  // A SELECT in this place is refused: only literal rows can be checked value by value without a
  // database.
  if (p >= t.size() || !IsWord(t[p], "VALUES"))
    return "no VALUES list (only literal rows are allowed)";
  ++p;
  for (;;) {
    if (!punct('(')) return "a row does not start with (";
    std::vector<Token> row;
    // Walks the values in the same way as the column names above. A function call fails at its
    // name, because the only word accepted as a value is NULL.
    for (++p;; ++p) {
      if (p >= t.size()) return "unterminated row";
      const Token& v = t[p];
      if (!(v.kind == Token::kString || v.kind == Token::kNumber || IsWord(v, "NULL")))
        return "value '" + v.text + "' is not a plain literal";
      row.push_back(v);
      ++p;
      if (punct(')')) break;
      if (!punct(',')) return "bad value list";
    }
    // CheckValue pairs values and columns by index, so rows with too few or too many values are
    // refused before they are stored.
    if (row.size() != insert.columns.size())
      return "a row has " + std::to_string(row.size()) + " values for " +
             std::to_string(insert.columns.size()) + " columns";
    insert.rows.push_back(std::move(row));
    ++p;
    // The one way to succeed: the closing bracket of a row was the last token. A comma instead
    // leads to another row, so a comma at the very end fails for want of an opening bracket.
    if (p == t.size()) return "";
    if (!punct(',')) return "text after the last row";
    ++p;
  }
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // The length has to be tested first, because s.size() - n would wrap around to a huge position
  // for a text shorter than the suffix.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Checks the form first and then the calendar, since the pattern alone would accept 2023-02-29.
bool ValidDate(const std::string& s) {
  // Static, so the pattern is compiled once and not for every value. regex_match demands that it
  // covers the whole text, which also rules out a time behind the date.
  static const std::regex form(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch m;
  if (!std::regex_match(s, m, form)) return false;
  // The pattern has let through only four and two digits, so stoi can neither throw nor overflow
  // here.
  const int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1) return false;
  // Years divisible by 4 are leap years except full centuries, unless they divide by 400: 2024 and
  // 2000 have 29 days in February, 1900 and 2023 have 28.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

bool ValidDateTime(const std::string& s) {
  // The hours run from 00 to 23 and the minutes and seconds from 00 to 59, with one blank before
  // them and no fraction behind. The date is captured as group 1 so that ValidDate can judge the
  // calendar.
  static const std::regex form(R"((\d{4}-\d{2}-\d{2}) ([01]\d|2[0-3]):[0-5]\d:[0-5]\d)");
  std::smatch m;
  return std::regex_match(s, m, form) && ValidDate(m[1]);
}

// Exact decimal text: optional minus, no leading zeros, at most four
// decimals, no trailing zero after the point, zero written 0.
bool CanonicalAmount(const std::string& s) {
  // A fraction is up to three digits followed by one that is not zero. 2.3077 fits as 307 and 7;
  // 12.50 fails on its last 0, and 0.00001 has five decimals. The pattern would accept -0, so the
  // line below excludes it.
  static const std::regex form(R"(-?(0|[1-9]\d*)(\.\d{0,3}[1-9])?)");
  return std::regex_match(s, form) && s != "-0";
}

// Matched by exact name and tested before the name endings in CheckValue. An amount column added
// to the schema has to be entered here, or its values get no amount check. Amounts must be quoted
// text, since a bare 19.95 would be stored as a REAL on SQLite.
const std::set<std::string> kAmountColumns = {
    "PreviousBalance",  "CurrentDebit",   "CurrentCredit",     "CollectionDebit",
    "CollectionCredit", "OpenBillAmount", "OpenPaymentAmount", "BillAmount",
    "ARAmount",         "Amount",         "OriginalBalance",   "RemainingBalance",
    "DebitAmount",      "CreditAmount",   "MinAmount",         "MaxAmount",
    "MinTax",           "MaxTax",         "OpeningAmount"};
// Rates are the opposite of amounts: they must be written as bare numbers, and quoted text is
// refused.
const std::set<std::string> kRealColumns = {"DiscountRate", "TaxRate"};

// The fault of one value in its column, or "".
std::string CheckValue(const std::string& column, const Token& v) {
  // NULL is accepted in any column at this point; that a generated key must not be NULL is checked
  // by the file test, which knows the key column of each table.
  const bool null = IsWord(v, "NULL");
  // Applies to strings of every column, before the column's own rule. 0x20 to 0x7e excludes line
  // breaks and tabs as well as each byte of a multi-byte character, so the text does not depend on
  // the encoding a connection uses.
  if (v.kind == Token::kString)
    for (unsigned char c : v.text)
      if (c < 0x20 || c > 0x7e) return "holds a character outside printable ASCII";
  if (null) return "";
  // The rule is chosen by the column's name alone, not by its table: first the amount list, then
  // the endings DateTime, Date, Flag and Key, then the rates. A column that fits none of them,
  // such as Description, has passed with the character test.
  if (kAmountColumns.count(column)) {
    if (v.kind != Token::kString) return "amount " + v.text + " is not quoted text";
    if (!CanonicalAmount(v.text)) return "amount '" + v.text + "' is not in the exact form";
  } else if (EndsWith(column, "DateTime")) {
    if (v.kind != Token::kString || !ValidDateTime(v.text))
      return "'" + v.text + "' is not a date-time 'YYYY-MM-DD HH:MM:SS'";
  } else if (EndsWith(column, "Date")) {
    if (v.kind != Token::kString || !ValidDate(v.text))
      return "'" + v.text + "' is not a date 'YYYY-MM-DD'";
  } else if (EndsWith(column, "Flag")) {
    if (v.kind != Token::kNumber || (v.text != "0" && v.text != "1"))
      return "flag " + v.text + " is not 0 or 1";
  } else if (EndsWith(column, "Key")) {
    // The ending covers references to other tables as well as a table's own key. 0, -1 and 01 all
    // fail, so equal keys also have equal text, which the search for duplicates relies on.
    static const std::regex key(R"([1-9]\d*)");
    if (v.kind != Token::kNumber || !std::regex_match(v.text, key))
      return "key " + v.text + " is not a positive whole number";
  } else if (kRealColumns.count(column)) {
    if (v.kind != Token::kNumber) return "rate '" + v.text + "' is not a number";
  }
  return "";
}

// Table -> its generated key column, from the SQLite schema.
std::map<std::string, std::string> GeneratedKeys() {
  // Tables without an automatic key are left out of the map, and the file test then asks no key
  // column of them.
  std::map<std::string, std::string> keys;
  const std::string schema = ReadFile(kSqliteSchema);
  // The body may not contain a semicolon, so a match cannot run on into the next table; it ends at
  // that table's own ");". The pattern needs the schema to keep its spelling, with single blanks
  // and plain names.
  static const std::regex table(R"(CREATE TABLE (\w+) \(([^;]*)\);)");
  static const std::regex key(R"((\w+) INTEGER PRIMARY KEY AUTOINCREMENT)");
  // The iterator refers to the text of schema and does not copy it, so schema has to stay a named
  // local for as long as the loop runs.
  for (auto it = std::sregex_iterator(schema.begin(), schema.end(), table);
       it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[2];
    std::smatch k;
    if (std::regex_search(body, k, key)) keys[(*it)[1]] = k[1];
  }
  return keys;
}

// Takes the file apart without a database, because a server would accept some of the faults
// searched for here, such as an amount with a trailing zero. Faults are added with ADD_FAILURE, so
// one run reports them all and not just the first.
TEST(SampleFile, IsPlainInsertsOfLiteralsInTheStoredFormsWithExplicitKeys) {
  const std::string text = ReadFile(kSampleSql);
  ASSERT_FALSE(text.empty()) << kSampleSql;
  const std::map<std::string, std::string> keys = GeneratedKeys();
  // If the pattern in GeneratedKeys stopped matching the schema, the map would be empty and the
  // key checks would pass without checking anything. One table known to have a key guards against
  // that.
  ASSERT_TRUE(keys.count("tblCustomer")) << "the key columns were not found in " << kSqliteSchema;

  // Kept across statements, per table, because several INSERTs may fill the same table and a key
  // may be repeated between them.
  std::map<std::string, std::set<std::string>> seen_keys;
  std::set<std::string> tables;
  const std::vector<std::string> statements = schema::SplitStatements(text);
  for (size_t n = 0; n < statements.size(); ++n) {
    // Names the statement by its number, counted from 1, and its first 60 characters, so that a
    // failure can be found in the file.
    const std::string where =
        "statement " + std::to_string(n + 1) + " (" + statements[n].substr(0, 60) + "...)";
    Insert insert;
    const std::string fault = ParseInsert(statements[n], insert);
    if (!fault.empty()) {
      ADD_FAILURE() << where << ": " << fault;
      continue;
    }
    tables.insert(insert.table);
    const auto key = keys.find(insert.table);
    // The number of columns is one past the last index and serves here as "no key column found".
    size_t key_column = insert.columns.size();
    for (size_t c = 0; c < insert.columns.size(); ++c)
      if (key != keys.end() && insert.columns[c] == key->second) key_column = c;
    // An automatic key left out would be numbered by the server, and other rows of the sample
    // refer to these keys by number.
    if (key != keys.end() && key_column == insert.columns.size())
      ADD_FAILURE() << where << ": the generated key " << key->second << " is not given";
    for (size_t r = 0; r < insert.rows.size(); ++r) {
      for (size_t c = 0; c < insert.columns.size(); ++c) {
        const std::string problem = CheckValue(insert.columns[c], insert.rows[r][c]);
        if (!problem.empty())
          ADD_FAILURE() << where << ", row " << r + 1 << ", " << insert.columns[c] << ": "
                        << problem;
      }
      if (key_column < insert.columns.size()) {
        // Keys are compared as text. That is enough because CheckValue reports spellings such as
        // 01, so one number has one form.
        const Token& k = insert.rows[r][key_column];
        if (IsWord(k, "NULL"))
          ADD_FAILURE() << where << ", row " << r + 1 << ": the key is NULL";
        else if (!seen_keys[insert.table].insert(k.text).second)
          ADD_FAILURE() << where << ": key " << k.text << " of " << insert.table << " given twice";
      }
    }
  }
  // The tables the catalogue needs at start-up are all filled.
  for (const char* t : {"tblServicePeriod", "tblServiceTypeGroup", "tblServiceTypeGroupMap",
                        "tblServiceType", "tblEventClass", "tblRate", "tblTax"})
    EXPECT_TRUE(tables.count(t)) << t << " has no rows in the sample";
}

TEST(SampleFile, ChecksOfTheFileCatchBadValues) {
  // The checks above applied to faults the databases would let through or
  // store inexactly.
  struct Case {
    // The column name picks the rule, so one value can be right in one column and wrong in
    // another: a bare 1 is fine for AccountFlag, while a bare 19.95 is not for Amount.
    const char* column;
    Token value;
    bool ok;
  };
  const Case cases[] = {
      {"Amount", {Token::kString, "19.95"}, true},
      {"Amount", {Token::kString, "-0.5"}, true},
      {"Amount", {Token::kString, "0"}, true},
      {"Amount", {Token::kString, "2.3077"}, true},
      {"Amount", {Token::kNumber, "19.95"}, false},  // a REAL on SQLite
      {"Amount", {Token::kString, "12.50"}, false},
      {"Amount", {Token::kString, "0.00001"}, false},  // rounded away by numeric(19,4)
      {"Amount", {Token::kString, "-0"}, false},
      {"Amount", {Token::kString, "012"}, false},
      {"StartDate", {Token::kString, "2024-02-29"}, true},
      {"StartDate", {Token::kString, "2023-02-29"}, false},
      {"StartDate", {Token::kString, "2024-2-5"}, false},  // PostgreSQL reads it, SQLite refuses
      {"StartDate", {Token::kNumber, "20240205"}, false},
      {"CreateDateTime", {Token::kString, "2026-01-05 10:42:00"}, true},
      {"CreateDateTime", {Token::kString, "2026-01-05 10:42:00.000"}, false},
      {"CreateDateTime", {Token::kString, "2026-01-05"}, false},
      {"AccountFlag", {Token::kNumber, "1"}, true},
      {"AccountFlag", {Token::kNumber, "-1"}, false},
      {"AccountFlag", {Token::kString, "1"}, false},
      {"TaxKey", {Token::kNumber, "0"}, false},
      {"TaxRate", {Token::kString, "6.5"}, false},
      {"Description", {Token::kString, "Acceso a internet"}, true},
      {"Description", {Token::kString, "Direcci\xc3\xb3n"}, false},
  };
  // Only whether a fault is reported is compared, not its wording, so the messages in CheckValue
  // can change freely.
  for (const Case& c : cases)
    EXPECT_EQ(CheckValue(c.column, c.value).empty(), c.ok) << c.column << " = " << c.value.text;
  Insert insert;
  // Refused since no columns are named: CheckValue could not tell which rule belongs to which
  // value.
  EXPECT_NE(ParseInsert("INSERT INTO tblAccount VALUES ('1', 'x', 'R', 'A')", insert), "");
  Insert computed;
  // The name lower is a word other than NULL, so the row fails there and the bracket behind it is
  // never looked at.
  EXPECT_NE(ParseInsert("INSERT INTO tblAccount (AccountCode) VALUES (lower('X'))", computed), "");
  Insert selected;
  EXPECT_NE(ParseInsert("INSERT INTO tblAccount (AccountCode) SELECT 'X'", selected), "");
  Insert ok;
  EXPECT_EQ(ParseInsert(
                "INSERT INTO tblAccount (AccountCode, Status) VALUES ('4', 'A'), ('5', NULL)", ok),
            "");
  // Shows that a second row in the same statement is kept, and that NULL counts as a value.
  EXPECT_EQ(ok.rows.size(), 2u);
}

// ---------------------------------------------------------------------------
// Rules the loaded data must keep: each query lists the rows that break the
// rule, so it must come back empty. [[TODAY]] stands for today's date.
// ---------------------------------------------------------------------------

struct Rule {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its list.
  const char* name;
  // The same type serves two lists with opposite readings: a query in kRules must find nothing,
  // one in kOffers must find something. The text has to run on each backend the tests are run on,
  // as it is sent as it stands apart from [[TODAY]].
  const char* sql;
};

// Sold with a period: mapped to it, or the type has no period map rows and
// the period is of period type 0.
#define SOLD_WITH(type, period)                                                \
  "(EXISTS (SELECT 1 FROM tblServicePeriodMap sm WHERE sm.ServiceType = " type \
  " AND sm.ServicePeriod = " period                                            \
  ") OR (NOT EXISTS (SELECT 1 FROM tblServicePeriodMap sm "                    \
  "WHERE sm.ServiceType = " type                                               \
  ") AND EXISTS (SELECT 1 FROM tblServicePeriod sp WHERE "                     \
  "sp.ServicePeriod = " period " AND COALESCE(sp.ServicePeriodType, 0) = 0)))"

// True when the type and period have a rate with an amount that is not tied to a promotion,
// PromotionID being NULL or empty. A rate that names a promotion does not count. The arguments
// must be string literals such as "m.ServiceType", since they are joined to the text around them
// by the compiler.
#define ANY_PROMOTION_RATE(type, period)                          \
  "EXISTS (SELECT 1 FROM tblRate rr WHERE rr.ServiceType = " type \
  " AND rr.ServicePeriod = " period                               \
  " AND COALESCE(rr.PromotionID, '') = '' AND "                   \
  "rr.Amount IS NOT NULL)"

// Lists pairs of codes that differ only in case, such as Web and WEB. Comparing with < reports
// each pair once and keeps a row from being paired with itself; it also means that two identical
// codes are not reported by this query.
#define CODE_UNIQUE_IGNORING_CASE(table, column)                                                   \
  "SELECT a." column ", b." column " FROM " table " a, " table " b WHERE a." column " < b." column \
  " AND LOWER(a." column ") = LOWER(b." column ")"

// Each query selects the keys or codes that identify a broken row, because the failure message
// prints them. COALESCE(x, '') makes NULL and an empty code count alike; a bare x <> '' would be
// unknown for NULL. An open end must be allowed for explicitly: two validities of one tax code
// overlap if each starts no later than the other ends, and a NULL start or end counts as
// unlimited. The NoServices rule also fixes the counts: with no services loaded, TotalServiceCount
// has to be 0 for every customer.
const Rule kRules[] = {
    // The catalogue links up.
    {"PeriodMapNamesType",
     "SELECT m.ServiceType, m.ServicePeriod FROM tblServicePeriodMap m WHERE NOT EXISTS "
     "(SELECT 1 FROM tblServiceType t WHERE t.ServiceType = m.ServiceType)"},
    {"PeriodMapNamesPeriod",
     "SELECT m.ServiceType, m.ServicePeriod FROM tblServicePeriodMap m WHERE NOT EXISTS "
     "(SELECT 1 FROM tblServicePeriod p WHERE p.ServicePeriod = m.ServicePeriod)"},
    {"GroupMapNamesGroup",
     "SELECT gm.ServiceTypeGroup, gm.ServiceType FROM tblServiceTypeGroupMap gm WHERE NOT "
     "EXISTS (SELECT 1 FROM tblServiceTypeGroup g WHERE g.ServiceTypeGroup = "
     "gm.ServiceTypeGroup)"},
    {"GroupMapNamesType",
     "SELECT gm.ServiceTypeGroup, gm.ServiceType FROM tblServiceTypeGroupMap gm WHERE NOT "
     "EXISTS (SELECT 1 FROM tblServiceType t WHERE t.ServiceType = gm.ServiceType)"},
    {"GroupNamesPackage",
     "SELECT g.ServiceTypeGroup, g.PackageID FROM tblServiceTypeGroup g WHERE "
     "COALESCE(g.PackageID, '') <> '' AND NOT EXISTS (SELECT 1 FROM tblPackage p WHERE "
     "p.PackageID = g.PackageID)"},
    {"TypeNamesPackage",
     "SELECT t.ServiceType, t.PackageID FROM tblServiceType t WHERE COALESCE(t.PackageID, '') "
     "<> '' AND NOT EXISTS (SELECT 1 FROM tblPackage p WHERE p.PackageID = t.PackageID)"},
    {"PackageIsSoldByAType",
     "SELECT p.PackageID FROM tblPackage p WHERE NOT EXISTS (SELECT 1 FROM tblServiceType t "
     "WHERE t.PackageID = p.PackageID)"},
    {"PackagePeriodIsSoldWithItsType",
     "SELECT p.PackageID, p.ServicePeriod FROM tblPackage p WHERE NOT EXISTS (SELECT 1 FROM "
     "tblServiceType t JOIN tblServicePeriodMap m ON m.ServiceType = t.ServiceType WHERE "
     "t.PackageID = p.PackageID AND m.ServicePeriod = p.ServicePeriod)"},
    {"ItemGroupNamesPackage",
     "SELECT g.PackageItemGroupKey, g.PackageID FROM tblPackageItemGroup g WHERE NOT EXISTS "
     "(SELECT 1 FROM tblPackage p WHERE p.PackageID = g.PackageID)"},
    {"PackageItemNamesGroup",
     "SELECT i.PackageItemKey, i.PackageItemGroupKey FROM tblPackageItem i WHERE NOT EXISTS "
     "(SELECT 1 FROM tblPackageItemGroup g WHERE g.PackageItemGroupKey = "
     "i.PackageItemGroupKey)"},
    {"PackageItemNamesType",
     "SELECT i.PackageItemKey, i.ServiceType FROM tblPackageItem i WHERE NOT EXISTS (SELECT 1 "
     "FROM tblServiceType t WHERE t.ServiceType = i.ServiceType)"},
    {"PackageItemPeriodIsSoldWithItsType",
     "SELECT i.PackageItemKey, i.ServiceType, i.ServicePeriod FROM tblPackageItem i WHERE "
     "COALESCE(i.ServicePeriod, '') <> '' AND NOT " SOLD_WITH("i.ServiceType", "i.ServicePeriod")},
    // A child without an item period takes its parent's period; it falls
    // back to some default period when its type is not sold with that one.
    {"PackageItemWithoutPeriodIsSoldWithEveryPackagePeriod",
     "SELECT i.PackageItemKey, i.ServiceType, m.ServicePeriod FROM tblPackageItem i JOIN "
     "tblPackageItemGroup g ON g.PackageItemGroupKey = i.PackageItemGroupKey JOIN "
     "tblServiceType pt ON pt.PackageID = g.PackageID JOIN tblServicePeriodMap m ON "
     "m.ServiceType = pt.ServiceType WHERE COALESCE(i.ServicePeriod, '') = '' AND NOT " SOLD_WITH(
         "i.ServiceType", "m.ServicePeriod")},
    {"PackageItemTypeIsListedForThePackage",
     "SELECT i.PackageItemKey, i.ServiceType FROM tblPackageItem i JOIN tblPackageItemGroup g "
     "ON g.PackageItemGroupKey = i.PackageItemGroupKey WHERE NOT EXISTS (SELECT 1 FROM "
     "tblServiceTypeGroup sg JOIN tblServiceTypeGroupMap gm ON gm.ServiceTypeGroup = "
     "sg.ServiceTypeGroup WHERE sg.PackageID = g.PackageID AND gm.ServiceType = "
     "i.ServiceType)"},
    {"InfoMapNamesType",
     "SELECT m.ServiceType, m.ServiceInfoCode FROM tblServiceInfoMap m WHERE NOT EXISTS "
     "(SELECT 1 FROM tblServiceType t WHERE t.ServiceType = m.ServiceType)"},
    {"InfoMapNamesQuestion",
     "SELECT m.ServiceType, m.ServiceInfoCode FROM tblServiceInfoMap m WHERE NOT EXISTS "
     "(SELECT 1 FROM tblServiceInfo q WHERE q.ServiceInfoCode = m.ServiceInfoCode)"},
    {"OfferedAnswerNamesQuestion",
     "SELECT a.ServiceInfoCode, a.Sequence FROM tblServiceInfoItem a WHERE NOT EXISTS (SELECT "
     "1 FROM tblServiceInfo q WHERE q.ServiceInfoCode = a.ServiceInfoCode)"},
    {"PromotionMapNamesPromotion",
     "SELECT m.PromotionServiceTypeMapKey, m.PromotionID FROM tblPromotionServiceTypeMap m "
     "WHERE NOT EXISTS (SELECT 1 FROM tblPromotion p WHERE p.PromotionID = m.PromotionID)"},
    {"PromotionMapNamesType",
     "SELECT m.PromotionServiceTypeMapKey, m.ServiceType FROM tblPromotionServiceTypeMap m "
     "WHERE NOT EXISTS (SELECT 1 FROM tblServiceType t WHERE t.ServiceType = m.ServiceType)"},
    {"PromotionMapPeriodIsSoldWithItsType",
     "SELECT m.PromotionServiceTypeMapKey, m.ServiceType, m.ServicePeriod FROM "
     "tblPromotionServiceTypeMap m WHERE COALESCE(m.ServicePeriod, '') <> '' AND NOT " SOLD_WITH(
         "m.ServiceType", "m.ServicePeriod")},
    {"PromotedTypeIsListedAtTopLevel",
     "SELECT DISTINCT m.ServiceType FROM tblPromotionServiceTypeMap m WHERE NOT EXISTS "
     "(SELECT 1 FROM tblServiceTypeGroupMap gm JOIN tblServiceTypeGroup g ON "
     "g.ServiceTypeGroup = gm.ServiceTypeGroup WHERE gm.ServiceType = m.ServiceType AND "
     "COALESCE(g.PackageID, '') = '')"},
    {"MarketAreaPromotionNamesPromotion",
     "SELECT a.MarketAreaID, a.PromotionID FROM tblMarketAreaPromotionMap a WHERE NOT EXISTS "
     "(SELECT 1 FROM tblPromotion p WHERE p.PromotionID = a.PromotionID)"},
    {"MarketAreaPromotionNamesMarketArea",
     "SELECT a.MarketAreaID, a.PromotionID FROM tblMarketAreaPromotionMap a WHERE NOT EXISTS "
     "(SELECT 1 FROM tblMarketAreaMap m WHERE m.MarketAreaID = a.MarketAreaID)"},
    {"MarketAreaNamesReseller",
     "SELECT m.MarketAreaMapKey, m.ResellerKey FROM tblMarketAreaMap m WHERE m.ResellerKey IS "
     "NOT NULL AND NOT EXISTS (SELECT 1 FROM tblReseller r WHERE r.ResellerKey = "
     "m.ResellerKey)"},
    {"OfferCodeNamesPromotion",
     "SELECT o.OfferCode, o.PromotionID FROM tblOfferCode o WHERE NOT EXISTS (SELECT 1 FROM "
     "tblPromotion p WHERE p.PromotionID = o.PromotionID)"},
    {"OfferCodeStatusIsKnown",
     "SELECT o.OfferCode, o.Status FROM tblOfferCode o WHERE o.Status IS NULL OR o.Status NOT "
     "IN (0, 2, 3) OR (o.Status = 3 AND NOT EXISTS (SELECT 1 FROM tblService s WHERE "
     "s.ServiceKey = o.ServiceKey)) OR o.StartDate IS NULL"},
    {"TypeSwitchNamesRows",
     "SELECT t.ServiceType FROM tblServiceType t WHERE (COALESCE(t.SwitchServiceType, '') <> "
     "'' AND NOT EXISTS (SELECT 1 FROM tblServiceType s WHERE s.ServiceType = "
     "t.SwitchServiceType)) OR (COALESCE(t.SwitchServicePeriod, '') <> '' AND NOT EXISTS "
     "(SELECT 1 FROM tblServicePeriod p WHERE p.ServicePeriod = t.SwitchServicePeriod)) OR "
     "(COALESCE(t.SwitchPromotionID, '') <> '' AND NOT EXISTS (SELECT 1 FROM tblPromotion p "
     "WHERE p.PromotionID = t.SwitchPromotionID))"},
    {"RoutingToUserOrGroupNamesAssignee",
     "SELECT t.ServiceType FROM tblServiceType t WHERE (t.OpenAssignmentType IN ('U', 'G') "
     "AND COALESCE(t.OpenAssignee, '') = '') OR (t.ModifyAssignmentType IN ('U', 'G') AND "
     "COALESCE(t.ModifyAssignee, '') = '') OR (t.CloseAssignmentType IN ('U', 'G') AND "
     "COALESCE(t.CloseAssignee, '') = '')"},

    // The loaders refuse these at start-up, or their order would differ
    // between the databases.
    {"TypeCodesDifferInMoreThanCase", CODE_UNIQUE_IGNORING_CASE("tblServiceType", "ServiceType")},
    {"PeriodCodesDifferInMoreThanCase",
     CODE_UNIQUE_IGNORING_CASE("tblServicePeriod", "ServicePeriod")},
    {"QuestionCodesDifferInMoreThanCase",
     CODE_UNIQUE_IGNORING_CASE("tblServiceInfo", "ServiceInfoCode")},
    {"PackageCodesDifferInMoreThanCase", CODE_UNIQUE_IGNORING_CASE("tblPackage", "PackageID")},
    {"PromotionCodesDifferInMoreThanCase",
     CODE_UNIQUE_IGNORING_CASE("tblPromotion", "PromotionID")},
    {"ScheduleCodesDifferInMoreThanCase",
     CODE_UNIQUE_IGNORING_CASE("tblProcessingSchedule", "ProcessingScheduleID")},
    {"AccountCodesDifferInMoreThanCase", CODE_UNIQUE_IGNORING_CASE("tblAccount", "AccountCode")},
    {"CurrencyCodesDifferInMoreThanCase", CODE_UNIQUE_IGNORING_CASE("tblCurrency", "CurrencyCode")},
    {"ResellerCodesDifferInMoreThanCase", CODE_UNIQUE_IGNORING_CASE("tblReseller", "ResellerID")},
    {"PeriodHasIntervalAndUnit",
     "SELECT p.ServicePeriod FROM tblServicePeriod p WHERE p.ServiceInterval IS NULL OR "
     "p.ServiceInterval < 1 OR p.ServiceIntervalUnit IS NULL OR p.ServiceIntervalUnit NOT IN "
     "('M', 'W', 'D')"},
    {"PeriodsDifferInUnitOrInterval",
     "SELECT a.ServicePeriod, b.ServicePeriod FROM tblServicePeriod a, tblServicePeriod b "
     "WHERE a.ServicePeriod < b.ServicePeriod AND a.ServiceIntervalUnit = "
     "b.ServiceIntervalUnit AND a.ServiceInterval = b.ServiceInterval"},
    {"GroupSequencesDiffer",
     "SELECT a.ServiceTypeGroup, b.ServiceTypeGroup FROM tblServiceTypeGroup a, "
     "tblServiceTypeGroup b WHERE a.ServiceTypeGroup < b.ServiceTypeGroup AND (a.Sequence = "
     "b.Sequence OR a.Sequence IS NULL)"},
    {"GroupMapSequencesDiffer",
     "SELECT a.ServiceTypeGroup, a.ServiceType, b.ServiceType FROM tblServiceTypeGroupMap a, "
     "tblServiceTypeGroupMap b WHERE a.ServiceTypeGroup = b.ServiceTypeGroup AND "
     "a.ServiceType < b.ServiceType AND a.Sequence = b.Sequence"},
    {"InfoMapSequencesDiffer",
     "SELECT a.ServiceType, a.ServiceInfoCode, b.ServiceInfoCode FROM tblServiceInfoMap a, "
     "tblServiceInfoMap b WHERE a.ServiceType = b.ServiceType AND a.ServiceInfoCode < "
     "b.ServiceInfoCode AND a.Sequence = b.Sequence"},
    {"ItemGroupSequencesDiffer",
     "SELECT a.PackageItemGroupKey, b.PackageItemGroupKey FROM tblPackageItemGroup a, "
     "tblPackageItemGroup b WHERE a.PackageID = b.PackageID AND a.PackageItemGroupKey < "
     "b.PackageItemGroupKey AND a.Sequence = b.Sequence"},
    {"ItemSequencesDiffer",
     "SELECT a.PackageItemKey, b.PackageItemKey FROM tblPackageItem a, tblPackageItem b WHERE "
     "a.PackageItemGroupKey = b.PackageItemGroupKey AND a.PackageItemKey < b.PackageItemKey "
     "AND a.Sequence = b.Sequence"},
    {"ScheduleDescriptionsDiffer",
     "SELECT a.ProcessingScheduleID, b.ProcessingScheduleID FROM tblProcessingSchedule a, "
     "tblProcessingSchedule b WHERE a.ProcessingScheduleID < b.ProcessingScheduleID AND "
     "a.Description = b.Description"},
    {"ResellerDescriptionsDiffer",
     "SELECT a.ResellerID, b.ResellerID FROM tblReseller a, tblReseller b WHERE a.ResellerID "
     "< b.ResellerID AND a.Description = b.Description"},
    {"ScheduleHasIntervalAndUnit",
     "SELECT s.ProcessingScheduleID FROM tblProcessingSchedule s WHERE s.Interval IS NULL OR "
     "s.Interval < 1 OR s.IntervalUnit IS NULL OR s.IntervalUnit NOT IN ('M', 'W', 'D') OR "
     "s.ChargeIntervalCount IS NULL OR s.ChargeIntervalCount < 1 OR s.OrderOperation NOT IN "
     "(1, 2, 3, 4)"},
    {"FreeIntervalHasUnit",
     "SELECT p.PromotionID FROM tblPromotion p WHERE COALESCE(p.FreeInterval, 0) > 0 AND "
     "(p.FreeIntervalUnit IS NULL OR p.FreeIntervalUnit NOT IN ('D', 'W', 'M'))"},

    // Package quantities: a new bundle gets children within its limits.
    {"ItemGroupHasQuantityLimits",
     "SELECT g.PackageItemGroupKey FROM tblPackageItemGroup g WHERE g.MinQuantity IS NULL OR "
     "g.MaxQuantity IS NULL OR g.MinQuantity < 0 OR g.MinQuantity > g.MaxQuantity"},
    {"ItemHasInitialQuantityWithinItsLimits",
     "SELECT i.PackageItemKey FROM tblPackageItem i WHERE i.InitialQuantity IS NULL OR "
     "i.InitialQuantity < COALESCE(i.MinQuantity, 0) OR (i.MaxQuantity IS NOT NULL AND "
     "(i.InitialQuantity > i.MaxQuantity OR COALESCE(i.MinQuantity, 0) > i.MaxQuantity))"},
    {"InitialItemsKeepTheGroupLimits",
     "SELECT g.PackageItemGroupKey, SUM(i.InitialQuantity) FROM tblPackageItemGroup g LEFT "
     "JOIN tblPackageItem i ON i.PackageItemGroupKey = g.PackageItemGroupKey GROUP BY "
     "g.PackageItemGroupKey, g.MinQuantity, g.MaxQuantity HAVING "
     "COALESCE(SUM(i.InitialQuantity), 0) < g.MinQuantity OR COALESCE(SUM(i.InitialQuantity), "
     "0) > g.MaxQuantity"},

    // Prices.
    {"MappedPeriodHasRate",
     "SELECT m.ServiceType, m.ServicePeriod FROM tblServicePeriodMap m WHERE "
     "NOT " ANY_PROMOTION_RATE("m.ServiceType", "m.ServicePeriod")},
    {"TypeWithoutPeriodMapHasRateForEveryStandardPeriod",
     "SELECT t.ServiceType, p.ServicePeriod FROM tblServiceType t, tblServicePeriod p WHERE "
     "COALESCE(p.ServicePeriodType, 0) = 0 AND NOT EXISTS (SELECT 1 FROM tblServicePeriodMap "
     "m WHERE m.ServiceType = t.ServiceType) AND NOT " ANY_PROMOTION_RATE("t.ServiceType",
                                                                          "p.ServicePeriod")},
    {"RateIsForASoldTypeAndPeriod",
     "SELECT r.RateKey, r.ServiceType, r.ServicePeriod FROM tblRate r WHERE NOT EXISTS "
     "(SELECT 1 FROM tblServiceType t WHERE t.ServiceType = r.ServiceType) OR NOT " SOLD_WITH(
         "r.ServiceType", "r.ServicePeriod")},
    {"RateNamesPromotion",
     "SELECT r.RateKey, r.PromotionID FROM tblRate r WHERE COALESCE(r.PromotionID, '') <> '' "
     "AND NOT EXISTS (SELECT 1 FROM tblPromotion p WHERE p.PromotionID = r.PromotionID)"},
    {"RatePostsToActiveRevenueAccount",
     "SELECT r.RateKey, r.AccountCode FROM tblRate r WHERE NOT EXISTS (SELECT 1 FROM "
     "tblAccount a WHERE a.AccountCode = r.AccountCode AND a.AccountType = 'R' AND a.Status = "
     "'A')"},
    {"RateHasAmountAndFittingDescriptions",
     "SELECT r.RateKey FROM tblRate r WHERE r.Amount IS NULL OR COALESCE(r.Description, '') = "
     "'' OR LENGTH(r.Description) > 60 OR LENGTH(r.OpeningDescription) > 60"},

    // Taxes.
    {"TaxItemNamesTax",
     "SELECT i.TaxItemKey, i.TaxKey FROM tblTaxItem i WHERE NOT EXISTS (SELECT 1 FROM tblTax "
     "t WHERE t.TaxKey = i.TaxKey)"},
    {"TaxItemPostsToTaxAccount",
     "SELECT i.TaxItemKey, i.AccountCode FROM tblTaxItem i WHERE NOT EXISTS (SELECT 1 FROM "
     "tblAccount a WHERE a.AccountCode = i.AccountCode AND a.AccountType = 'T')"},
    {"TaxItemHasValidOperationTypeMaskAndRate",
     "SELECT i.TaxItemKey FROM tblTaxItem i WHERE i.Operation IS NULL OR i.Operation NOT IN "
     "(1, 2, 3, 4) OR i.TaxItemType IS NULL OR i.TaxItemType NOT IN ('A', 'C') OR "
     "(i.TaxItemType = 'A' AND COALESCE(i.AccountCodeMask, '') = '') OR i.TaxRate IS NULL OR "
     "i.TaxRate < 0 OR i.TaxRate > 100 OR COALESCE(i.Description, '') = ''"},
    {"TaxItemSequencesDiffer",
     "SELECT a.TaxItemKey, b.TaxItemKey FROM tblTaxItem a, tblTaxItem b WHERE a.TaxKey = "
     "b.TaxKey AND a.TaxItemKey < b.TaxItemKey AND a.Sequence = b.Sequence"},
    {"TaxValiditiesOfOneCodeDoNotOverlap",
     "SELECT a.TaxKey, b.TaxKey FROM tblTax a, tblTax b WHERE a.TaxCode = b.TaxCode AND "
     "a.TaxKey < b.TaxKey AND (a.StartDate IS NULL OR b.EndDate IS NULL OR a.StartDate <= "
     "b.EndDate) AND (b.StartDate IS NULL OR a.EndDate IS NULL OR b.StartDate <= a.EndDate)"},
    {"TaxValidityEndsAfterItStarts", "SELECT t.TaxKey FROM tblTax t WHERE t.EndDate < t.StartDate"},
    {"CustomerTaxCodeIsValidToday",
     "SELECT c.CustomerID, c.TaxCode FROM tblCustomer c WHERE COALESCE(c.TaxCode, '') <> '' "
     "AND NOT EXISTS (SELECT 1 FROM tblTax t WHERE t.TaxCode = c.TaxCode AND (t.StartDate IS "
     "NULL OR t.StartDate <= [[TODAY]]) AND (t.EndDate IS NULL OR t.EndDate >= [[TODAY]]))"},

    // Customers and what they own.
    {"CustomerNamesCurrency",
     "SELECT c.CustomerID, c.CurrencyCode FROM tblCustomer c WHERE NOT EXISTS (SELECT 1 FROM "
     "tblCurrency k WHERE k.CurrencyCode = c.CurrencyCode)"},
    {"CustomerNamesSchedule",
     "SELECT c.CustomerID, c.ProcessingScheduleID FROM tblCustomer c WHERE NOT EXISTS (SELECT "
     "1 FROM tblProcessingSchedule s WHERE s.ProcessingScheduleID = c.ProcessingScheduleID)"},
    {"CustomerNamesReseller",
     "SELECT c.CustomerID, c.ResellerKey FROM tblCustomer c WHERE c.ResellerKey IS NOT NULL "
     "AND NOT EXISTS (SELECT 1 FROM tblReseller r WHERE r.ResellerKey = c.ResellerKey)"},
    {"CustomerDiscountNamesDiscountAccount",
     "SELECT c.CustomerID, c.DiscountAccountCode FROM tblCustomer c WHERE (c.DiscountRate IS "
     "NOT NULL OR COALESCE(c.DiscountAccountCode, '') <> '') AND (c.DiscountRate IS NULL OR "
     "c.DiscountRate <= 0 OR c.DiscountRate > 100 OR NOT EXISTS (SELECT 1 FROM tblAccount a "
     "WHERE a.AccountCode = c.DiscountAccountCode AND a.AccountType = 'D'))"},
    {"CustomerParentIsATopLevelCustomerInTheSameCurrency",
     "SELECT c.CustomerID, c.ParentCustomerKey FROM tblCustomer c WHERE c.ParentCustomerKey "
     "IS NOT NULL AND NOT EXISTS (SELECT 1 FROM tblCustomer p WHERE p.CustomerKey = "
     "c.ParentCustomerKey AND p.ParentCustomerKey IS NULL AND p.CurrencyCode = "
     "c.CurrencyCode)"},
    {"TopLevelCustomerHasBalanceRow",
     "SELECT c.CustomerID FROM tblCustomer c WHERE c.ParentCustomerKey IS NULL AND NOT EXISTS "
     "(SELECT 1 FROM tblCustomerBalance b WHERE b.CustomerKey = c.CustomerKey)"},
    {"BalanceRowBelongsToTopLevelCustomer",
     "SELECT b.CustomerKey FROM tblCustomerBalance b WHERE NOT EXISTS (SELECT 1 FROM "
     "tblCustomer c WHERE c.CustomerKey = b.CustomerKey AND c.ParentCustomerKey IS NULL)"},
    {"CustomerCountsMatchServices",
     "SELECT c.CustomerID, c.TotalServiceCount, c.ActiveServiceCount FROM tblCustomer c WHERE "
     "c.TotalServiceCount IS NULL OR c.TotalServiceCount <> (SELECT COUNT(*) FROM tblService "
     "s WHERE s.CustomerKey = c.CustomerKey) OR c.ActiveServiceCount IS NULL OR "
     "c.ActiveServiceCount > c.TotalServiceCount"},
    {"CustomerIsNotLocked",
     "SELECT c.CustomerID, c.LockUserID FROM tblCustomer c WHERE COALESCE(c.LockUserID, '') "
     "<> '' OR c.LockDateTime IS NOT NULL"},
    {"CustomerHasStartDateAndPeriodEndDay",
     "SELECT c.CustomerID FROM tblCustomer c WHERE c.StartDate IS NULL OR c.PeriodEndDay IS "
     "NULL OR c.PeriodEndDay < 1 OR c.PeriodEndDay > 31"},
    {"BillNamesTopLevelCustomer",
     "SELECT b.BillKey, b.CustomerKey FROM tblBill b WHERE NOT EXISTS (SELECT 1 FROM "
     "tblCustomer c WHERE c.CustomerKey = b.CustomerKey AND c.ParentCustomerKey IS NULL)"},
    {"ARRowNamesBill",
     "SELECT a.ARKey, a.BillKey FROM tblAR a WHERE NOT EXISTS (SELECT 1 FROM tblBill b WHERE "
     "b.BillKey = a.BillKey)"},
    {"PurchaseOrderNamesCustomer",
     "SELECT o.PurchaseOrderKey, o.CustomerKey FROM tblPurchaseOrder o WHERE NOT EXISTS "
     "(SELECT 1 FROM tblCustomer c WHERE c.CustomerKey = o.CustomerKey)"},
    {"NoServicesOrTheirRowsYet",
     "SELECT 'service', ServiceKey FROM tblService UNION ALL SELECT 'answer', "
     "ServiceInfoResponseKey FROM tblServiceInfoResponse UNION ALL SELECT 'promotion', "
     "ServicePromotionKey FROM tblServicePromotion UNION ALL SELECT 'quantity', "
     "ServiceQuantityKey FROM tblServiceQuantity UNION ALL SELECT 'event', EventKey FROM "
     "tblEvent UNION ALL SELECT 'journal', JournalKey FROM tblJournal UNION ALL SELECT "
     "'journal item', JournalItemKey FROM tblJournalItem"},
};

// GoogleTest finds this through the namespace of Rule when it prints a parameter. Without it, the
// struct would be shown as raw bytes, which here are just two pointers.
void PrintTo(const Rule& rule, std::ostream* os) { *os << rule.name; }

// Adds nothing of its own; it only gives the rules a suite name apart from the offers below.
class SampleRule : public ::testing::TestWithParam<Rule> {};

// One test is made per rule, so a broken rule fails under its own name and the others still run.
// The message lists all rows that break it, not just the first.
TEST_P(SampleRule, HoldsForEveryRow) {
  const std::vector<Row> broken = Rows(GetParam().sql);
  EXPECT_TRUE(broken.empty()) << "rows breaking " << GetParam().name << ":" << RowsText(broken);
}

// The last argument builds the test names. Without it the tests would be numbered, and inserting a
// rule would shift the names of those behind it.
INSTANTIATE_TEST_SUITE_P(Sample, SampleRule, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<Rule>& info) {
                           // Gives names such as
                           // Sample/SampleRule.HoldsForEveryRow/PeriodMapNamesType, which can be
                           // used to run one rule by itself.
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// What the data must offer the demos and the component tests: each query
// must find at least one row.
// ---------------------------------------------------------------------------

const Rule kOffers[] = {
    {"ReusableOfferCodeValidToday",
     "SELECT OfferCode FROM tblOfferCode WHERE Status = 0 AND StartDate <= [[TODAY]] AND "
     "(EndDate IS NULL OR EndDate >= [[TODAY]])"},
    {"ReusableOfferCodeValidTodayWithEndDate",
     "SELECT OfferCode FROM tblOfferCode WHERE Status = 0 AND StartDate <= [[TODAY]] AND "
     "EndDate >= [[TODAY]]"},
    {"SingleUseOfferCodeValidToday",
     "SELECT OfferCode FROM tblOfferCode WHERE Status = 2 AND StartDate <= [[TODAY]] AND "
     "(EndDate IS NULL OR EndDate >= [[TODAY]])"},
    {"ExpiredOfferCode", "SELECT OfferCode FROM tblOfferCode WHERE EndDate < [[TODAY]]"},
    {"OfferCodeNotValidYet", "SELECT OfferCode FROM tblOfferCode WHERE StartDate > [[TODAY]]"},
    {"OfferCodeOfPromotionWithFreeInterval",
     "SELECT o.OfferCode FROM tblOfferCode o JOIN tblPromotion p ON p.PromotionID = "
     "o.PromotionID WHERE p.FreeInterval > 0 AND o.StartDate <= [[TODAY]] AND (o.EndDate IS "
     "NULL OR o.EndDate >= [[TODAY]])"},
    {"PeriodInDays", "SELECT ServicePeriod FROM tblServicePeriod WHERE ServiceIntervalUnit = 'D'"},
    {"PeriodInWeeks", "SELECT ServicePeriod FROM tblServicePeriod WHERE ServiceIntervalUnit = 'W'"},
    {"PeriodInMonths",
     "SELECT ServicePeriod FROM tblServicePeriod WHERE ServiceIntervalUnit = 'M' AND "
     "ServiceInterval = 1"},
    {"PeriodOfSeveralMonths",
     "SELECT ServicePeriod FROM tblServicePeriod WHERE ServiceIntervalUnit = 'M' AND "
     "ServiceInterval > 1 AND COALESCE(EndIntervalCount, 0) = 0"},
    {"FixedTermPeriodSold",
     "SELECT p.ServicePeriod FROM tblServicePeriod p JOIN tblServicePeriodMap m ON "
     "m.ServicePeriod = p.ServicePeriod WHERE p.EndIntervalCount > 0"},
    {"PeriodOfAnotherPeriodType",
     "SELECT ServicePeriod FROM tblServicePeriod WHERE ServicePeriodType <> 0"},
    {"PeriodWithCreditInterval",
     "SELECT ServicePeriod FROM tblServicePeriod WHERE CreditInterval IS NOT NULL"},
    {"TypeSoldWithoutPeriodMap",
     "SELECT t.ServiceType FROM tblServiceType t JOIN tblPromotionServiceTypeMap pm ON "
     "pm.ServiceType = t.ServiceType WHERE NOT EXISTS (SELECT 1 FROM tblServicePeriodMap m "
     "WHERE m.ServiceType = t.ServiceType)"},
    {"AccountTypeAskingRequiredQuestion",
     "SELECT m.ServiceType FROM tblServiceInfoMap m JOIN tblServiceInfo q ON "
     "q.ServiceInfoCode = m.ServiceInfoCode JOIN tblServiceType t ON t.ServiceType = "
     "m.ServiceType WHERE q.RequiredFlag <> 0 AND t.AccountFlag <> 0"},
    {"TypeAskingQuantityQuestion",
     "SELECT m.ServiceType FROM tblServiceInfoMap m JOIN tblServiceInfo q ON "
     "q.ServiceInfoCode = m.ServiceInfoCode WHERE q.QuantityFlag <> 0"},
    {"TypeAskingQuestionWithOfferedAnswers",
     "SELECT DISTINCT m.ServiceType FROM tblServiceInfoMap m JOIN tblServiceInfoItem a ON "
     "a.ServiceInfoCode = m.ServiceInfoCode"},
    {"QuestionWithoutModifyEvent",
     "SELECT m.ServiceType FROM tblServiceInfoMap m JOIN tblServiceInfo q ON "
     "q.ServiceInfoCode = m.ServiceInfoCode WHERE COALESCE(q.ModifyEventFlag, 0) = 0"},
    {"TypeWithoutQuestions",
     "SELECT t.ServiceType FROM tblServiceType t WHERE NOT EXISTS (SELECT 1 FROM "
     "tblServiceInfoMap m WHERE m.ServiceType = t.ServiceType)"},
    {"NonAccountType", "SELECT ServiceType FROM tblServiceType WHERE AccountFlag = 0"},
    {"TypeRoutedToUser", "SELECT ServiceType FROM tblServiceType WHERE OpenAssignmentType = 'U'"},
    {"TypeRoutedToGroup", "SELECT ServiceType FROM tblServiceType WHERE OpenAssignmentType = 'G'"},
    {"TypeRoutedToAnyone", "SELECT ServiceType FROM tblServiceType WHERE OpenAssignmentType = 'A'"},
    {"TypeClosedBySystem",
     "SELECT ServiceType FROM tblServiceType WHERE CloseAssignmentType = 'S'"},
    {"TypeRoutingNoWorkOrders",
     "SELECT ServiceType FROM tblServiceType WHERE COALESCE(OpenAssignmentType, '') NOT IN "
     "('U', 'G', 'A', 'S') AND COALESCE(ModifyAssignmentType, '') NOT IN ('U', 'G', 'A', 'S') "
     "AND COALESCE(CloseAssignmentType, '') NOT IN ('U', 'G', 'A', 'S')"},
    {"PackageTypeWithInitialChildren",
     "SELECT t.ServiceType FROM tblServiceType t JOIN tblPackageItemGroup g ON g.PackageID = "
     "t.PackageID JOIN tblPackageItem i ON i.PackageItemGroupKey = g.PackageItemGroupKey "
     "WHERE i.InitialQuantity > 0 GROUP BY t.ServiceType HAVING COUNT(DISTINCT "
     "g.PackageItemGroupKey) > 1 AND SUM(i.InitialQuantity) > 1"},
    {"PackageItemOfferedTwiceOver",
     "SELECT PackageItemKey FROM tblPackageItem WHERE InitialQuantity > 1"},
    {"PackageItemNotCreatedAtFirst",
     "SELECT PackageItemKey FROM tblPackageItem WHERE InitialQuantity = 0"},
    {"PackageItemWithItsOwnPeriod",
     "SELECT PackageItemKey FROM tblPackageItem WHERE COALESCE(ServicePeriod, '') <> ''"},
    {"PackageItemWithoutUpperLimit",
     "SELECT PackageItemKey FROM tblPackageItem WHERE MaxQuantity IS NULL"},
    {"ItemGroupWithMinimum",
     "SELECT PackageItemGroupKey FROM tblPackageItemGroup WHERE MinQuantity > 0"},
    {"GroupForChildrenOfPackage",
     "SELECT ServiceTypeGroup FROM tblServiceTypeGroup WHERE COALESCE(PackageID, '') <> ''"},
    {"TypeListedUnderTwoTopLevelGroups",
     "SELECT gm.ServiceType FROM tblServiceTypeGroupMap gm JOIN tblServiceTypeGroup g ON "
     "g.ServiceTypeGroup = gm.ServiceTypeGroup WHERE COALESCE(g.PackageID, '') = '' GROUP BY "
     "gm.ServiceType HAVING COUNT(*) > 1"},
    {"PromotionWithFreeMonths",
     "SELECT PromotionID FROM tblPromotion WHERE FreeInterval > 0 AND FreeIntervalUnit = 'M'"},
    {"PromotionWithFreeDays",
     "SELECT PromotionID FROM tblPromotion WHERE FreeInterval > 0 AND FreeIntervalUnit = 'D'"},
    {"PromotionWithFreeWeeks",
     "SELECT PromotionID FROM tblPromotion WHERE FreeInterval > 0 AND FreeIntervalUnit = 'W'"},
    {"PromotionWithoutFreeInterval",
     "SELECT PromotionID FROM tblPromotion WHERE COALESCE(FreeInterval, 0) = 0"},
    {"MarketAreaByCustomerType",
     "SELECT MarketAreaID FROM tblMarketAreaMap WHERE CustomerType IS NOT NULL"},
    {"MarketAreaByReseller",
     "SELECT MarketAreaID FROM tblMarketAreaMap WHERE ResellerKey IS NOT NULL"},
    {"MarketAreaByRegion", "SELECT MarketAreaID FROM tblMarketAreaMap WHERE RegionKey IS NOT NULL"},
    {"PromotionSpecificRate", "SELECT RateKey FROM tblRate WHERE COALESCE(PromotionID, '') <> ''"},
    {"RateWithOpeningCharge", "SELECT RateKey FROM tblRate WHERE OpeningAmount > 0"},
    {"DiscountAccount", "SELECT AccountCode FROM tblAccount WHERE AccountType = 'D'"},
    {"InactiveAccount", "SELECT AccountCode FROM tblAccount WHERE Status <> 'A'"},
    {"CurrencyWithTwoDecimals", "SELECT CurrencyCode FROM tblCurrency WHERE DecimalPlaces = 2"},
    {"CurrencyWithoutDecimalsUsedByCustomer",
     "SELECT k.CurrencyCode FROM tblCurrency k JOIN tblCustomer c ON c.CurrencyCode = "
     "k.CurrencyCode WHERE k.DecimalPlaces = 0"},
    {"CurrencyFormats",
     "SELECT CurrencyCode FROM tblCurrency WHERE COALESCE(DisplayFormat, '') <> '' AND "
     "COALESCE(EditFormat, '') <> '' AND COALESCE(ReportFormat, '') <> '' AND "
     "COALESCE(BillFormat, '') <> ''"},
    {"ScheduleMonthlyInAdvance",
     "SELECT ProcessingScheduleID FROM tblProcessingSchedule WHERE \"interval\" = 1 AND "
     "IntervalUnit = 'M' AND ChargeIntervalCount = 1 AND COALESCE(PrebillIntervalCount, 0) = "
     "0 AND COALESCE(ChargeOffset, 0) = 0"},
    {"ScheduleWithPrebillAndChargeOffset",
     "SELECT ProcessingScheduleID FROM tblProcessingSchedule WHERE PrebillIntervalCount > 0 "
     "AND ChargeOffset > 0"},
    {"CustomerChargedToTheEndOfTheFirstPeriod",
     "SELECT c.CustomerID FROM tblCustomer c JOIN tblProcessingSchedule s ON "
     "s.ProcessingScheduleID = c.ProcessingScheduleID WHERE s.OrderOperation = 3"},
    // Charging to the end of the customer's cycle needs both of its dates.
    {"CustomerChargedToTheEndOfItsCycle",
     "SELECT c.CustomerID FROM tblCustomer c JOIN tblProcessingSchedule s ON "
     "s.ProcessingScheduleID = c.ProcessingScheduleID WHERE s.OrderOperation = 2 AND "
     "c.NextChargeRunDate IS NOT NULL AND c.NextChargeDate IS NOT NULL"},
    {"TaxCodeWithSuccessiveValidities",
     "SELECT a.TaxCode FROM tblTax a JOIN tblTax b ON b.TaxCode = a.TaxCode AND b.StartDate > "
     "a.StartDate WHERE b.StartDate <= [[TODAY]]"},
    {"TaxItemOperation1", "SELECT TaxItemKey FROM tblTaxItem WHERE Operation = 1"},
    {"TaxItemOperation2", "SELECT TaxItemKey FROM tblTaxItem WHERE Operation = 2"},
    {"TaxItemOperation3", "SELECT TaxItemKey FROM tblTaxItem WHERE Operation = 3"},
    {"TaxItemOperation4", "SELECT TaxItemKey FROM tblTaxItem WHERE Operation = 4"},
    {"TaxItemOnMatchingAccounts", "SELECT TaxItemKey FROM tblTaxItem WHERE TaxItemType = 'A'"},
    {"TaxItemOnOtherAccounts",
     "SELECT TaxItemKey FROM tblTaxItem WHERE TaxItemType = 'C' AND AccountCodeMask <> ''"},
    {"TaxItemOnAllAccounts",
     "SELECT TaxItemKey FROM tblTaxItem WHERE TaxItemType = 'C' AND COALESCE(AccountCodeMask, "
     "'') = ''"},
    {"TaxItemWithThresholdsAndLimits",
     "SELECT TaxItemKey FROM tblTaxItem WHERE MinAmount > 0 AND MaxAmount > 0 AND MinTax > 0 "
     "AND MaxTax > 0"},
    {"TaxItemSparingCredits",
     "SELECT TaxItemKey FROM tblTaxItem WHERE MinAmount = 0 AND MaxAmount IS NULL"},
    {"TaxCodeWithoutItems",
     "SELECT t.TaxCode FROM tblTax t JOIN tblCustomer c ON c.TaxCode = t.TaxCode WHERE NOT "
     "EXISTS (SELECT 1 FROM tblTaxItem i WHERE i.TaxKey = t.TaxKey)"},
    {"CustomerWithParent",
     "SELECT CustomerID FROM tblCustomer WHERE ParentCustomerKey IS NOT NULL"},
    {"CustomerWithOpenBills",
     "SELECT DISTINCT c.CustomerID FROM tblCustomer c JOIN tblBill b ON b.CustomerKey = "
     "c.CustomerKey WHERE b.ARAmount > 0"},
    {"CustomerWithPaidBill",
     "SELECT b.BillKey FROM tblBill b WHERE b.ARAmount = 0 AND b.PaidDate IS NOT NULL"},
    {"CustomerWithDiscount",
     "SELECT CustomerID FROM tblCustomer WHERE DiscountRate > 0 AND DiscountAccountCode <> ''"},
    {"CustomerWithNullLockCount", "SELECT CustomerID FROM tblCustomer WHERE LockCount IS NULL"},
    {"CustomerChargedBefore",
     "SELECT CustomerID FROM tblCustomer WHERE LastChargeDate IS NOT NULL"},
    {"CustomerNeverCharged", "SELECT CustomerID FROM tblCustomer WHERE LastChargeDate IS NULL"},
    {"CustomerOfReseller",
     "SELECT c.CustomerID FROM tblCustomer c JOIN tblMarketAreaMap m ON m.ResellerKey = "
     "c.ResellerKey"},
    {"CustomerWithCredit", "SELECT CustomerKey FROM tblCustomerBalance WHERE PreviousBalance < 0"},
    {"BudgetedPurchaseOrderCoveringAllServices",
     "SELECT PurchaseOrderKey FROM tblPurchaseOrder WHERE OriginalBalance > 0 AND "
     "RemainingBalance > 0 AND CoversAllServicesFlag = 1 AND (ExpirationDate IS NULL OR "
     "ExpirationDate >= [[TODAY]]) AND PODate <= [[TODAY]]"},
    {"PurchaseOrderWithoutBudget",
     "SELECT PurchaseOrderKey FROM tblPurchaseOrder WHERE OriginalBalance = 0 AND "
     "CoversAllServicesFlag = 0"},
    {"TranslatedGroupDescriptionForACustomer",
     "SELECT x.TranslatedText FROM tblTranslation x JOIN tblServiceTypeGroup g ON "
     "g.Description = x.SourceText JOIN tblCustomer c ON c.LanguageCode = x.LanguageCode"},
    {"TranslatedTypeDescriptionForACustomer",
     "SELECT x.TranslatedText FROM tblTranslation x JOIN tblServiceType t ON t.Description = "
     "x.SourceText JOIN tblCustomer c ON c.LanguageCode = x.LanguageCode"},
    {"TranslatedJournalDescriptionForACustomer",
     "SELECT x.TranslatedText FROM tblTranslation x JOIN tblRate r ON r.Description = "
     "x.SourceText JOIN tblCustomer c ON c.LanguageCode = x.LanguageCode"},
    {"TranslatedDiscountDescriptionForACustomer",
     "SELECT x.TranslatedText FROM tblTranslation x JOIN tblAccount a ON a.Description = "
     "x.SourceText JOIN tblCustomer c ON c.LanguageCode = x.LanguageCode AND "
     "c.DiscountAccountCode = a.AccountCode"},
};

// A separate fixture type is needed because the kRules instantiation would otherwise apply to this
// test too, and the other way round.
class SampleOffers : public ::testing::TestWithParam<Rule> {};

// The reverse of SampleRule: an empty result is the failure. A query that cannot run gives no rows
// either, so it fails twice, once with the database's message from Rows and once here.
TEST_P(SampleOffers, AtLeastOneRow) {
  EXPECT_FALSE(Rows(GetParam().sql).empty()) << "the sample lacks " << GetParam().name;
}

// The prefix Sample can be used again because the suite is a different one.
INSTANTIATE_TEST_SUITE_P(Sample, SampleOffers, ::testing::ValuesIn(kOffers),
                         [](const ::testing::TestParamInfo<Rule>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Amounts that must agree with each other (summed here, never in SQL)
// ---------------------------------------------------------------------------

TEST(SampleAmounts, OpenBillAmountIsWhatTheOpenBillsStillHold) {
  const std::vector<Row> balances =
      Rows("SELECT CustomerKey, OpenBillAmount FROM tblCustomerBalance");
  // Without any balance row the loop would check nothing and the test would pass, so an empty
  // table is a failure. The tests below do the same.
  ASSERT_FALSE(balances.empty());
  for (const Row& b : balances) {
    const std::vector<Row> bills =
        Rows("SELECT ARAmount FROM tblBill WHERE CustomerKey = " + b[0].value_or("0"));
    // The sum starts from a default-constructed Currency, which has to be zero for the comparison
    // below to hold.
    Currency open;
    for (const Row& bill : bills) {
      const auto ar = Amount(bill[0]);
      ASSERT_TRUE(ar) << "bill of customer " << *b[0] << " without ARAmount";
      // Only bills with something left to pay are added. With bills holding 20, 0 and 5 the
      // balance row must state 25.
      if (ar->ticks() > 0) open += *ar;
    }
    const auto stated = Amount(b[1]);
    ASSERT_TRUE(stated) << "customer " << *b[0];
    // Ticks are whole numbers, so the comparison is exact and needs no tolerance; the text form is
    // only for the message.
    EXPECT_EQ(stated->ticks(), open.ticks())
        << "customer " << *b[0] << ": OpenBillAmount " << *b[1] << ", open bills " << open.ToText();
  }
}

// Checks every bill by itself: what is owed lies between 0 and the billed amount, the paid date
// fits what is owed, and the tblAR rows explain the difference.
TEST(SampleAmounts, BillsAgreeWithTheirPaymentsAndPaidDates) {
  const std::vector<Row> bills =
      Rows("SELECT BillKey, BillAmount, ARAmount, PaidDate, BillDate, DueDate FROM tblBill");
  ASSERT_FALSE(bills.empty());
  for (const Row& b : bills) {
    // Adds the whole row to each failure in this round of the loop, so the checks below need not
    // name the bill.
    SCOPED_TRACE("bill " + RowText(b));
    const auto amount = Amount(b[1]), owed = Amount(b[2]);
    ASSERT_TRUE(amount && owed);
    EXPECT_GE(owed->ticks(), 0);
    EXPECT_LE(owed->ticks(), amount->ticks());
    // Compares two conditions and so covers both directions: a settled bill without a paid date
    // fails, and so does a paid date on a bill that still has an amount open.
    EXPECT_EQ(owed->ticks() == 0, b[3].has_value())
        << "a bill is paid exactly when nothing is owed";
    // The dates are compared as text, which works because YYYY-MM-DD sorts in the order of the
    // calendar. A missing due date reads as "" and sorts before any bill date, so it fails as
    // well.
    EXPECT_LE(b[4].value_or(""), b[5].value_or("")) << "due before it was billed";
    Currency applied;
    for (const Row& ar : Rows("SELECT Amount FROM tblAR WHERE BillKey = " + *b[0])) {
      const auto a = Amount(ar[0]);
      ASSERT_TRUE(a);
      applied += *a;
    }
    // The rows in tblAR hold what was applied to the bill: for 50 billed and 20 still owed they
    // must add up to 30, and for an unpaid bill to 0, with or without rows.
    EXPECT_EQ(applied.ticks(), (*amount - *owed).ticks())
        << "A/R rows do not add up to what was paid";
  }
}

TEST(SampleAmounts, PurchaseOrderBudgetsHoldTheirRemainingBalance) {
  const std::vector<Row> orders =
      Rows("SELECT PurchaseOrderNumber, OriginalBalance, RemainingBalance FROM tblPurchaseOrder");
  ASSERT_FALSE(orders.empty());
  for (const Row& o : orders) {
    SCOPED_TRACE("order " + RowText(o));
    const auto original = Amount(o[1]), remaining = Amount(o[2]);
    ASSERT_TRUE(original && remaining);
    EXPECT_GE(remaining->ticks(), 0);
    // An original balance of 0 marks an order without a budget, so nothing may remain on it. With
    // a budget the remainder may equal the original, which is an order not yet drawn on.
    if (original->ticks() == 0)
      EXPECT_EQ(remaining->ticks(), 0) << "an order without budget keeps no balance";
    else
      EXPECT_LE(remaining->ticks(), original->ticks());
  }
}

TEST(SampleAmounts, BalancesFitTheDecimalPlacesOfTheCustomersCurrency) {
  const std::vector<Row> rows = Rows(
      "SELECT c.CustomerID, k.DecimalPlaces, b.PreviousBalance, b.CurrentDebit, "
      "b.CurrentCredit, b.CollectionDebit, b.CollectionCredit, b.OpenBillAmount, "
      "b.OpenPaymentAmount FROM tblCustomerBalance b JOIN tblCustomer c ON c.CustomerKey = "
      "b.CustomerKey JOIN tblCurrency k ON k.CurrencyCode = c.CurrencyCode");
  ASSERT_FALSE(rows.empty());
  for (const Row& r : rows) {
    // A NULL number of places is taken as 2. The rules above make sure that each customer's
    // currency exists, so the join does not drop a customer for that reason.
    const int decimals = std::stoi(r[1].value_or("2"));
    // unit becomes the ticks in the currency's smallest coin. If a whole unit had 10000 ticks, two
    // decimals would give 100, so 19.95 passes and 19.955 leaves a remainder of 50; no decimals
    // would leave 10000, so only whole amounts pass. DecimalPlaces must stay within what kScale
    // can divide, since unit must not reach 0 before the remainder is taken.
    int64_t unit = Currency::kScale;
    for (int d = 0; d < decimals; ++d) unit /= 10;
    // The first two columns are the customer and the decimal places; everything behind them is an
    // amount. A balance column added to the end of the SELECT is thus checked without further
    // change.
    for (size_t i = 2; i < r.size(); ++i) {
      const auto a = Amount(r[i]);
      ASSERT_TRUE(a) << "customer " << *r[0] << " has an empty balance amount";
      // The remainder of a negative amount is negative or 0, so comparing with 0 works for credit
      // balances too.
      EXPECT_EQ(a->ticks() % unit, 0)
          << "customer " << *r[0] << ": " << *r[i] << " has more than " << decimals << " decimals";
    }
  }
}

// ---------------------------------------------------------------------------
// The settings file
// ---------------------------------------------------------------------------

struct IniKey {
  const char* section;
  const char* key;
  // When true, the value must also be readable through GetINIInteger, in addition to being present
  // and not empty.
  bool integer;
};

// Every key the component reads.
const IniKey kIniKeys[] = {
    {"CustomerService", "AutoNumberServiceID", true},
    {"CustomerService", "AutoNumberTopLevelServiceID", true},
    {"CustomerService", "AutoNumberServiceIDFormat", false},
    {"CustomerService", "LoginReuseDelay", true},
    {"CustomerService", "EndIntervalCancelReasonCode", false},
    {"CustomerService", "TrialServiceTypeSuffix", false},
    {"CustomerService", "TrialCancelReasonCode", false},
    {"CustomerService", "PostponeTaxesUntilBillGeneration", true},
    {"CustomerService", "UpdateSchedule", true},
    {"ChargePosting", "UnSuspendCharge", true},
    {"ChargePosting", "UseCurrentDateAsJournalPostingDate", true},
    {"ChargePosting", "UseAccountDiscountDescriptions", true},
    {"ChargePosting", "AccountDiscountPrefix", false},
    {"ChargePosting", "AccountDiscountSuffix", false},
    {"ChargePosting", "DiscountPrefix", false},
    {"ChargePosting", "DiscountSuffix", false},
    {"Event", "ServiceOpen", false},
    {"Event", "ServiceModify", false},
    {"Event", "ServiceClose", false},
    {"Event", "ServiceSuspend", false},
    {"Event", "ServiceUnsuspend", false},
    {"Rounding", "Taxes", true},
    {"ServiceObject", "OverrideCustomerLock", true},
};

// A missing key and an empty value both come back as "". Tests that need the difference use
// ReadProfileString with a default of their own, as the next one does.
std::string IniValue(const char* section, const char* key) {
  return ReadProfileString(kSampleIni, section, key, "");
}

TEST(SampleIni, GivesEveryKeyAValue) {
  // Handed over as the default, so getting it back means the key is absent. The control character
  // in front keeps it from equalling a real setting. The hex escape ends before the m, which is
  // not a hex digit.
  constexpr const char* kMissing = "\x01missing";
  for (const IniKey& k : kIniKeys) {
    const std::string value = ReadProfileString(kSampleIni, k.section, k.key, kMissing);
    EXPECT_NE(value, kMissing) << "[" << k.section << "] " << k.key << " is missing";
    EXPECT_NE(value, "") << "[" << k.section << "] " << k.key << " is empty";
    if (k.integer) {
      // Only the return value decides; the number itself is not compared, and the start value
      // merely keeps n initialised.
      int16_t n = -999;
      EXPECT_TRUE(GetINIInteger(kSampleIni, k.section, k.key, n))
          << "[" << k.section << "] " << k.key << " = " << value << " is not a number";
    }
  }
}

TEST(SampleIni, SettingsHaveUsableValues) {
  // Service IDs are the customer's ID and a counter: C1001-001.
  std::string format = IniValue("CustomerService", "AutoNumberServiceIDFormat");
  // Raised to capitals so that the placeholder is recognised however the file writes it.
  for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(format.find("[[CUSTOMERID]]"), std::string::npos) << format;
  // Takes the placeholder out and looks for a 0 or # in what is left: [[CUSTOMERID]]-000 leaves
  // -000, which has room for a counter.
  EXPECT_NE(Replace(format, "[[CUSTOMERID]]", "").find_first_of("0#"), std::string::npos)
      << format << " has no digit position for the counter";
  const std::string update = IniValue("CustomerService", "UpdateSchedule");
  // Compared as text, so a spelling such as 01 fails although it is the same number.
  EXPECT_TRUE(update == "0" || update == "1" || update == "2") << update;
  const std::string rounding = IniValue("Rounding", "Taxes");
  EXPECT_TRUE(rounding == "0" || rounding == "1" || rounding == "2") << rounding;
  // The prefixes keep their blanks inside the quotes (read untrimmed).
  std::string prefix;
  // Uses GetINIString instead of IniValue because the leading blank is exactly what is being
  // tested.
  GetINIString(kSampleIni, "ChargePosting", "AccountDiscountPrefix", prefix);
  // Has to stop the test when the prefix is empty, as front() on an empty string is undefined.
  ASSERT_FALSE(prefix.empty());
  EXPECT_EQ(prefix.front(), ' ') << "the discount text would run into the account description";
}

TEST(SampleIni, EventClassesExistWithDistinctDescriptions) {
  // Collects the descriptions met so far; insert reports false for one that is already there,
  // which is how two settings with the same description are found.
  std::set<std::string> descriptions;
  for (const char* key :
       {"ServiceOpen", "ServiceModify", "ServiceClose", "ServiceSuspend", "ServiceUnsuspend"}) {
    const std::string code = IniValue("Event", key);
    // An empty code would only lead to a confusing query result, so the missing setting is
    // reported here under its own name.
    ASSERT_FALSE(code.empty()) << key;
    // Work orders are matched to the setting exactly, so the row must be
    // written the same way.
    const std::vector<Row> rows =
        Rows("SELECT Description FROM tblEventClass WHERE EventClass = " + Quote(code));
    // Also protects the access to rows[0] below. More than one row fails as well, since the
    // setting must name exactly one class.
    ASSERT_EQ(rows.size(), 1u) << key << "=" << code << " names no event class";
    EXPECT_TRUE(descriptions.insert(rows[0][0].value_or("")).second)
        << key << " shares its description " << rows[0][0].value_or("");
  }
}

// The ordered type and its trial type: same account flag, same questions in
// the same order (answers follow the type's questions by position), and the
// trial is priced for every period the ordered type can be tried with.
TEST(SampleIni, TrialTypesMatchTheTypesTheyStandFor) {
  // An empty suffix would join every type to itself, and all comparisons below would hold without
  // testing anything.
  const std::string suffix = IniValue("CustomerService", "TrialServiceTypeSuffix");
  ASSERT_FALSE(suffix.empty());
  // The || operator joins type and suffix into the code of the trial type: with a suffix _T, type
  // WEB is paired with WEB_T. Types without such a partner drop out of the join and are not
  // checked.
  const std::vector<Row> pairs = Rows(
      "SELECT t.ServiceType, x.ServiceType, t.AccountFlag, x.AccountFlag FROM tblServiceType t "
      "JOIN tblServiceType x ON x.ServiceType = t.ServiceType || " +
      Quote(suffix));
  ASSERT_FALSE(pairs.empty()) << "no type has a trial type ending in " << suffix;
  // The free-trial promotions are offered for types that have a trial type.
  EXPECT_FALSE(Rows("SELECT m.ServiceType FROM tblPromotionServiceTypeMap m JOIN tblPromotion p "
                    "ON p.PromotionID = m.PromotionID JOIN tblServiceType x ON x.ServiceType = "
                    "m.ServiceType || " +
                    Quote(suffix) + " WHERE p.FreeInterval > 0")
                   .empty());
  for (const Row& p : pairs) {
    // Both come from columns that the join compared for equality. A NULL cannot satisfy that, so
    // reading them without a test is valid.
    const std::string type = *p[0], trial = *p[1];
    SCOPED_TRACE(type + " / " + trial);
    // The flags are compared as zero or not zero, with NULL as zero, because databases may hold
    // true as 1 or as another non-zero number.
    EXPECT_EQ(p[2].value_or("0") != "0", p[3].value_or("0") != "0") << "account flags differ";
    // Gives the question codes in their order of asking. The vectors are compared element by
    // element, so the same questions in another order fail. The rule InfoMapSequencesDiffer keeps
    // that order unambiguous.
    auto questions = [](const std::string& t) {
      std::vector<std::string> q;
      for (const Row& r :
           Rows("SELECT ServiceInfoCode FROM tblServiceInfoMap WHERE ServiceType = " + Quote(t) +
                " ORDER BY Sequence"))
        q.push_back(r[0].value_or(""));
      return q;
    };
    EXPECT_EQ(questions(type), questions(trial));
    // Goes through the periods mapped to the ordered type and keeps those without a rate for the
    // trial type. Periods with an end count are left out, and a rate tied to a promotion or
    // without an amount does not count. A type with no period map rows yields nothing here.
    const std::vector<Row> unpriced = Rows(
        "SELECT m.ServicePeriod FROM tblServicePeriodMap m JOIN tblServicePeriod p ON "
        "p.ServicePeriod = m.ServicePeriod WHERE m.ServiceType = " +
        Quote(type) +
        " AND COALESCE(p.EndIntervalCount, 0) = 0 AND NOT EXISTS (SELECT 1 FROM tblRate r "
        "WHERE r.ServiceType = " +
        Quote(trial) +
        " AND r.ServicePeriod = m.ServicePeriod AND "
        "COALESCE(r.PromotionID, '') = '' AND r.Amount IS NOT NULL)");
    EXPECT_TRUE(unpriced.empty()) << "trial periods without a rate:" << RowsText(unpriced);
  }
}

// ---------------------------------------------------------------------------
// The component on the sample
// ---------------------------------------------------------------------------

TEST(SampleStartup, ComponentStartsOnTheSampleAndItsSettingsWithoutAMessage) {
  // A copy, so the other settings path stays within this test and the shared Sample() keeps its
  // own.
  test::ComponentDb cdb = Sample().cdb;
  cdb.ini_path = kSampleIni;  // absolute: used as it stands
  bool started = false;
  // Stays in place if the body on the thread is never run, so the last check then fails instead of
  // passing on an empty message.
  std::string message = "not run";
  // The results come back through the captured references, so the checks wait until the call has
  // returned. Assertions stay outside the body, which only records what happened.
  test::OnFreshThread([&] {
    Main component;
    started = test::InitializeOn(component, cdb);
    // Read before Terminate, so that it shows what the start-up left behind and not something from
    // shutting down.
    message = component.Message();
    component.Terminate();
  });
  // Both checks are needed: the first prints the component's reason when the start fails, the
  // second catches a start that succeeds but still leaves a message.
  EXPECT_TRUE(started) << message;
  EXPECT_EQ(message, "");
}

}  // namespace
}  // namespace lyx
