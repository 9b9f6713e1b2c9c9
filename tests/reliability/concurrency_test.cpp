// Concurrent calls from several processes, each with a component of its
// own, checked afterwards in the database:
// - saves and lifecycle calls on one customer, with a single-use offer code
//   that every process tries to claim;
// Every call that answered True must be in the database once; every
// refusal must say why and leave nothing behind. Runs on SQLite and
// PostgreSQL; the size follows LYX_RELIABILITY_SCALE (reliability_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "interface/main.h"
#include "tests/customers/receivable_rows.h"
#include "tests/reliability/reliability_fixture.h"

namespace lyx {
namespace {

using test::ComponentDb;
using test::ReadRows;
using test::rel::CallRecord;
using test::rel::StoredCustomer;
using Services = Array<Z1_SERVICE_TYPE>;

std::string Text(const Variant& v) { return test::CellText(v); }

Services Blank() {
  Services s;
  s.ReDim(0, 0);
  return s;
}

Services Append(const Services& s, const Z1_SERVICE_TYPE& extra) {
  const long n = std::max<long>(0, s.UBound());
  Services out(1, n + 1);
  for (long i = 1; i <= n; ++i) out(i) = s(i);
  out(n + 1) = extra;
  return out;
}

int Count(const ComponentDb& cdb, const std::string& sql) {
  const auto rows = ReadRows(cdb, sql, {{"N", lyxdtLong}});
  return rows.size() == 1 ? std::stoi(rows[0]) : -1;
}

std::vector<CallRecord> ReadLogs(const ComponentDb& cdb, const std::string& run, int workers) {
  std::vector<CallRecord> all;
  for (int w = 0; w < workers; ++w)
    for (CallRecord& r : test::rel::ReadLog(test::rel::LogPath(cdb, run, w), w))
      all.push_back(std::move(r));
  return all;
}

// The refusals seen, with how often, for the test's output.
std::string RefusalSummary(const std::vector<CallRecord>& calls) {
  std::map<std::string, int> seen;
  for (const CallRecord& r : calls)
    if (!r.ok) ++seen[r.op + ": " + r.message];
  std::string out;
  for (const auto& [text, n] : seen) out += "  " + std::to_string(n) + " x " + text + "\n";
  return out;
}

// ---- Saves and lifecycle calls on one customer ----

constexpr int kSaveCustomer = 50;
const char* const kVoucher = "FM-7Q2K9";

std::vector<std::string> SaveCustomerRows() {
  return {
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
      "ResellerKey, LanguageCode, CurrencyCode, Status, ParentCustomerKey, TotalServiceCount, "
      "ActiveServiceCount, ProcessingScheduleID, StartDate, PeriodEndDay, DiscountRate, "
      "TaxCode, LockCount, ModifyCount) VALUES (50, 'C5000', 'Crowded Counter Cafe', 'B', 1, "
      "1, 'EN', 'USD', 'P', NULL, 0, 0, 'MONTHLY', '2025-01-01', NULL, NULL, 'EXEMPT', 0, 0)",
      "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
      "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
      "VALUES (50, '0', '0', '0', '0', '0', '0', '0')",
  };
}

// A new ordered service from the customer's counter, started today.
bool NewOrdered(Main& m, Z1_CUSTOMER_TYPE& c, const std::string& type,
                const std::string& login, Z1_SERVICE_TYPE& s) {
  s = Z1_SERVICE_TYPE{};
  s.strServiceType = type;
  if (!m.NewService(s, c)) return false;
  s.strServicePeriod = "1M";
  s.strPromotionID = "STANDARD";
  s.strStatus = "R";
  s.vntStartDate = Variant(Date::Today());
  s.strName = "Service " + login;
  s.strLogin = login;
  s.strPassword = login.empty() ? "" : "pw-" + login;
  return true;
}

// The seed, in a process of its own: active services to suspend and
// close, posted so that they run.
int SeedActiveServices(const ComponentDb& cdb, int count) {
  Main m;
  if (!test::InitializeOn(m, cdb, "seed")) return 2;
  Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, kSaveCustomer);
  Services fresh = Blank();
  for (int i = 0; i < count; ++i) {
    Z1_SERVICE_TYPE s;
    if (!NewOrdered(m, c, "STATICIP", "", s)) return 3;
    fresh = Append(fresh, s);
  }
  Services old = Blank();
  if (!m.UpdateServices(old, fresh, c)) return 4;
  if (!m.PostNewServiceCharges(fresh, c)) return 5;
  return 0;
}

// The index (1-based) of the n-th service (modulo their number) whose
// status is one of statuses and that has not ended; 0 when none is.
long Pick(const Services& s, const std::string& statuses, int n) {
  std::vector<long> fit;
  for (long i = 1; i <= s.UBound(); ++i)
    if (statuses.find(s(i).strStatus) != std::string::npos && s(i).vntEndDate.IsNull())
      fit.push_back(i);
  return fit.empty() ? 0 : fit[static_cast<size_t>(n) % fit.size()];
}

// One worker: calls of every kind on the customer, each from a fresh load
// as a client would, logged with their answer and message.
int SaveWorker(const ComponentDb& cdb, int worker, int calls) {
  Main m;
  if (!test::InitializeOn(m, cdb, "user" + std::to_string(worker))) return 2;
  test::rel::CallLog log(test::rel::LogPath(cdb, "saves", worker), worker);
  for (int k = 0; k < calls; ++k) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, kSaveCustomer);
    Services loaded;
    if (!m.LoadAllServices(loaded, c)) {
      log.Add("load", false, m.Message());
      continue;
    }
    Services edited = loaded.UBound() >= 1 ? loaded : Blank();
    int kind = (worker + k) % 6;
    if (k == 0) kind = 1;  // every worker tries the voucher first
    const std::string tag = "w" + std::to_string(worker) + "k" + std::to_string(k);
    long at = 0;
    if (kind == 3) at = Pick(edited, "A", worker * calls + k);
    if (kind == 4) at = Pick(edited, "S", worker * calls + k);
    if (kind == 5) at = Pick(edited, "AO", worker * calls + k);
    if (kind == 2) at = Pick(edited, "RAO", worker * calls + k);
    if (kind >= 2 && at == 0) kind = 0;
    const Date today = Date::Today();
    switch (kind) {
      case 0:
      case 1: {
        Z1_SERVICE_TYPE s;
        if (!NewOrdered(m, c, kind == 1 ? "EMAIL" : "STATICIP", kind == 1 ? tag : "", s)) {
          log.Add("new", false, m.Message());
          break;
        }
        if (kind == 1) {
          s.strOfferCode = kVoucher;
          s.strPromotionID = "FREEMONTH";
        }
        Services old = loaded.UBound() >= 1 ? loaded : Blank();
        Services fresh = Append(edited, s);
        const bool ok = m.UpdateServices(old, fresh, c);
        const Z1_SERVICE_TYPE& saved = fresh(fresh.UBound());
        log.Add(kind == 1 ? "voucher" : "new", ok, m.Message(),
                ok ? Text(saved.vntServiceKey) + "|" + saved.strServiceID : "");
        break;
      }
      case 2: {
        edited(at).strName = "Renamed " + tag;
        Services old = loaded;
        const bool ok = m.UpdateServices(old, edited, c);
        log.Add("rename", ok, m.Message(), Text(loaded(at).vntServiceKey) + "|" + tag);
        break;
      }
      case 3:
      case 4:
      case 5: {
        const std::string key = Text(edited(at).vntServiceKey);
        bool ok = false;
        if (kind == 3) ok = m.SuspendService(edited, static_cast<int32_t>(at), today, c);
        if (kind == 4) ok = m.UnsuspendService(edited, static_cast<int32_t>(at), today, c);
        if (kind == 5) ok = m.CloseService(edited, static_cast<int32_t>(at), today.AddDays(20), c);
        log.Add(kind == 3 ? "suspend" : kind == 4 ? "unsuspend" : "close", ok, m.Message(), key);
        break;
      }
    }
  }
  return 0;
}

// The refusals a save may give while others save the same customer (two
// clients that loaded one customer record number their new services alike;
// another may change a service between a load and a save).
const std::set<std::string> kSaveRefusals = {
    "Customer is already locked by another user.",
    "The offer code is invalid.",
    "ServiceID * is already used by another service of the customer.",
    "Service * has been changed by another user since it was loaded.",
};

TEST(Concurrency, SavesAndLifecycleCallsOnOneCustomer) {
  const int processes = 8;
  const int calls = test::rel::Scaled(12, 100);
  const int seeded = processes;
  test::ComponentDbOptions o;
  o.sql = SaveCustomerRows();
  ComponentDb cdb = test::CreateComponentDb(o);

  ASSERT_EQ(test::rel::RunInProcesses(1, [&](int) { return SeedActiveServices(cdb, seeded); }),
            std::vector<int>{0});
  ASSERT_EQ(Count(cdb, "SELECT COUNT(*) AS N FROM tblService WHERE Status = 'A'"), seeded);
  const int events_before = Count(cdb, "SELECT COUNT(*) AS N FROM tblEvent");

  const std::vector<int> exits = test::rel::RunInProcesses(
      processes, [&](int w) { return SaveWorker(cdb, w, calls); });
  EXPECT_EQ(exits, std::vector<int>(processes, 0));

  const std::vector<CallRecord> log = ReadLogs(cdb, "saves", processes);
  ASSERT_EQ(log.size(), static_cast<size_t>(processes * calls));
  std::map<std::string, int> succeeded;
  for (const CallRecord& r : log) succeeded[r.op] += r.ok;
  std::cout << "calls answered True: new " << succeeded["new"] << ", voucher "
            << succeeded["voucher"] << ", rename " << succeeded["rename"] << ", suspend "
            << succeeded["suspend"] << ", unsuspend " << succeeded["unsuspend"] << ", close "
            << succeeded["close"] << "\nrefusals:\n"
            << RefusalSummary(log);

  // Every refusal says why, with a message of the expected kind.
  for (const CallRecord& r : log) {
    if (r.ok) {
      EXPECT_EQ(r.message, "") << r.op;
    } else {
      EXPECT_TRUE(kSaveRefusals.count(test::rel::WithoutServiceID(r.message)) == 1)
          << "worker " << r.worker << " " << r.op << ": [" << r.message << "]";
    }
  }

  // Each saved new service is there once, still ordered; no ServiceID twice.
  for (const CallRecord& r : log) {
    if (!r.ok || (r.op != "new" && r.op != "voucher")) continue;
    const std::string key = r.detail.substr(0, r.detail.find('|'));
    const std::string id = r.detail.substr(r.detail.find('|') + 1);
    EXPECT_EQ(ReadRows(cdb, "SELECT * FROM tblService WHERE ServiceKey = " + key,
                       {{"ServiceID", lyxdtString}, {"CustomerKey", lyxdtKeyRef}}),
              std::vector<std::string>{id + "|50"})
        << r.op << " of worker " << r.worker;
  }
  // Only the records of one service's chain share a ServiceID.
  EXPECT_EQ(ReadRows(cdb, "SELECT ServiceID, COUNT(DISTINCT OriginalServiceKey) AS N FROM "
                          "tblService GROUP BY ServiceID HAVING COUNT(DISTINCT "
                          "OriginalServiceKey) > 1",
                     {{"ServiceID", lyxdtString}, {"N", lyxdtLong}}),
            std::vector<std::string>{});

  // Nothing but the successes wrote rows: a new service adds one row, a
  // suspend or an unsuspend one copy; each lifecycle call one work order.
  const int rows = Count(cdb, "SELECT COUNT(*) AS N FROM tblService");
  EXPECT_EQ(rows, seeded + succeeded["new"] + succeeded["voucher"] + succeeded["suspend"] +
                      succeeded["unsuspend"]);
  for (const auto& [op, cls] : std::map<std::string, std::string>{
           {"suspend", "SVCSUSP"}, {"unsuspend", "SVCUNSUSP"}, {"close", "SVCCLOSE"}}) {
    if (op != "close") {
      EXPECT_EQ(Count(cdb, "SELECT COUNT(*) AS N FROM tblEvent WHERE EventClass = '" + cls + "'"),
                succeeded[op])
          << cls;
    }
    std::map<std::string, int> per_key;
    for (const CallRecord& r : log)
      if (r.ok && r.op == op) ++per_key[r.detail];
    // Suspend and unsuspend orders stay; a later suspend of a closed
    // service takes its close order away (its copy replaces it).
    for (const auto& [key, n] : per_key) {
      const int orders = Count(cdb, "SELECT COUNT(*) AS N FROM tblEvent WHERE EventClass = '" +
                                        cls + "' AND ServiceKey = " + key);
      const bool superseded =
          op == "close" &&
          Count(cdb, "SELECT COUNT(*) AS N FROM tblService s, tblService o WHERE o.ServiceKey = " +
                         key + " AND s.OriginalServiceKey = o.OriginalServiceKey AND "
                         "s.ServiceKey > o.ServiceKey") > 0;
      if (op != "close") {
        EXPECT_EQ(orders, n) << op << " of service " << key;
      } else {
        // A second close of a service refreshes its open close order.
        EXPECT_LE(orders, n) << op << " of service " << key;
        if (!superseded) {
          EXPECT_GE(orders, 1) << op << " of service " << key;
        }
      }
    }
  }
  // New services are saved ordered, without a work order: the seed's open
  // orders are all there is besides the lifecycle orders.
  EXPECT_EQ(Count(cdb, "SELECT COUNT(*) AS N FROM tblEvent WHERE EventClass NOT IN ('SVCSUSP', "
                       "'SVCUNSUSP', 'SVCCLOSE')"),
            events_before);
  // A refused rename is nowhere.
  for (const CallRecord& r : log) {
    if (r.op != "rename" || r.ok) continue;
    const std::string tag = r.detail.substr(r.detail.find('|') + 1);
    EXPECT_EQ(Count(cdb, "SELECT COUNT(*) AS N FROM tblService WHERE Name = 'Renamed " + tag +
                             "'"),
              0)
        << "refused rename " << tag << " was written";
  }

  // The voucher went to one service at most, the one whose save answered True.
  std::vector<std::string> claimers;
  for (const CallRecord& r : log)
    if (r.ok && r.op == "voucher") claimers.push_back(r.detail.substr(0, r.detail.find('|')));
  EXPECT_EQ(claimers.size(), 1u) << "one of the first saves must get the voucher";
  const std::string code = std::string("'") + kVoucher + "'";
  EXPECT_EQ(ReadRows(cdb, "SELECT * FROM tblOfferCode WHERE OfferCode = " + code,
                     {{"Status", lyxdtInteger}, {"ServiceKey", lyxdtKeyRef}}),
            std::vector<std::string>{claimers.empty() ? "2|NULL" : "3|" + claimers[0]});
  EXPECT_EQ(Count(cdb, "SELECT COUNT(*) AS N FROM tblService WHERE OfferCode = " + code),
            static_cast<int>(claimers.size()));
  EXPECT_EQ(Count(cdb, "SELECT COUNT(*) AS N FROM tblServicePromotion WHERE OfferCode = " + code),
            static_cast<int>(claimers.size()));

  // The counters follow the rows: every row counts in the total; the
  // active count is the seed plus one for every reopened copy ("O") an
  // unsuspend appended (suspend and close leave the count alone).
  const int unsuspended = Count(cdb, "SELECT COUNT(*) AS N FROM tblService WHERE Status = 'O'");
  EXPECT_EQ(unsuspended, succeeded["unsuspend"]);
  EXPECT_EQ(ReadRows(cdb, "SELECT * FROM tblCustomer WHERE CustomerKey = 50",
                     {{"TotalServiceCount", lyxdtLong}, {"ActiveServiceCount", lyxdtLong},
                      {"LockUserID", lyxdtString}, {"LockDateTime", lyxdtDateTime}}),
            std::vector<std::string>{std::to_string(rows) + "|" +
                                     std::to_string(seeded + unsuspended) + "||NULL"});
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
