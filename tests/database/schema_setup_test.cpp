// Creating the component's tables on the test backend, with and without a
// table prefix, and what the tables guarantee: the columns the component
// reads and writes, generated keys, case-insensitive logins and offer codes,
// refused duplicates, and dates and amounts that compare right.
#include "database/schema_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sqlext.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_db.h"

namespace lyx::schema {
namespace {

// LYX_SOURCE_DIR has to be a macro that expands to a string literal, because it is joined to
// "/schema" by literal concatenation at compile time.
const std::string kSchemaDir = LYX_SOURCE_DIR "/schema";
// As a prefix this takes the place of "tbl", so tblAccount becomes Tenant2Account in the second
// set of tables.
const char* kTenant = "Tenant2";

// A bound parameter: text, a date (bound as an ODBC date), or NULL.
struct Param {
  // The kind decides which member Run binds: text for kText, date for kDate. For kNull neither
  // value matters, since the length indicator alone marks the parameter as NULL.
  enum Kind { kText, kDate, kNull } kind = kText;
  std::string text;
  SQL_DATE_STRUCT date{};
};
Param Text(std::string t) { return Param{Param::kText, std::move(t), {}}; }
// The parts are cast and stored without a range check, so an impossible date would reach the
// driver as given.
Param Date(int y, int m, int d) {
  Param p;
  p.kind = Param::kDate;
  p.date = SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m),
                           static_cast<SQLUSMALLINT>(d)};
  return p;
}

// When error is set, rows and column keep their initial values, so a test has to look at error
// before it reads meaning into a zero count or an empty column.
struct Outcome {
  std::string error;            // "" on success
  SQLLEN rows = 0;              // rows changed
  std::vector<std::string> column;  // first column of each row; NULL reads "<null>"
};

// Reads the first diagnostic record of a handle and puts the SQLSTATE in front, as in "23505
// native 1 ...". IsDuplicateKeyError depends on this layout: it looks for the state at position 0
// and for the text "native 1062", so a change here must be matched there.
std::string Diag(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, text[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a message too long for the buffer is
  // returned shortened instead of being replaced by "unknown error".
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len)))
    return "unknown error";
  return std::string(reinterpret_cast<char*>(state)) + " native " + std::to_string(native) +
         " " + reinterpret_cast<char*>(text);
}

// A plain ODBC connection to the test database.
class Connection {
 public:
  // The order is fixed by ODBC: the environment must declare its version before a connection
  // handle can be allocated from it. A failed connect is recorded with ADD_FAILURE because the
  // ASSERT macros return from the function and cannot be used in a constructor. The object then
  // still exists, and later statements on it report errors of their own.
  explicit Connection(const std::string& connect) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr,
                                    0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) ADD_FAILURE() << "connect: " << Diag(SQL_HANDLE_DBC, dbc_);
  }
  // ODBC wants handles released from the inside out: disconnect, then free the connection, then
  // the environment that owns it.
  ~Connection() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // The object owns its two handles, and a copy would make a second destructor free them again.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  SQLHDBC handle() const { return dbc_; }

  // Prepares, binds, executes and reads back one statement on a handle of its own, so calls leave
  // no cursor open for the next one. A failure at any step is carried in rc to the single check
  // below, which turns it into out.error. Nothing is asserted here, because many tests expect an
  // error.
  Outcome Run(const std::string& sql, const std::vector<Param>& params = {}) {
    Outcome out;
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    // ODBC keeps the address of each indicator and reads it at execution, so the vector gets its
    // full size before the loop. Growing it while binding could move the elements and leave the
    // driver with stale pointers.
    std::vector<SQLLEN> ind(params.size());
    SQLRETURN rc = SQLPrepare(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    // Stops at the first failed bind, so the diagnostics read later belong to that failure. The
    // Param objects are bound by address too and must outlive SQLExecute, which they do as the
    // caller's argument.
    for (size_t i = 0; SQL_SUCCEEDED(rc) && i < params.size(); ++i) {
      const Param& p = params[i];
      // ODBC numbers parameters from 1, so params[0] fills the first question mark.
      const auto n = static_cast<SQLUSMALLINT>(i + 1);
      if (p.kind == Param::kDate) {
        ind[i] = 0;
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0,
                              const_cast<SQL_DATE_STRUCT*>(&p.date), 0, &ind[i]);
      } else {
        // SQL_NTS makes the driver measure the text up to its terminating zero, while
        // SQL_NULL_DATA makes it ignore the buffer and send NULL.
        ind[i] = p.kind == Param::kNull ? SQL_NULL_DATA : SQL_NTS;
        // The declared size is at least 1, because an empty text or a NULL has size 0, which is
        // not a usable length for a varchar parameter. The const_cast only satisfies the
        // signature: the parameter is input, so the driver reads the buffer and does not write it.
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                              std::max<size_t>(p.text.size(), 1), 0,
                              const_cast<char*>(p.text.c_str()), 0, &ind[i]);
      }
    }
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(st);
    // SQL_NO_DATA is how ODBC 3 reports an UPDATE or DELETE that matched no row. It is treated as
    // success with no rows changed, not as an error.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      out.error = Diag(SQL_HANDLE_STMT, st);
    } else {
      SQLRowCount(st, &out.rows);
      SQLSMALLINT cols = 0;
      SQLNumResultCols(st, &cols);
      // A plain INSERT, UPDATE or DELETE has no result columns, and fetching from it would be a
      // sequence error, so the loop is entered only when there are some.
      while (cols > 0 && SQL_SUCCEEDED(SQLFetch(st))) {
        char buf[512] = {0};
        SQLLEN len = 0;
        // Asking for SQL_C_CHAR lets the driver convert numbers and dates to text, so the tests
        // compare strings whatever the column type. Values longer than 511 characters would be cut
        // to fit the buffer.
        SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &len);
        // The indicator tells NULL apart from an empty string, since buf is empty in both cases.
        out.column.push_back(len == SQL_NULL_DATA ? "<null>" : buf);
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
  }

  // Runs an INSERT and answers the key the database gave the new row.
  long InsertKey(const std::string& insert, const std::string& key_column,
                 const std::vector<Param>& params = {}) {
    // On the two servers the key comes back as the result row of the INSERT itself, so one round
    // trip both adds the row and names it.
    if (test::IsPostgres() || test::IsMariaDb()) {
      Outcome o = Run(insert + " RETURNING " + key_column, params);
      // EXPECT is used because an ASSERT cannot leave a function that returns a value. Without a
      // returned row the answer is -1, which also fails the callers' checks for a positive or a
      // particular key.
      EXPECT_EQ(o.error, "") << insert;
      return o.column.empty() ? -1 : std::stol(o.column[0]);
    }
    Outcome o = Run(insert, params);
    EXPECT_EQ(o.error, "") << insert;
    // last_insert_rowid() belongs to the connection, so it has to run on this same one, directly
    // after the INSERT. It equals the key column only where that column is an alias of the rowid,
    // which is why key_column is not needed on this path.
    Outcome k = Run("SELECT last_insert_rowid()");
    return k.column.empty() ? -1 : std::stol(k.column[0]);
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// Lets a test write one statement for both sets of tables: with "Tenant2" the name tblAccount
// reads Tenant2Account, and with an empty prefix the text is unchanged.
std::string Prefixed(const std::string& sql, const std::string& prefix) {
  return ApplyTablePrefix(sql, prefix);
}

// A duplicate key as each driver reports it.
bool IsDuplicateKeyError(const std::string& error) {
  // MariaDB is matched by its native code because its SQLSTATE 23000 covers other integrity errors
  // as well. PostgreSQL has a state of its own for duplicates, which Diag places at the start, and
  // for SQLite the message text decides.
  if (test::IsMariaDb()) return error.find("native 1062") != std::string::npos;
  return test::IsPostgres() ? error.rfind("23505", 0) == 0
                            : error.find("UNIQUE constraint failed") != std::string::npos;
}

// An INSERT of a row of defaults.
std::string InsertDefaults(const std::string& table) {
  // MariaDB does not know DEFAULT VALUES and takes empty column and value lists instead.
  return "INSERT INTO " + table + (test::IsMariaDb() ? " () VALUES ()" : " DEFAULT VALUES");
}

// Trailing zeros of a decimal fraction removed, so that PostgreSQL's
// numeric(19,4) text and the SQLite text compare as the same amount.
std::string CanonicalAmount(std::string text) {
  // A whole number is returned early, otherwise "100" would lose its zeros and become "1". With a
  // point present the loop must stop there at the latest: "19.9500" becomes "19.95", and "0.0000"
  // becomes "0." and then "0".
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

// ------------------------------------------------------------------ text

TEST(SchemaText, SplitStatements) {
  // The cases fix where a semicolon separates statements: not inside quotes of either kind and not
  // inside comments. Empty statements vanish and surrounding blanks are trimmed. A block comment
  // leaves one space behind, so with the blanks on either side of it "SELECT" and "3" end up three
  // spaces apart. An unclosed literal runs to the end of the script and keeps its semicolon.
  struct Case {
    const char* script;
    std::vector<std::string> expected;
  } cases[] = {
      {"CREATE TABLE a (x INTEGER);\nCREATE TABLE b (y INTEGER);",
       {"CREATE TABLE a (x INTEGER)", "CREATE TABLE b (y INTEGER)"}},
      {"  SELECT 1  ", {"SELECT 1"}},
      {";;  ;\n", {}},
      {"INSERT INTO t VALUES ('a;b', 'it''s; fine');",
       {"INSERT INTO t VALUES ('a;b', 'it''s; fine')"}},
      {"-- the customer's table; not a statement\nSELECT 1; -- trailing; note\nSELECT 2",
       {"SELECT 1", "SELECT 2"}},
      {"SELECT /* a; b's */ 3;", {"SELECT   3"}},
      {"SELECT \"odd;name\" FROM t;", {"SELECT \"odd;name\" FROM t"}},
      {"SELECT '--not a comment' ;", {"SELECT '--not a comment'"}},
      {"SELECT 'unclosed; literal", {"SELECT 'unclosed; literal"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitStatements(c.script), c.expected) << c.script;
}

TEST(SchemaText, TablePrefixOutsideQuotedLiterals) {
  // "tbl" is found in any case, so TBLService is renamed too, and index names change along with
  // table names. Text between quotes is kept, including across a doubled quote. A quote that is
  // never closed does not protect what follows it, so "'open tbl" becomes "'open p";
  // SplitStatements treats such a literal the other way round.
  struct Case {
    const char* sql;
    const char* prefix;
    const char* expected;
  } cases[] = {
      {"SELECT * FROM tblCustomer", "xyz", "SELECT * FROM xyzCustomer"},
      {"CREATE INDEX tblService_Login ON TBLService (Login)", "t2_",
       "CREATE INDEX t2_Service_Login ON t2_Service (Login)"},
      {"INSERT INTO tblX VALUES ('tblX', 'it''s tbl')", "p", "INSERT INTO pX VALUES ('tblX', 'it''s tbl')"},
      {"SELECT 'open tbl", "p", "SELECT 'open p"},
      {"SELECT * FROM tblCustomer", "", "SELECT * FROM tblCustomer"},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplyTablePrefix(c.sql, c.prefix), c.expected) << c.sql;
}

TEST(SchemaText, CreatedTable) {
  // The name ends at a blank or an opening parenthesis and keeps the spelling of the statement,
  // while the keywords match in either case. Anything that is not CREATE TABLE, an index included,
  // gives an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE TABLE tblCurrency (\n  CurrencyCode varchar(20))", "tblCurrency"},
      {"create table acmeRate(RateKey integer)", "acmeRate"},
      {"CREATE INDEX tblRate_Lookup ON tblRate (ServiceType)", ""},
      {"CREATE UNIQUE INDEX x ON tblRate (a)", ""},
      {"INSERT INTO tblRate VALUES (1)", ""},
      {"", ""},
  };
  for (const auto& [sql, table] : cases) EXPECT_EQ(CreatedTable(sql), table) << sql;
}

TEST(SchemaText, ValidPrefixes) {
  // The prefix is spliced into the SQL text and cannot be bound as a parameter, so the accepted
  // form is narrow: a letter first, then ASCII letters, digits or underscores. The long accepted
  // value has 20 characters and the long refused one 21, which pins the limit.
  for (const char* ok : {"", "t", "Tenant2", "acme_", "A1234567890123456789"})
    EXPECT_TRUE(IsValidPrefix(ok)) << ok;
  for (const char* bad : {"2t", "_t", "a b", "x;DROP", "t'", "A12345678901234567890", "tén"})
    EXPECT_FALSE(IsValidPrefix(bad)) << bad;
}

// ------------------------------------------------------- one shared database

// The columns each table must offer, as the component reads and writes them.
const std::map<std::string, std::vector<std::string>>& ExpectedColumns() {
  // Built once on the first call and handed out by reference. The names are joined into a SELECT
  // list without change, so an entry that needs quoting, like "interval", has to carry the quotes
  // itself. Adding a column here makes both sets of tables answer for it.
  static const std::map<std::string, std::vector<std::string>> columns = {
      {"tblService",
       {"ServiceKey", "CustomerKey", "ServiceID", "OriginalServiceKey", "ServiceType",
        "ServicePeriod", "OfferCode", "PromotionID", "PurchaseOrderKey", "ParentServiceKey",
        "AccountFlag", "Status", "CancelReasonCode", "ResellerKey", "StartDate", "EndDate",
        "CancelDate", "PrepaidChargedThroughDate", "PostpaidChargedThroughDate",
        "UsageChargedThroughDate", "LastChargeDate", "LastChargeDay", "NextChargeDate",
        "NextChargeDay", "NextChargeRunDate", "LastChargeRunDate", "FreeOpenFlag",
        "FreeCloseFlag", "SwitchOperation", "SwitchServiceType", "SwitchServicePeriod",
        "SwitchPromotionID", "SwitchChargeFlag", "DiscountRate", "DiscountAccountCode", "Login",
        "Password", "Name", "Notes", "CreateUserID", "CreateDateTime", "ModifyCount"}},
      {"tblServiceInfoResponse",
       {"ServiceInfoResponseKey", "ServiceKey", "ServiceInfoCode", "ResponseDate", "Response"}},
      {"tblServicePromotion",
       {"CustomerKey", "ServiceKey", "PromotionID", "OfferCode", "StartDate", "CreateUserID",
        "CreateDateTime"}},
      {"tblServiceQuantity",
       {"CustomerKey", "ServiceKey", "Quantity", "StartDate", "CreateUserID", "CreateDateTime"}},
      {"tblCustomer",
       {"CustomerKey", "CustomerID", "CustomerType", "CompanyKey", "ResellerKey", "LanguageCode",
        "CurrencyCode", "Status", "ParentCustomerKey", "TotalServiceCount", "ActiveServiceCount",
        "ProcessingScheduleID", "StartDate", "LastChargeDate", "NextChargeDate",
        "NextChargeRunDate", "NextCollectionRunDate", "LastCollectionRunDate", "NextBillRunDate",
        "LastBillRunDate", "PeriodEndDay", "DiscountRate", "DiscountAccountCode", "TaxCode",
        "LockUserID", "LockDateTime", "LockCount", "ModifyCount"}},
      {"tblCustomerBalance",
       {"CustomerKey", "PreviousBalance", "CurrentDebit", "CurrentCredit", "CollectionDebit",
        "CollectionCredit", "OpenBillAmount", "OpenPaymentAmount"}},
      {"tblBill", {"BillKey", "CustomerKey", "BillDate", "DueDate", "ARAmount", "PaidDate"}},
      {"tblAR", {"BillKey", "PostDate", "Amount", "ExportBatch"}},
      {"tblPurchaseOrder",
       {"PurchaseOrderKey", "PurchaseOrderNumber", "CustomerKey", "PODate", "ExpirationDate",
        "OriginalBalance", "RemainingBalance", "CoversAllServicesFlag", "ShowOnSeparateBillFlag",
        "LateProcessingCode", "CreateUserID", "CreateDateTime"}},
      {"tblEvent",
       {"EventKey", "CustomerKey", "CustomerID", "ServiceKey", "OriginalServiceKey",
        "SortingDate", "Status", "Type", "SubType", "AssignmentType", "Assignee", "Priority",
        "EventClass", "TimeToComplete", "BillStatus", "ProcessStatus", "EntryDate", "EventDate",
        "DueDate", "CompletionDate", "EntryUserID", "CompletionUserID", "Notes", "Resolution"}},
      {"tblEventClass", {"EventClass", "Description", "Status", "BillStatus"}},
      {"tblJournal",
       {"JournalKey", "PostDate", "StartDate", "EndDate", "SourceCustomerKey",
        "BillingCustomerKey", "ServiceKey", "LinkedJournalKey", "LinkOperation", "Type",
        "SubType", "Description", "DebitAmount", "CreditAmount", "TaxStatus", "BillStatus",
        "BillKey", "ExportBatch", "CreateUserID", "CreateDateTime"}},
      {"tblJournalItem",
       {"JournalKey", "Sequence", "ItemDate", "AccountCode", "Description", "DebitAmount",
        "CreditAmount", "TaxStatus"}},
      {"tblServiceInfo",
       {"ServiceInfoCode", "Description", "RequiredFlag", "LockedFlag", "AllowInputFlag",
        "ModifyEventFlag", "QuantityFlag"}},
      {"tblServiceInfoItem", {"ServiceInfoCode", "Sequence", "Description"}},
      {"tblServiceType",
       {"ServiceType", "AccountFlag", "Description", "Notes", "SwitchOperation",
        "SwitchServiceType", "SwitchServicePeriod", "SwitchPromotionID", "SwitchChargeFlag",
        "OpenAssignmentType", "OpenAssignee", "ModifyAssignmentType", "ModifyAssignee",
        "CloseAssignmentType", "CloseAssignee", "ServerGroupID", "PackageID"}},
      {"tblServicePeriod",
       {"ServicePeriod", "ServiceInterval", "ServiceIntervalUnit", "ServicePeriodType",
        "EndIntervalCount", "CreditInterval", "CreditIntervalUnit"}},
      {"tblServicePeriodMap", {"ServiceType", "ServicePeriod"}},
      {"tblServiceTypeGroup", {"ServiceTypeGroup", "PackageID", "Sequence", "Description", "Notes"}},
      {"tblServiceTypeGroupMap", {"ServiceTypeGroup", "Sequence", "ServiceType"}},
      {"tblPackage", {"PackageID", "ServicePeriod", "Description", "Notes"}},
      {"tblPackageItemGroup",
       {"PackageItemGroupKey", "PackageID", "Sequence", "Description", "Notes", "MinQuantity",
        "MaxQuantity"}},
      {"tblPackageItem",
       {"PackageItemGroupKey", "Sequence", "ServiceType", "ServicePeriod", "InitialQuantity",
        "MinQuantity", "MaxQuantity"}},
      {"tblServiceInfoMap", {"ServiceType", "ServiceInfoCode", "Sequence"}},
      {"tblMarketAreaMap", {"CompanyKey", "ResellerKey", "CustomerType", "RegionKey", "MarketAreaID"}},
      {"tblMarketAreaPromotionMap", {"MarketAreaID", "PromotionID"}},
      {"tblPromotion",
       {"PromotionID", "Description", "Notes", "StartDate", "EndDate", "PromotionType",
        "FreeInterval", "FreeIntervalUnit"}},
      {"tblOfferCode",
       {"OfferCode", "Description", "StartDate", "EndDate", "Status", "PromotionID",
        "ServiceKey"}},
      {"tblPromotionServiceTypeMap", {"PromotionID", "ServiceType", "ServicePeriod"}},
      {"tblAccount", {"AccountCode", "Description", "AccountType", "Status"}},
      {"tblCurrency",
       {"CurrencyCode", "Description", "DecimalPlaces", "EditFormat", "DisplayFormat",
        "ReportFormat", "BillFormat"}},
      {"tblReseller", {"ResellerKey", "ResellerID", "Description"}},
      {"tblProcessingSchedule",
       {"ProcessingScheduleKey", "ProcessingScheduleID", "Description", "Status", "\"interval\"",
        "IntervalUnit", "PeriodEndDays", "OrderOperation", "OrderRoundUp",
        "PrebillIntervalCount", "ChargeOffset", "ChargeIntervalCount", "CollectionOffset",
        "CollectionSync", "BillOffset", "BillSync", "BillDueDateOffset"}},
      {"tblTax", {"TaxKey", "TaxCode", "StartDate", "EndDate", "Description"}},
      {"tblTaxItem",
       {"TaxKey", "Sequence", "Description", "Operation", "TaxItemType", "AccountCodeMask",
        "MinAmount", "MaxAmount", "MinTax", "MaxTax", "TaxRate", "AccountCode"}},
      {"tblRate",
       {"ServiceType", "ServicePeriod", "PromotionID", "AccountCode", "Description", "Amount",
        "OpeningAmount", "OpeningDescription"}},
      {"tblTranslation", {"LanguageCode", "SourceText", "TranslatedText"}},
  };
  return columns;
}

// Tables whose key the database generates, with the key column.
const std::vector<std::pair<std::string, std::string>> kGeneratedKeys = {
    {"tblService", "ServiceKey"},
    {"tblServiceInfoResponse", "ServiceInfoResponseKey"},
    {"tblServicePromotion", "ServicePromotionKey"},
    {"tblServiceQuantity", "ServiceQuantityKey"},
    {"tblCustomer", "CustomerKey"},
    {"tblBill", "BillKey"},
    {"tblAR", "ARKey"},
    {"tblPurchaseOrder", "PurchaseOrderKey"},
    {"tblEvent", "EventKey"},
    {"tblJournal", "JournalKey"},
    {"tblJournalItem", "JournalItemKey"},
    {"tblPackageItemGroup", "PackageItemGroupKey"},
    {"tblPackageItem", "PackageItemKey"},
    {"tblMarketAreaMap", "MarketAreaMapKey"},
    {"tblPromotionServiceTypeMap", "PromotionServiceTypeMapKey"},
    {"tblReseller", "ResellerKey"},
    {"tblProcessingSchedule", "ProcessingScheduleKey"},
    {"tblTax", "TaxKey"},
    {"tblTaxItem", "TaxItemKey"},
    {"tblRate", "RateKey"},
    {"tblTranslation", "TranslationKey"},
};

// One database holding the unprefixed tables and a second tenant's.
class SchemaTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so rows written by one test stay visible to those that run
  // after it. The tests therefore work with customer keys of their own, such as 7001, 8001 or
  // 9100, and a new test should pick numbers not yet in use.
  static void SetUpTestSuite() {
    db_ = new test::TestDatabase(test::CreateTestDatabase("schema"));
    // This connection serves the setup alone and closes when the function ends.
    Connection c(db_->ConnectString());
    // The first set names its backend, the second lets the unit ask the connection.
    SetupResult plain = CreateSchema(c.handle(), {kSchemaDir, test::Backend(), ""});
    // An ASSERT leaves the function at once, so the tenant's tables are not attempted when the
    // unprefixed ones failed.
    ASSERT_EQ(plain.status, kOk) << plain.error;
    SetupResult tenant = CreateSchema(c.handle(), {kSchemaDir, "", kTenant});
    ASSERT_EQ(tenant.status, kOk) << tenant.error;
    // The prefix changes names and not the number of statements, so both runs must count the same.
    EXPECT_EQ(tenant.statements, plain.statements);
  }
  static void TearDownTestSuite() {
    // Each test's connection is gone by now, since conn_ dies with its fixture object. That
    // matters on PostgreSQL, which refuses to drop a database still in use. The object goes last
    // because the drop still needs it.
    test::DropTestDatabase(*db_);
    delete db_;
  }
  // A new connection for each test keeps session state, such as a transaction left open, from
  // reaching the next one.
  void SetUp() override { conn_ = std::make_unique<Connection>(db_->ConnectString()); }

  // Static because googletest creates a new fixture object for each test while the database lasts
  // for the suite. SetUpTestSuite allocates it and TearDownTestSuite deletes it.
  static test::TestDatabase* db_;
  std::unique_ptr<Connection> conn_;
};
test::TestDatabase* SchemaTest::db_ = nullptr;

TEST_F(SchemaTest, DetectsTheBackendOfTheConnection) {
  // The detected name must be spelled exactly like test::Backend(), since that string also names
  // the backend's directory of scripts. A null handle yields an empty name.
  EXPECT_EQ(DetectBackend(conn_->handle()), test::Backend());
  EXPECT_EQ(DetectBackend(SQL_NULL_HDBC), "");
}

TEST_F(SchemaTest, BothTenantsHaveEveryTableWithItsColumns) {
  for (const std::string prefix : {"", kTenant}) {
    for (const auto& [table, columns] : ExpectedColumns()) {
      std::string list;
      for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
      // The condition is false for each row, so no data comes back, yet the database still has to
      // resolve the table and the column names. A missing one appears as an error that names it.
      Outcome o = conn_->Run(Prefixed("SELECT " + list + " FROM " + table + " WHERE 0 <> 0", prefix));
      EXPECT_EQ(o.error, "") << prefix << table;
    }
  }
  // No table of the tenant is the unprefixed one under another name.
  conn_->Run("INSERT INTO tblAccount (AccountCode) VALUES ('ONLY-PLAIN')");
  // If the tenant's name led to the same table, the row just added would be counted and this would
  // read "1". It also relies on no other test of the suite writing to the tenant's tblAccount.
  EXPECT_EQ(conn_->Run(Prefixed("SELECT COUNT(*) FROM tblAccount", kTenant)).column,
            std::vector<std::string>{"0"});
}

TEST_F(SchemaTest, DatabaseGeneratesIncreasingKeysPerTenant) {
  for (const std::string prefix : {"", kTenant}) {
    // Some keys listed here, such as ARKey and JournalItemKey, do not occur in ExpectedColumns, so
    // this loop is where their existence is checked.
    for (const auto& [table, key] : kGeneratedKeys) {
      // A row of defaults also proves that no column of these tables demands a value. Two such
      // rows must fit side by side, so a unique index must not take the defaults for duplicates.
      const std::string insert = Prefixed(InsertDefaults(table), prefix);
      const long first = conn_->InsertKey(insert, key);
      const long second = conn_->InsertKey(insert, key);
      EXPECT_GT(first, 0) << prefix << table;
      // Strictly greater, but not necessarily by one, as a server may leave gaps in its keys.
      EXPECT_GT(second, first) << prefix << table;
      // The key read back names the row just added.
      Outcome o = conn_->Run(Prefixed("SELECT COUNT(*) FROM " + table + " WHERE " + key + " = ?",
                                      prefix),
                             {Text(std::to_string(second))});
      EXPECT_EQ(o.column, std::vector<std::string>{"1"}) << prefix << table;
    }
  }
  // A deleted last key is not given out again.
  const long last = conn_->InsertKey(InsertDefaults("tblEvent"), "EventKey");
  conn_->Run("DELETE FROM tblEvent WHERE EventKey = " + std::to_string(last));
  // Without AUTOINCREMENT, SQLite takes the highest existing rowid plus one: after deleting key 7
  // as the last, it would hand out 7 again. An old reference to the deleted event would then point
  // at a different one.
  EXPECT_GT(conn_->InsertKey(InsertDefaults("tblEvent"), "EventKey"), last);
}

TEST_F(SchemaTest, LoginAndOfferCodeCompareWithoutRegardToCase) {
  // The stored logins differ in case and in length, so a search can succeed only by ignoring case
  // and still has to tell jsmith from jsmith2.
  conn_->Run("INSERT INTO tblService (CustomerKey, Login, Status) VALUES (7001, 'JSmith', 'A')");
  conn_->Run("INSERT INTO tblService (CustomerKey, Login, Status) VALUES (7002, 'jsmith2', 'A')");
  const std::string count = "SELECT COUNT(*) FROM tblService WHERE (Login = ?) AND (CustomerKey > 7000)";
  // A count of "1" for "jsmith" shows two things: JSmith was found despite its capitals, and
  // jsmith2 was not taken for a match. The last two entries show that a missing letter or an added
  // blank still makes a different login.
  const std::pair<const char*, const char*> logins[] = {
      {"jsmith", "1"}, {"JSMITH", "1"}, {"JSmith", "1"}, {"JSMITH2", "1"}, {"jsmit", "0"}, {"j smith", "0"}};
  for (const auto& [login, expected] : logins)
    EXPECT_EQ(conn_->Run(count, {Text(login)}).column, std::vector<std::string>{expected}) << login;

  // The claim statement finds a code typed in another case; the code is one
  // row whatever its case.
  ASSERT_EQ(conn_->Run("INSERT INTO tblOfferCode (OfferCode, Status, StartDate) VALUES ('SPRING24', 2, '2024-03-01')").error, "");
  // The test on Status in the WHERE clause makes the claim happen once: after it the row holds 3,
  // so the same statement run again would match nothing.
  Outcome claim = conn_->Run(
      "UPDATE tblOfferCode SET Status = 3, ServiceKey = ? WHERE (OfferCode = ?) AND (Status = 2)",
      {Text("42"), Text("spring24")});
  EXPECT_EQ(claim.error, "");
  // The row count is how a caller learns whether the claim took hold, as an UPDATE without a match
  // is no error.
  EXPECT_EQ(claim.rows, 1);
  // Reads with a third spelling, so the comparison ignores case in a SELECT as well as in the
  // UPDATE. The key was bound as text and comes back as the same digits.
  EXPECT_EQ(conn_->Run("SELECT ServiceKey FROM tblOfferCode WHERE OfferCode = 'Spring24'").column,
            std::vector<std::string>{"42"});
  // The unique key folds case like the comparison does. If it did not, SPRING24 and spring24 could
  // both exist and one typed code would match two rows.
  EXPECT_TRUE(IsDuplicateKeyError(
      conn_->Run("INSERT INTO tblOfferCode (OfferCode, Status) VALUES ('spring24', 0)").error));
}

TEST_F(SchemaTest, DuplicateKeysAreRefused) {
  // Each case runs two inserts and says whether the second must fail. For tblRate the amounts 10
  // and 12 differ and the second row is still refused, so the amount is not part of the key and an
  // omitted PromotionID counts as equal to another omitted one. Naming P1 and P2 makes two
  // separate rates.
  struct Case {
    const char* first;
    const char* second;
    bool refused;
  } cases[] = {
      {"INSERT INTO tblServiceType (ServiceType) VALUES ('DSL')",
       "INSERT INTO tblServiceType (ServiceType) VALUES ('DSL')", true},
      // Codes differing only in case are kept apart here; loading them
      // into the catalogue is what rejects them.
      {"INSERT INTO tblPromotion (PromotionID) VALUES ('P1')",
       "INSERT INTO tblPromotion (PromotionID) VALUES ('p1')", false},
      {"INSERT INTO tblCustomer (CustomerID) VALUES ('C-77')",
       "INSERT INTO tblCustomer (CustomerID) VALUES ('C-77')", true},
      {"INSERT INTO tblCustomerBalance (CustomerKey) VALUES (77)",
       "INSERT INTO tblCustomerBalance (CustomerKey) VALUES (77)", true},
      {"INSERT INTO tblService (ServiceKey) VALUES (9000)",
       "INSERT INTO tblService (ServiceKey) VALUES (9000)", true},
      {"INSERT INTO tblServicePeriodMap (ServiceType, ServicePeriod) VALUES ('DSL', 'M1')",
       "INSERT INTO tblServicePeriodMap (ServiceType, ServicePeriod) VALUES ('DSL', 'M1')", true},
      {"INSERT INTO tblServiceInfoItem (ServiceInfoCode, Sequence) VALUES ('SPEED', 1)",
       "INSERT INTO tblServiceInfoItem (ServiceInfoCode, Sequence) VALUES ('SPEED', 1)", true},
      {"INSERT INTO tblJournalItem (JournalKey, Sequence) VALUES (5, 1)",
       "INSERT INTO tblJournalItem (JournalKey, Sequence) VALUES (5, 1)", true},
      {"INSERT INTO tblRate (ServiceType, ServicePeriod, Amount) VALUES ('DSL', 'M1', '10')",
       "INSERT INTO tblRate (ServiceType, ServicePeriod, Amount) VALUES ('DSL', 'M1', '12')", true},
      {"INSERT INTO tblRate (ServiceType, ServicePeriod, PromotionID) VALUES ('DSL', 'M1', 'P1')",
       "INSERT INTO tblRate (ServiceType, ServicePeriod, PromotionID) VALUES ('DSL', 'M1', 'P2')", false},
      {"INSERT INTO tblTranslation (LanguageCode, SourceText) VALUES ('DE', 'Monthly fee')",
       "INSERT INTO tblTranslation (LanguageCode, SourceText) VALUES ('DE', 'Monthly fee')", true},
      {"INSERT INTO tblProcessingSchedule (ProcessingScheduleID) VALUES ('WEEKLY')",
       "INSERT INTO tblProcessingSchedule (ProcessingScheduleID) VALUES ('WEEKLY')", true},
      // NULL codes are not duplicates of each other.
      {"INSERT INTO tblCustomer (CustomerID) VALUES (NULL)",
       "INSERT INTO tblCustomer (CustomerID) VALUES (NULL)", false},
  };
  for (const Case& c : cases) {
    // The first insert has to succeed, or the refusal of the second would prove nothing. As the
    // database is shared, these values must not be stored by another test beforehand.
    ASSERT_EQ(conn_->Run(c.first).error, "") << c.first;
    const std::string error = conn_->Run(c.second).error;
    // A refused row must fail as a duplicate in particular, so an error from a misspelled column
    // or a missing value does not pass for one.
    if (c.refused)
      EXPECT_TRUE(IsDuplicateKeyError(error)) << c.second << ": " << error;
    else
      EXPECT_EQ(error, "") << c.second;
  }
}

TEST_F(SchemaTest, DatesCompareAndSortInTheCanonicalForm) {
  // 2002-03-14 and 2002-03-15 lie on either side of the date asked for below. 2010-02-01 has a
  // smaller month but a later year, which would show a comparison that does not start with the
  // year. With padded parts, text order and date order agree.
  const char* ends[] = {"2001-12-31", "2002-01-01", "2002-03-14", "2002-03-15", "2002-10-01",
                        "2010-02-01"};
  for (const char* end : ends)
    ASSERT_EQ(conn_->Run("INSERT INTO tblService (CustomerKey, EndDate) VALUES (8001, ?)",
                         {Text(end)}).error, "") << end;
  conn_->Run("INSERT INTO tblService (CustomerKey, EndDate) VALUES (8001, NULL)");
  // The login check: rows still open on a start date, bound as text and as a date.
  const std::vector<std::string> open_on_15_march = {"2002-03-15", "2002-10-01", "2010-02-01",
                                                     "<null>"};
  // PostgreSQL would try to read '<null>' as a date to match the type of EndDate, so the column is
  // cast to text first. Of the seven rows the three ending before 15 March drop out. The one
  // ending on that day stays because the bound is inclusive, and the open one stays through IS
  // NULL.
  const std::string open =
      "SELECT COALESCE(" + std::string(test::IsPostgres() ? "CAST(EndDate AS varchar)" : "EndDate") +
      ", '<null>') FROM tblService WHERE CustomerKey = 8001 AND (EndDate IS NULL OR EndDate >= ?) "
      "ORDER BY EndDate";
  // The two forms go through the two binding branches of Run and must select the same rows.
  for (const Param& start : {Text("2002-03-15"), Date(2002, 3, 15)}) {
    // On SQLite the list starts with "<null>"; rotating it to start at 2002-03-15 moves that entry
    // to the end and keeps the others in their order, so the sorting is still tested. On
    // PostgreSQL nothing moves. If 2002-03-15 is missing, the rotation has no effect and the
    // comparison fails.
    std::vector<std::string> got = conn_->Run(open, {start}).column;
    // NULL sorts first on SQLite and last on PostgreSQL.
    std::rotate(got.begin(), std::find(got.begin(), got.end(), "2002-03-15"), got.end());
    EXPECT_EQ(got, open_on_15_march);
  }
  // MIN skips the NULL row, so the open service does not count as the earliest end.
  EXPECT_EQ(conn_->Run("SELECT MIN(EndDate) FROM tblService WHERE CustomerKey = 8001").column,
            std::vector<std::string>{"2001-12-31"});

  // Dates and date-times read back in one form, whatever the way in.
  const long key = conn_->InsertKey(
      "INSERT INTO tblService (CustomerKey, StartDate, CreateDateTime) VALUES (8002, ?, ?)",
      "ServiceKey", {Date(2002, 3, 7), Text("2002-03-07 14:05:09")});
  // The value went in as an ODBC date structure and must come out as padded text, 2002-03-07 and
  // not 2002-3-7.
  EXPECT_EQ(conn_->Run("SELECT StartDate FROM tblService WHERE ServiceKey = " + std::to_string(key)).column,
            std::vector<std::string>{"2002-03-07"});
  // The time must return without a fraction of a second, even from a server whose type could hold
  // one.
  EXPECT_EQ(conn_->Run("SELECT CreateDateTime FROM tblService WHERE ServiceKey = " + std::to_string(key)).column,
            std::vector<std::string>{"2002-03-07 14:05:09"});

  // Other forms: SQLite refuses them, the servers parse them into their own type.
  struct Form {
    const char* column;
    const char* value;
    const char* postgres_reads;  // what a server reads; nullptr: refused there too
  } forms[] = {
      {"StartDate", "20020315", "2002-03-15"},
      {"StartDate", "2002-3-5", "2002-03-05"},
      {"StartDate", "2002-03-15 10:00:00", "2002-03-15"},
      {"StartDate", "2002-02-30", nullptr},
      {"CreateDateTime", "2002-03-07 14:05:09.000", "2002-03-07 14:05:09"},
      {"CreateDateTime", "2002-03-07", "2002-03-07 00:00:00"},
  };
  for (const Form& f : forms) {
    const std::string insert = std::string("INSERT INTO tblService (CustomerKey, ") + f.column +
                               ") VALUES (8003, ?)";
    Outcome o = conn_->Run(insert, {Text(f.value)});
    // On SQLite each form listed must be an error. On a server that holds just for 2002-02-30, a
    // day that does not exist. A refused row was not stored, so there is nothing to read or delete
    // before the next form.
    if (!test::IsServer() || f.postgres_reads == nullptr) {
      EXPECT_NE(o.error, "") << f.column << " " << f.value;
      continue;
    }
    ASSERT_EQ(o.error, "") << f.value;
    Outcome read = conn_->Run(std::string("SELECT ") + f.column +
                              " FROM tblService WHERE CustomerKey = 8003");
    EXPECT_EQ(read.column, std::vector<std::string>{f.postgres_reads}) << f.value;
    // Removes the row so that the next form is again the sole one under customer 8003; otherwise
    // the read would return two values.
    conn_->Run("DELETE FROM tblService WHERE CustomerKey = 8003");
  }
}

TEST_F(SchemaTest, AmountsAreExactAndCompareWithZero) {
  // The first amount has 18 digits, more than a double can keep: near that size its steps are
  // about 0.002, so .5678 could not survive. The amounts of 0.0001 on both sides of zero catch
  // rounding to zero, and the negative ones catch a comparison that overlooks the sign.
  struct Amount {
    const char* value;
    bool positive;
  } amounts[] = {{"12345678901234.5678", true}, {"0.0001", true}, {"19.95", true},
                 {"0", false},                  {"-5", false},    {"-0.0001", false}};
  std::map<std::string, std::string> key_of;
  for (const Amount& a : amounts) {
    const long key = conn_->InsertKey(
        "INSERT INTO tblBill (CustomerKey, ARAmount) VALUES (9100, ?)", "BillKey", {Text(a.value)});
    // Later queries return keys, and this map turns them back into the amounts, so a failure shows
    // the values and not bare numbers.
    key_of[std::to_string(key)] = a.value;
    Outcome read = conn_->Run("SELECT ARAmount FROM tblBill WHERE BillKey = " + std::to_string(key));
    ASSERT_EQ(read.column.size(), 1u);
    // A server may answer "19.9500" for 19.95, so the text is reduced before the comparison. The
    // digits must still match exactly.
    EXPECT_EQ(CanonicalAmount(read.column[0]), a.value);
  }
  // Sets are compared because the query has no ORDER BY and may return its rows in any order.
  std::set<std::string> positive, expected_positive;
  for (const std::string& k :
       conn_->Run("SELECT BillKey FROM tblBill WHERE (CustomerKey = 9100) AND (ARAmount > 0)").column)
    positive.insert(key_of[k]);
  for (const Amount& a : amounts)
    if (a.positive) expected_positive.insert(a.value);
  EXPECT_EQ(positive, expected_positive);
  Outcome zero = conn_->Run("SELECT BillKey FROM tblBill WHERE (CustomerKey = 9100) AND (ARAmount = 0)");
  ASSERT_EQ(zero.column.size(), 1u);
  // Exactly one row equals zero, so neither 0.0001 nor -0.0001 was rounded away when stored or
  // compared.
  EXPECT_EQ(key_of[zero.column[0]], "0");

  // Forms that would compare wrongly as text are refused on SQLite.
  for (const char* value : {"12.50", "0.0", "-0", "007", "1e3", ".5", "1.23456", "12,5"}) {
    // Customer 9101 keeps these rows out of the queries on 9100 above, since on a server most of
    // them are stored.
    Outcome o = conn_->Run("INSERT INTO tblBill (CustomerKey, ARAmount) VALUES (9101, ?)", {Text(value)});
    // (The MariaDB driver reports the refusal as a success that wrote no row.)
    const bool stored = o.error.empty() && o.rows == 1;
    // The servers parse these forms into a number, so 12.50 and 1e3 are fine there and only the
    // comma is refused. SQLite has to reject all of them: "12.50" and "12.5" would be two texts
    // for one amount and would not compare equal.
    if (test::IsServer())
      EXPECT_EQ(stored, value != std::string("12,5")) << value << " " << o.error;
    else
      EXPECT_NE(o.error, "") << value;
  }
}

// ------------------------------------------------------ data files and errors

// A fresh database for tests that change the schema itself.
class FreshDatabase : public ::testing::Test {
 protected:
  // Each test gets a database and a scratch directory of its own. The process id and the object's
  // address in the directory name keep test processes running side by side from sharing files. The
  // subdirectory named after the backend is made here because a schema.sql is looked for inside
  // it.
  void SetUp() override {
    db_ = test::CreateTestDatabase("schemafresh");
    conn_ = std::make_unique<Connection>(db_.ConnectString());
    dir_ = std::filesystem::path(test::ScratchDir()) /
           ("schema_" + std::to_string(getpid()) + "_" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir_ / test::Backend());
  }
  // The connection is closed before the database is dropped, as an open session can block the
  // drop.
  void TearDown() override {
    conn_.reset();
    test::DropTestDatabase(db_);
    std::filesystem::remove_all(dir_);
  }
  // The path is relative to dir_, and its parent must exist already; SetUp creates dir_ and the
  // backend's subdirectory. The temporary stream is closed at the end of its statement, so the
  // file is complete when the path is returned.
  std::string WriteFile(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = dir_ / relative;
    std::ofstream(path) << text;
    return path.string();
  }
  // Any error counts as a missing table, so the answer is meaningful only while the connection
  // itself works.
  bool TableExists(const std::string& table) {
    return conn_->Run("SELECT COUNT(*) FROM " + table).error.empty();
  }

  test::TestDatabase db_;
  std::unique_ptr<Connection> conn_;
  std::filesystem::path dir_;
};

TEST_F(FreshDatabase, AFailingStatementLeavesNothingBehind) {
  // The comma before the closing parenthesis makes the third statement a syntax error, after a
  // table and an index have already been created.
  WriteFile(test::Backend() + "/schema.sql",
            "CREATE TABLE tblFirst (FirstKey INTEGER PRIMARY KEY);\n"
            "CREATE INDEX tblFirst_Key ON tblFirst (FirstKey);\n"
            "CREATE TABLE tblSecond (SecondKey INTEGER PRIMARY KEY,);\n");
  SetupResult r = CreateSchema(conn_->handle(), {dir_.string(), "", "x"});
  EXPECT_EQ(r.status, kStatementFailed);
  // The result counts the statements that ran, here 2, while the message numbers the failing one
  // from 1 and so names 3.
  EXPECT_EQ(r.statements, 2);
  EXPECT_NE(r.error.find("Statement 3 of"), std::string::npos) << r.error;
  // The message quotes the statement as it was sent, with the prefix already in place: xSecond and
  // not tblSecond.
  EXPECT_NE(r.error.find("CREATE TABLE xSecond"), std::string::npos) << r.error;
  // MariaDB commits implicitly with each CREATE TABLE, so a rollback alone cannot achieve this
  // there, yet the same outcome is required on each backend.
  EXPECT_FALSE(TableExists("xFirst"));
  // The connection is back in autocommit mode and usable.
  SQLULEN autocommit = SQL_AUTOCOMMIT_OFF;
  SQLGetConnectAttr(conn_->handle(), SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
  // The variable starts as OFF, so a read that fails to fill it cannot pass this check.
  EXPECT_EQ(autocommit, static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
  // PostgreSQL rejects further statements inside a failed transaction, so this one works only if
  // that transaction was ended.
  EXPECT_EQ(conn_->Run("CREATE TABLE xThird (k INTEGER)").error, "");
  EXPECT_TRUE(TableExists("xThird"));
}

TEST_F(FreshDatabase, TheSameTenantTwiceIsRefusedAndTheFirstStays) {
  ASSERT_EQ(CreateSchema(conn_->handle(), {kSchemaDir, "", "acme"}).status, kOk);
  conn_->Run("INSERT INTO acmeAccount (AccountCode) VALUES ('4000')");
  // The prefix differs only in case and must still count as the same tenant.
  SetupResult again = CreateSchema(conn_->handle(), {kSchemaDir, "", "ACME"});
  EXPECT_EQ(again.status, kStatementFailed);
  EXPECT_NE(again.error, "");
  // Undoing the second attempt must leave the tables alone that were there before it, together
  // with their rows.
  EXPECT_EQ(conn_->Run("SELECT AccountCode FROM acmeAccount").column,
            std::vector<std::string>{"4000"});
}

TEST_F(FreshDatabase, BadArgumentsAndFilesAreReported) {
  // The file can be read but holds a comment and an empty statement, so splitting it yields
  // nothing to run. That is reported as a file error and not as a successful load of zero
  // statements.
  WriteFile(test::Backend() + "/empty.sql", "-- nothing here;\n ; \n");
  struct Case {
    SQLHDBC dbc;
    SetupOptions options;
    // Selects the function under test. The file is used only when this is false, so the
    // CreateSchema cases leave it empty.
    bool schema;  // CreateSchema, or LoadDataFile of the file below
    std::string file;
    int status;
  } cases[] = {
      {SQL_NULL_HDBC, {kSchemaDir, "", ""}, true, "", kBadArgument},
      {conn_->handle(), {kSchemaDir, "", "x;DROP TABLE y"}, true, "", kBadArgument},
      {conn_->handle(), {kSchemaDir, "oracle", ""}, true, "", kBadArgument},
      {conn_->handle(), {(dir_ / "missing").string(), "", ""}, true, "", kFileError},
      {conn_->handle(), {kSchemaDir, "", ""}, false, (dir_ / "none.sql").string(), kFileError},
      {conn_->handle(), {kSchemaDir, "", ""}, false,
       (dir_ / test::Backend() / "empty.sql").string(), kFileError},
  };
  // Each case has a single thing wrong, so the expected status can be put down to it. The message
  // must be filled in as well, since callers have no other detail.
  for (const Case& c : cases) {
    SetupResult r = c.schema ? CreateSchema(c.dbc, c.options)
                             : LoadDataFile(c.dbc, c.options, c.file);
    EXPECT_EQ(r.status, c.status) << c.options.schema_dir << " " << c.options.prefix << " " << c.file;
    EXPECT_NE(r.error, "");
  }
  // None of the refused calls may have created tables on the way to its error, even those that
  // named the real schema directory.
  EXPECT_FALSE(TableExists("tblService"));
}

TEST_F(FreshDatabase, DataFilesLoadPerTenantAndKeysContinueAfterThem) {
  ASSERT_EQ(CreateSchema(conn_->handle(), {kSchemaDir, "", ""}).status, kOk);
  ASSERT_EQ(CreateSchema(conn_->handle(), {kSchemaDir, "", kTenant}).status, kOk);
  const std::string example = DataFilePath(kSchemaDir, test::Backend(), "example.sql");
  // There is no example.sql for the particular backend, so the path falls back to the neutral
  // sample directory.
  EXPECT_EQ(example, kSchemaDir + "/sample/example.sql");
  for (const std::string prefix : {"", kTenant}) {
    SetupResult r = LoadDataFile(conn_->handle(), {kSchemaDir, "", prefix}, example);
    ASSERT_EQ(r.status, kOk) << r.error;
    // The apostrophe would end a literal too early if its quoting were mishandled, so this name
    // shows that the text came through splitting and prefixing whole.
    EXPECT_EQ(conn_->Run(Prefixed("SELECT Name FROM tblCustomer WHERE CustomerKey = 1", prefix)).column,
              std::vector<std::string>{"O'Brien Consulting"});
    // Rows added after the loaded ones get keys of their own.
    EXPECT_EQ(conn_->InsertKey(Prefixed("INSERT INTO tblCustomer (CustomerID) VALUES ('C1002')", prefix),
                               "CustomerKey"),
              2);
    // The file stores its rows with explicit keys, here key 1. On PostgreSQL an explicit key does
    // not advance the generator, which would then offer 1 again and collide, so the load has to
    // move it on for 2 to come out.
    EXPECT_EQ(conn_->InsertKey(Prefixed("INSERT INTO tblBill (CustomerKey) VALUES (1)", prefix), "BillKey"),
              2);
  }
  // "tbl" inside a quoted literal stays as written; a file for the backend
  // is preferred over the neutral one.
  const std::string own = WriteFile(test::Backend() + "/texts.sql",
                                    "INSERT INTO tblTranslation (LanguageCode, SourceText) "
                                    "VALUES ('EN', 'tblService row');");
  // The directory given is the scratch one, where texts.sql lies in the backend's own
  // subdirectory.
  EXPECT_EQ(DataFilePath(dir_.string(), test::Backend(), "texts.sql"), own);
  ASSERT_EQ(LoadDataFile(conn_->handle(), {kSchemaDir, "", kTenant}, own).status, kOk);
  // Both effects show in one row: the table name was rewritten, or the row would not be found
  // here, and the same three letters inside the literal were left alone.
  EXPECT_EQ(conn_->Run(Prefixed("SELECT SourceText FROM tblTranslation", kTenant)).column,
            std::vector<std::string>{"tblService row"});
  // The load for one tenant must not touch the other's table. The count of zero also needs
  // example.sql to leave tblTranslation empty.
  EXPECT_EQ(conn_->Run("SELECT COUNT(*) FROM tblTranslation").column, std::vector<std::string>{"0"});

  // A failing data file loads nothing of itself.
  const std::string bad = WriteFile("bad.sql",
                                    "INSERT INTO tblAccount (AccountCode) VALUES ('1000');\n"
                                    "INSERT INTO tblAccount (AccountCode) VALUES ('1000');\n");
  // The first insert is valid and the second repeats its code. Statement 2 is reported, and the
  // row from statement 1 must be gone as well, so the file is loaded as a whole or not at all.
  SetupResult r = LoadDataFile(conn_->handle(), {kSchemaDir, "", ""}, bad);
  EXPECT_EQ(r.status, kStatementFailed);
  EXPECT_NE(r.error.find("Statement 2"), std::string::npos) << r.error;
  EXPECT_EQ(conn_->Run("SELECT COUNT(*) FROM tblAccount").column, std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace lyx::schema
