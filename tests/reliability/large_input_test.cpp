// Large inputs through the public calls: a customer with 10,000 services
// (loaded, one changed among them, new charges posted next to them), notes
// of 1 MB, answers to every question of every service type at the column
// width and far beyond it, and more answers than questions. Each is
// processed whole or refused with a message before anything is written;
// nothing is cut without a message. The times are printed.
//
// Size: 10,000 services by default; LYX_RELIABILITY_SCALE=full (or a
// factor above 1) multiplies the count by 10 (or by the factor).
// Runs on SQLite, PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/customers/receivable_rows.h"
#include "tests/reliability/input_fixture.h"

namespace lyx::input {
namespace {

int ServiceCount() {
  const char* s = std::getenv("LYX_RELIABILITY_SCALE");
  if (!s || !*s) return 10000;
  const std::string v = s;
  if (v == "full") return 100000;
  const int factor = std::atoi(s);
  return factor > 1 ? 10000 * factor : 10000;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Active EMAIL services B00001... of customer 3 in one statement, keys
// from 1000001, charged through the end of January 2027.
std::string BulkInsert(int n) {
  const std::string cols =
      "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
      "ServiceType, ServicePeriod, PromotionID, AccountFlag, Status, StartDate, "
      "PrepaidChargedThroughDate, NextChargeDate, NextChargeDay, NextChargeRunDate, "
      "FreeOpenFlag, FreeCloseFlag, SwitchOperation, SwitchChargeFlag, Login, Password, Name, "
      "CreateUserID, ModifyCount) ";
  const std::string id = test::IsPostgres()  ? "lpad(i::text, 6, '0')"
                        : test::IsMariaDb() ? "LPAD(i, 6, '0')"
                                            : "substr('00000' || i, -6)";
  const std::string values =
      "SELECT 1000000 + i, 3, 'B' || " + id + ", 1000000 + i, 'EMAIL', '1M', 'STANDARD', 1, 'A', "
      "'2026-01-01', '2027-01-31', '2027-02-01', 1, '2027-01-29', 0, 0, 'D', 0, 'bulk' || " + id +
      ", 'pw', 'Bulk mailbox', 'setup', 0";
  if (test::IsPostgres()) return cols + values + " FROM generate_series(1, " + std::to_string(n) + ") AS g(i)";
  // MariaDB stops a recursion after max_recursive_iterations rows.
  const std::string limit = test::IsMariaDb() ? "SET STATEMENT max_recursive_iterations = " +
                                                    std::to_string(n) + " FOR "
                                              : "";
  return limit + cols + "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < " +
         std::to_string(n) + ") " + values + " FROM g";
}

class LargeInput : public GuardedSampleDb {};

TEST_F(LargeInput, TenThousandServicesLoadChangeOneAndPost) {
  const int n = ServiceCount();
  const int64_t existing = Count(cdb_, "SELECT COUNT(*) FROM tblService WHERE CustomerKey = 3");
  auto t0 = std::chrono::steady_clock::now();
  Sql(cdb_, BulkInsert(n));
  Sql(cdb_, "UPDATE tblCustomer SET TotalServiceCount = " + std::to_string(n) +
                ", ActiveServiceCount = " + std::to_string(n) + " WHERE CustomerKey = 3");
  const double insert_s = Seconds(t0);
  double load_s = 0, update_s = 0, post_s = 0;
  Variant changed_key, new_key;
  Started(cdb_, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = SampleCustomer();
    c.TotalServiceCount = n;
    c.ActiveServiceCount = n;
    Services all;
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.LoadAllServices(all, c)) << m.Message();
    load_s = Seconds(t0);
    ASSERT_EQ(all.UBound(), n + existing);
    std::set<std::string> keys;
    for (long i = 1; i <= all.UBound(); ++i) {
      keys.insert(all(i).vntServiceKey.ToText().value_or(""));
      if (i > 1) ASSERT_LE(all(i - 1).strServiceID, all(i).strServiceID) << "order at " << i;
    }
    EXPECT_EQ(keys.size(), static_cast<size_t>(all.UBound()));

    // One service edited among them: only its row changes.
    const long pick = all.UBound() / 2;
    Z1_SERVICE_TYPE full;
    ASSERT_TRUE(m.LoadService(full, all(pick).vntServiceKey, c)) << m.Message();
    Services old = all, edited = all;
    old(pick) = full;
    edited(pick) = full;
    edited(pick).strName = "Renamed mailbox";
    changed_key = full.vntServiceKey;
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.UpdateServices(old, edited, c)) << m.Message();
    update_s = Seconds(t0);
    ASSERT_EQ(edited.UBound(), all.UBound());

    // A new ordered service next to them, saved and charged.
    Z1_SERVICE_TYPE s;
    ASSERT_NO_FATAL_FAILURE(NewMonthly(m, c, "DSL", s));
    s.strStatus = "R";
    s.vntStartDate = test::Day("2026-12-20");
    s.strLogin = "bulknew";
    Services before = edited, grown(1, edited.UBound() + 1);
    for (long i = 1; i <= edited.UBound(); ++i) grown(i) = edited(i);
    grown(grown.UBound()) = s;
    ASSERT_TRUE(m.UpdateServices(before, grown, c)) << m.Message();
    new_key = grown(grown.UBound()).vntServiceKey;
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.PostNewServiceCharges(grown, c)) << m.Message();
    post_s = Seconds(t0);
  });
  EXPECT_EQ(Count(cdb_, "SELECT COUNT(*) FROM tblService WHERE Name = 'Bulk mailbox'"), n - 1);
  EXPECT_EQ(Rows(cdb_, "SELECT Name FROM tblService WHERE ServiceKey = " +
                           changed_key.ToText().value_or("0")),
            std::vector<std::string>{"Renamed mailbox"});
  EXPECT_EQ(Count(cdb_, "SELECT COUNT(*) FROM tblService WHERE CustomerKey = 3"),
            n + existing + 1);
  // The charges are the new service's only; the stored ones were charged.
  EXPECT_EQ(Rows(cdb_, "SELECT DISTINCT ServiceKey FROM tblJournal WHERE SourceCustomerKey = 3"),
            std::vector<std::string>{new_key.ToText().value_or("?")});
  EXPECT_EQ(Count(cdb_, "SELECT COUNT(*) FROM tblService WHERE ServiceKey > 1000000 AND "
                        "PrepaidChargedThroughDate = '2027-01-31'"),
            n);
  std::printf("[ large ] %d services: insert %.2f s, load all %.2f s, one change %.2f s, "
              "post next to them %.2f s\n",
              n, insert_s, load_s, update_s, post_s);
}

// Notes of 1 MB with every kind of character come back whole.
TEST_F(LargeInput, OneMegabyteNotesRoundTrip) {
  std::string notes;
  const std::string unit = "Line 'one' \"two\" [[x]] \\ % \xc3\xa9\xe6\x97\xa5\t;--\n";
  while (notes.size() + unit.size() <= (1u << 20)) notes += unit;
  notes += std::string((1u << 20) - notes.size(), 'z');
  ASSERT_EQ(notes.size(), 1u << 20);
  Variant key;
  Started(cdb_, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = SampleCustomer();
    Z1_SERVICE_TYPE s;
    ASSERT_NO_FATAL_FAILURE(NewMonthly(m, c, "EMAIL", s));
    s.strLogin = "bignotes";
    s.strNotes = notes;
    Services old = Blank(), fresh = Of({s});
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.UpdateServices(old, fresh, c)) << m.Message();
    const double save_s = Seconds(t0);
    key = fresh(1).vntServiceKey;
    Z1_SERVICE_TYPE back;
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.LoadService(back, key, c)) << m.Message();
    const double load_s = Seconds(t0);
    EXPECT_EQ(back.strNotes.size(), notes.size());
    EXPECT_TRUE(back.strNotes == notes) << "the notes came back changed";
    // Saved again unchanged but for one character at the end.
    Services before = Of({back}), edited = Of({back});
    edited(1).strNotes.back() = 'y';
    ASSERT_TRUE(m.UpdateServices(before, edited, c)) << m.Message();
    std::printf("[ large ] 1 MB notes: save %.2f s, load %.2f s\n", save_s, load_s);
  });
  EXPECT_EQ(Rows(cdb_, "SELECT " + ByteLengthOf("Notes") + ", substr(Notes, 1, 12) FROM tblService WHERE "
                       "ServiceKey = " + key.ToText().value_or("0")),
            std::vector<std::string>{std::to_string(1u << 20) + "|Line 'one' \""});
}

// Every question of every service type answered at the column width, then
// far beyond it, then with more answers than questions.
TEST_F(LargeInput, AnswersToEveryQuestionAtAndBeyondTheirWidth) {
  struct Case {
    const char* name;
    size_t size;     // bytes of each answer
    int extra;       // answers beyond the type's questions
  };
  const Case cases[] = {{"at the width", 255, 0}, {"one beyond", 256, 0},
                        {"a megabyte", 1u << 20, 0}, {"more answers than questions", 10, 5}};
  std::string silent, orphans;
  int n = 0;
  Started(cdb_, [&](Main& m) {
    for (const char* type : {"DSL", "EMAIL", "WEBHOST", "DOMAIN", "STATICIP", "SUPPORT"}) {
      for (const Case& k : cases) {
        SCOPED_TRACE(std::string(type) + ", " + k.name);
        Z1_CUSTOMER_TYPE c = SampleCustomer();
        c.TotalServiceCount = n;  // each save its own service ID
        Z1_SERVICE_TYPE s;
        s.strServiceType = type;
        ASSERT_TRUE(m.NewService(s, c)) << m.Message();
        const int questions = s.intNumInfo;
        ASSERT_GE(questions, 1);
        s.strServicePeriod = std::string(type) == "DOMAIN" ? "12M" : "1M";
        s.strPromotionID = "STANDARD";
        s.strLogin = "ans" + std::to_string(++n);
        if (k.extra > 0) {
          Array<Z1_SERVICE_INFO_RESPONSE_TYPE> more(1, questions + k.extra);
          for (long a = 1; a <= questions; ++a) more(a) = s.info(a);
          s.info = more;
          s.intNumInfo = static_cast<int16_t>(questions + k.extra);
        }
        for (long a = 1; a <= s.info.UBound(); ++a)
          s.info(a).strResponse = std::string(k.size - 1, 'a' + a % 26) + std::to_string(a % 10);
        const int64_t rows = Count(cdb_, "SELECT COUNT(*) FROM tblServiceInfoResponse");
        const int64_t services = Count(cdb_, "SELECT COUNT(*) FROM tblService");
        Services old = Blank(), fresh = Of({s});
        const bool ok = m.UpdateServices(old, fresh, c);
        if (k.extra > 0) {
          // Answers beyond the questions are refused before anything is written.
          EXPECT_FALSE(ok);
          EXPECT_EQ(m.Message(),
                    "Service has more information responses than its service type has "
                    "questions.");
        }
        if (k.size <= 255 && k.extra == 0) ASSERT_TRUE(ok) << m.Message();
        if (!ok) {
          EXPECT_NE(m.Message(), "");
          EXPECT_EQ(Count(cdb_, "SELECT COUNT(*) FROM tblServiceInfoResponse"), rows);
          EXPECT_EQ(Count(cdb_, "SELECT COUNT(*) FROM tblService"), services);
          continue;
        }
        Z1_SERVICE_TYPE back;
        ASSERT_TRUE(m.LoadService(back, fresh(1).vntServiceKey, c)) << m.Message();
        EXPECT_EQ(back.intNumInfo, questions) << "answers are kept per question";
        const int64_t written = Count(cdb_, "SELECT COUNT(*) FROM tblServiceInfoResponse") - rows;
        if (written > questions)
          orphans += std::string(type) + ": " + std::to_string(written - questions) + " rows; ";
        for (long a = 1; a <= back.info.UBound() && a <= questions; ++a) {
          const std::string& got = back.info(a).strResponse;
          const std::string& given = s.info(a).strResponse;
          if (k.size <= 255) EXPECT_EQ(got, given) << back.info(a).strServiceInfoCode;
          else if (got.size() < given.size()) EXPECT_NE(m.Message(), "") << "cut without a message";
          else if (got == given)
            silent += std::string(type) + " " + k.name + " (" + std::to_string(got.size()) +
                      " bytes); ";
        }
      }
    }
  });
  EXPECT_EQ(orphans, "") << "answers stored that no load reads back";
  // SQLite does not enforce column widths: a longer answer is stored and
  // read back whole (nothing is lost); PostgreSQL refuses it.
  if (test::IsPostgres()) EXPECT_EQ(silent, "");
  if (!silent.empty()) std::printf("[ large ] stored whole on SQLite: %s\n", silent.c_str());
}

}  // namespace
}  // namespace lyx::input
