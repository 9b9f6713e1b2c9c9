// Concurrent postings into one balance: several processes, each with a
// component of its own, add ordered services for the child customers of
// one parent and post them (Main.UpdateServices, then
// Main.PostNewServiceCharges). The children carry no balance: every
// posting books into the parent's balance row, draws from the parent's
// purchase orders (those covering all services and one the services name)
// and, for credits, pays the parent's open bills. A customer with a
// balance of its own posts at the same time, its services naming the same
// order as some of the children's: that order is drawn from by postings
// that do not wait for each other at a balance.
//
// Checked afterwards on a plain connection: each balance is its start plus
// what its journal rows book; every order holds its start less the draws of
// the journal rows, replayed in the order they were written; the open
// bills were lowered by exactly the A/R rows written; no service is charged
// twice; every refusal named its reason and left nothing behind; no lock
// mark is left. On SQLite the database write lock lets one posting write at
// a time (the customer lock waits for it); on PostgreSQL the postings
// overlap up to the balance row (and the shared order's row).
//
// Size: 8 processes with 4 rounds each; LYX_RELIABILITY_SCALE=full runs
// 8 processes with 30 rounds each (reliability_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "interface/main.h"
#include "tests/reliability/postings_fixture.h"
#include "tests/reliability/reliability_fixture.h"

namespace lyx {
namespace {

using namespace test::postings;  // NOLINT(build/namespaces): the fixture's family
using test::ComponentDb;
using test::ReadRows;
using test::rel::CallRecord;
using Services = Array<Z1_SERVICE_TYPE>;

// The services the workers order, in turn: type, whether it names order
// 72, whether it has a login. The support plan is the credit.
struct Kind {
  const char* type;
  bool named;
  bool login;
};
const Kind kKinds[] = {
    {"EMAIL", false, true}, {"STATICIP", true, false}, {"SUPPORT", false, false},
    {"DSL", true, true},    {"SUPPORT", true, false},  {"STATICIP", false, false},
};
// The journal rows of a first month (the line also has an opening charge).
const std::map<std::string, int> kRowsPerType = {
    {"EMAIL", 1}, {"STATICIP", 1}, {"SUPPORT", 1}, {"DSL", 2}};

// The refusals a call may give while others post into the same balance.
const std::set<std::string> kRefusals = {
    "Customer is already locked by another user.",
    "Unable to lock customer balance.",
    // Two workers that loaded one customer record number their new services alike.
    "ServiceID * is already used by another service of the customer.",
};

// ---- The workers ----

// The new services of a round; those of customer 75 all name order 72.
Services NewServices(Main& m, Z1_CUSTOMER_TYPE& c, int customer, int worker, int round,
                     int attempt) {
  const int count = 1 + (worker + round) % 2;
  Services out(1, count);
  for (int j = 0; j < count; ++j) {
    const Kind& kind = kKinds[(worker * 5 + round * 3 + j) % std::size(kKinds)];
    Z1_SERVICE_TYPE s;
    s.strServiceType = kind.type;
    if (!m.NewService(s, c)) return Services();
    const std::string tag = "w" + std::to_string(worker) + "r" + std::to_string(round) + "s" +
                            std::to_string(j) + "a" + std::to_string(attempt);
    s.strServicePeriod = "1M";
    s.strPromotionID = "STANDARD";
    s.strStatus = "R";
    s.vntStartDate = test::Day(kStart);
    s.strName = "Branch service " + tag;
    if (kind.login) {
      s.strLogin = tag;
      s.strPassword = "pw-" + tag;
    }
    if (kind.named || customer == kOwnBalance)
      s.vntPurchaseOrderKey = Variant(int32_t{kNamedOrder});
    out(j + 1) = s;
  }
  return out;
}

std::vector<std::string> KeysOf(const Services& s) {
  std::vector<std::string> out;
  for (long i = 1; i <= s.UBound(); ++i) out.push_back(test::CellText(s(i).vntServiceKey));
  return out;
}

// Waits until every worker has reached the same point (each leaves a mark
// file named after the point), so that their calls overlap; gives up after
// a minute. The caller removes the marks.
std::string Mark(const ComponentDb& cdb, const std::string& point, int worker) {
  return test::rel::LogPath(cdb, point, worker);
}
void WaitForAll(const ComponentDb& cdb, const std::string& point, int worker, int workers) {
  const auto mark = [&](int w) { return Mark(cdb, point, w); };
  std::ofstream(mark(worker)) << "ready\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    int ready = 0;
    for (int w = 0; w < workers; ++w) ready += std::ifstream(mark(w)).good();
    if (ready == workers || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One worker: each round saves one or two new ordered services for one of
// the children or 75 (the workers share them) and posts them; a
// refused call is logged and tried again after a pause, a bounded number
// of times. The log detail is "customer:key,key;ms" (ms: how long the call
// took).
int PostingWorker(const ComponentDb& cdb, int worker, int workers, int rounds) {
  Main m;
  if (!test::InitializeOn(m, cdb, "clerk" + std::to_string(worker))) return 2;
  test::rel::CallLog log(test::rel::LogPath(cdb, "postings", worker), worker);
  WaitForAll(cdb, "postings-ready", worker, workers);
  std::mt19937 rng(static_cast<unsigned>(worker) * 7919u + 17u);
  const auto pause = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 230));
  };
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point since) {
    return ";" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    Clock::now() - since)
                                    .count());
  };
  constexpr int kAttempts = 20;
  for (int round = 0; round < rounds; ++round) {
    const int child = kFirstChild + (worker + round) % (kChildren + 1);
    const std::string who = std::to_string(child) + ":";
    Services saved;
    bool ok = false;
    for (int attempt = 0; attempt < kAttempts && !ok; ++attempt) {
      Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, child);
      Services fresh = NewServices(m, c, child, worker, round, attempt);
      if (fresh.UBound() < 1) {
        log.Add("new", false, m.Message(), who);
        return 3;
      }
      Services old;
      old.ReDim(0, 0);
      const auto start = Clock::now();
      ok = m.UpdateServices(old, fresh, c);
      log.Add("save", ok, m.Message(), who + (ok ? Keys(KeysOf(fresh)) : "") + ms(start));
      if (ok) {
        saved = fresh;
      } else {
        pause();
      }
    }
    if (!ok) continue;
    ok = false;
    for (int attempt = 0; attempt < kAttempts && !ok; ++attempt) {
      Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, child);
      Services posting = saved;
      const auto start = Clock::now();
      ok = m.PostNewServiceCharges(posting, c);
      log.Add("post", ok, m.Message(), who + Keys(KeysOf(saved)) + ms(start));
      if (!ok) pause();
    }
  }
  return 0;
}

std::vector<CallRecord> ReadLogs(const ComponentDb& cdb, int workers) {
  std::vector<CallRecord> all;
  for (int w = 0; w < workers; ++w)
    for (CallRecord& r : test::rel::ReadLog(test::rel::LogPath(cdb, "postings", w), w))
      all.push_back(std::move(r));
  return all;
}

// ---- The checks ----

// What the logs say: the services each successful save stored (with their
// customer) and those a successful post charged.
struct Calls {
  std::map<std::string, std::string> customer_of;
  std::set<std::string> posted;
};

// Every call answered True without a message or was refused with one of
// kRefusals; no service is saved or posted twice. Prints the counts, the
// longest calls and the refusals.
Calls CheckCalls(const std::vector<CallRecord>& log) {
  Calls out;
  std::map<std::string, int> answered, refused, longest;
  std::map<std::string, int> seen;
  for (const CallRecord& r : log) {
    (r.ok ? answered : refused)[r.op] += 1;
    if (r.ok) {
      EXPECT_EQ(r.message, "") << r.op << " of worker " << r.worker;
    } else {
      const std::string refusal = test::rel::WithoutServiceID(FirstLine(r.message));
      ++seen[r.op + ": " + refusal];
      EXPECT_EQ(kRefusals.count(refusal), 1u)
          << "worker " << r.worker << " " << r.op << ": [" << r.message << "]";
    }
    const size_t colon = r.detail.find(':'), semicolon = r.detail.find(';');
    const std::string customer = r.detail.substr(0, colon);
    const std::vector<std::string> keys =
        Split(r.detail.substr(colon + 1, semicolon - colon - 1), ',');
    if (semicolon != std::string::npos) {
      int& most = longest[r.op + (r.ok ? "" : " refused")];
      most = std::max(most, std::stoi(r.detail.substr(semicolon + 1)));
    }
    if (r.ok && r.op == "save")
      for (const std::string& k : keys) {
        EXPECT_EQ(out.customer_of.count(k), 0u) << "service " << k << " saved twice";
        out.customer_of[k] = customer;
      }
    if (r.ok && r.op == "post")
      for (const std::string& k : keys)
        EXPECT_TRUE(out.posted.insert(k).second) << "service " << k << " posted twice";
  }
  std::cout << "answered True: save " << answered["save"] << ", post " << answered["post"]
            << "; refused: save " << refused["save"] << ", post " << refused["post"]
            << "\nlongest calls (ms):";
  for (const auto& [op, took] : longest) std::cout << " " << op << " " << took;
  std::cout << "\nrefusals:\n";
  for (const auto& [text, n] : seen) std::cout << "  " << n << " x " << text << "\n";
  EXPECT_GT(answered["post"], 0) << "no posting got through";
  return out;
}

// A stored service: type, status, customer.
struct StoredService {
  std::string type, status, customer;
};

// The saved services are there (nothing else), with the customer that
// saved them; a posted one is active with the journal rows of its month,
// once, billed to the customer that carries the balance, and one work order
// at most (the same for every service of a type); one not posted (every
// post refused) is still ordered, with no journal row and no work order.
std::map<std::string, StoredService> CheckServices(const ComponentDb& cdb, const Calls& calls,
                                                   const std::vector<JournalRow>& journal) {
  std::map<std::string, StoredService> services;
  for (const std::string& row :
       ReadRows(cdb, "SELECT * FROM tblService WHERE CustomerKey > 70 ORDER BY ServiceKey",
                {{"ServiceKey", lyxdtKey}, {"ServiceType", lyxdtString},
                 {"Status", lyxdtString}, {"CustomerKey", lyxdtKeyRef}})) {
    const std::vector<std::string> f = Fields(row);
    services[f[0]] = {f[1], f[2], f[3]};
  }
  std::map<std::string, std::string> stored;
  for (const auto& [k, s] : services) stored[k] = s.customer;
  EXPECT_EQ(stored, calls.customer_of) << "only the saves that answered True may leave rows";

  std::map<std::string, int> rows_of;
  std::set<std::string> spans;  // service|start|subtype
  for (const JournalRow& j : journal) {
    SCOPED_TRACE("journal row " + std::to_string(j.key));
    ++rows_of[j.service];
    EXPECT_TRUE(spans.insert(j.service + "|" + j.start_date + "|" + j.sub_type).second)
        << "service " << j.service << " charged twice for " << j.start_date << " " << j.sub_type;
    const std::string billed =
        j.service_customer == std::to_string(kOwnBalance) ? j.service_customer
                                                          : std::to_string(kParent);
    EXPECT_EQ(j.billing, billed);
    EXPECT_EQ(j.source, j.service_customer);
    EXPECT_EQ(j.start_date, kStart);
    EXPECT_EQ(calls.posted.count(j.service), 1u) << "a row of a service no post charged";
  }
  std::map<std::string, int> events_of;
  for (const std::string& row :
       ReadRows(cdb, "SELECT ServiceKey, COUNT(*) AS N FROM tblEvent GROUP BY ServiceKey",
                {{"ServiceKey", lyxdtKeyRef}, {"N", lyxdtLong}})) {
    const std::vector<std::string> f = Fields(row);
    events_of[f[0]] = std::stoi(f[1]);
  }
  std::map<std::string, std::set<int>> events_by_type;
  for (const auto& [k, s] : services) {
    SCOPED_TRACE("service " + k + " (" + s.type + ")");
    if (calls.posted.count(k)) {
      EXPECT_EQ(s.status, "A");
      EXPECT_EQ(rows_of[k], kRowsPerType.at(s.type));
      events_by_type[s.type].insert(events_of[k]);
    } else {
      EXPECT_EQ(s.status, "R") << "refused or never posted, yet changed";
      EXPECT_EQ(rows_of[k], 0);
      EXPECT_EQ(events_of[k], 0);
    }
  }
  for (const auto& [type, counts] : events_by_type) {
    EXPECT_EQ(counts.size(), 1u) << type << " services got different numbers of work orders";
    EXPECT_LE(*counts.rbegin(), 1) << type;
  }
  return services;
}

// The open bills were lowered by exactly their A/R rows (dated today),
// together by what the balance applied, oldest due first; a bill paid in
// full is dated today.
void CheckBills(const ComponentDb& cdb, Currency applied) {
  const std::map<std::string, Currency> before = {
      {"70", Currency::FromUnits(50)}, {"71", Currency::FromUnits(30)}, {"72", Currency()}};
  const std::string today = Date::Today().ToIsoDate();
  std::map<std::string, Currency> ar_of;
  for (const std::string& row :
       ReadRows(cdb, "SELECT * FROM tblAR WHERE BillKey >= 70 ORDER BY ARKey",
                {{"BillKey", lyxdtKeyRef}, {"PostDate", lyxdtDate}, {"Amount", lyxdtCurrency}})) {
    const std::vector<std::string> f = Fields(row);
    ar_of[f[0]] += Money(f[2]);
    EXPECT_EQ(f[1], today) << row;
    EXPECT_GT(Money(f[2]), Currency()) << row;
  }
  Currency paid;
  bool earlier_open = false;
  for (const std::string& row :
       ReadRows(cdb, "SELECT * FROM tblBill WHERE CustomerKey = 70 ORDER BY DueDate",
                {{"BillKey", lyxdtKey}, {"ARAmount", lyxdtCurrency}, {"PaidDate", lyxdtDate}})) {
    const std::vector<std::string> f = Fields(row);
    SCOPED_TRACE("bill " + f[0]);
    const Currency lowered = before.at(f[0]) - Money(f[1]);
    EXPECT_EQ(lowered.ToText(), ar_of[f[0]].ToText()) << "lowered by, A/R rows";
    paid += lowered;
    if (lowered > Currency()) {
      EXPECT_FALSE(earlier_open) << "paid before a bill due earlier";
    }
    if (Money(f[1]) > Currency()) earlier_open = true;
    const std::string paid_date = Money(f[1]) > Currency() ? "NULL"
                                  : lowered > Currency()   ? today
                                                           : "2026-09-10";
    EXPECT_EQ(f[2], paid_date);
  }
  EXPECT_EQ(paid.ToText(), applied.ToText()) << "the bills and the balance disagree";
}

// Every order holds its start less the draws of the journal rows, replayed
// in the order they were written. The parent's postings wait for each
// other at its balance, so that is the order of their draws; those of 75
// draw from order 72 in between, which is why its budget lies far from
// both ends (then the order of the draws cannot change the result).
void CheckOrders(const ComponentDb& cdb, const std::vector<Order>& before,
                 const std::vector<JournalRow>& journal) {
  Currency drawn, given;
  for (const JournalRow& j : journal) {
    if (j.order != std::to_string(kNamedOrder)) continue;
    const Currency net = j.credit - j.debit;
    if (net > Currency()) {
      drawn += net;
    } else {
      given -= net;
    }
  }
  for (const Order& o : before)
    if (o.key == kNamedOrder) {
      ASSERT_LT(drawn, o.remaining) << "order 72 could run dry: make its budget larger";
      ASSERT_LT(given, o.original - o.remaining) << "order 72 could fill up: leave more room";
    }
  std::vector<Order> expected = before;
  for (const JournalRow& j : journal)
    ApplyJournalRow(expected, j.billing, j.order, j.credit - j.debit,
                    Date::Parse(j.post_date).value_or(Date()));
  EXPECT_EQ(Describe(ReadOrders(cdb)), Describe(expected)) << "started as " << Describe(before);
}

// The counters of the posting customers follow their rows (every service
// counts in the total, the charged ones as active); no lock mark is left.
void CheckCustomers(const ComponentDb& cdb, const std::map<std::string, StoredService>& services) {
  std::map<std::string, int> total_of, active_of;
  for (const auto& [k, s] : services) {
    ++total_of[s.customer];
    active_of[s.customer] += s.status == "A";
  }
  for (const std::string& row :
       ReadRows(cdb, "SELECT * FROM tblCustomer WHERE CustomerKey >= 70 ORDER BY CustomerKey",
                {{"CustomerKey", lyxdtKey}, {"TotalServiceCount", lyxdtLong},
                 {"ActiveServiceCount", lyxdtLong}, {"LockUserID", lyxdtString},
                 {"LockDateTime", lyxdtDateTime}})) {
    const std::string key = Fields(row)[0];
    EXPECT_EQ(row, key + "|" + std::to_string(total_of[key]) + "|" +
                       std::to_string(active_of[key]) + "||NULL");
  }
}

TEST(ConcurrentPostings, ChildrenPostIntoOneParentBalanceOrdersAndBills) {
  const int processes = 8;
  const int rounds = test::rel::Scaled(4, 30);
  test::ComponentDbOptions o;
  o.sql = FamilyRows();
  ComponentDb cdb = test::CreateComponentDb(o);
  std::map<int, std::vector<std::string>> balances_before;
  for (int key : {kParent, kOwnBalance}) {
    balances_before[key] = BalanceRow(cdb, key);
    ASSERT_EQ(balances_before[key].size(), 7u);
  }
  const std::vector<Order> orders_before = ReadOrders(cdb);
  ASSERT_EQ(orders_before.size(), 5u);
  ASSERT_TRUE(ReadJournal(cdb).empty());

  const std::vector<int> exits = test::rel::RunInProcesses(
      processes, [&](int w) { return PostingWorker(cdb, w, processes, rounds); });
  EXPECT_EQ(exits, std::vector<int>(processes, 0));
  for (int w = 0; w < processes; ++w)
    std::remove(Mark(cdb, "postings-ready", w).c_str());
  std::cout << processes << " processes, " << rounds << " rounds each\n";

  const Calls calls = CheckCalls(ReadLogs(cdb, processes));
  const std::vector<JournalRow> journal = ReadJournal(cdb);
  const std::map<std::string, StoredService> services = CheckServices(cdb, calls, journal);

  // Each balance: its start plus what its journal rows book.
  Currency to_bills;
  for (const auto& [key, before] : balances_before) {
    Currency applied;
    EXPECT_EQ(BalanceRow(cdb, key), Booked(before, journal, std::to_string(key), applied))
        << "balance of " << key;
    if (key == kParent) to_bills = applied;
  }
  CheckBills(cdb, to_bills);
  CheckOrders(cdb, orders_before, journal);
  CheckCustomers(cdb, services);

  int credits = 0;
  for (const JournalRow& j : journal) credits += j.debit > j.credit;
  std::cout << "journal rows " << journal.size() << " (" << credits << " credits); "
            << to_bills.ToText() << " paid of the open bills; orders "
            << Describe(ReadOrders(cdb)) << "\n";
  test::DropComponentDb(cdb);
}

// Two clients that loaded the same ordered services both post them: the
// second posting must find them charged already (and charge nothing, or be
// refused), so no service is charged twice for a span.
TEST(ConcurrentPostings, TwoClientsPostTheSameLoadedServices) {
  test::ComponentDbOptions o;
  o.sql = FamilyRows();
  ComponentDb cdb = test::CreateComponentDb(o);
  const auto seed = [&](int) {
    Main m;
    if (!test::InitializeOn(m, cdb, "seed")) return 2;
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, kFirstChild);
    Services s = NewServices(m, c, kFirstChild, 0, 1, 0);  // a line and a support plan
    Services old;
    old.ReDim(0, 0);
    return m.UpdateServices(old, s, c) ? 0 : 3;
  };
  ASSERT_EQ(test::rel::RunInProcesses(1, seed), std::vector<int>{0});
  const int clients = 2;
  const std::vector<int> exits = test::rel::RunInProcesses(clients, [&](int w) {
    Main m;
    if (!test::InitializeOn(m, cdb, "clerk" + std::to_string(w))) return 2;
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, kFirstChild);
    Services loaded;
    if (!m.LoadAllServices(loaded, c)) return 3;
    WaitForAll(cdb, "postings-loaded", w, clients);
    for (int attempt = 0; attempt < 20; ++attempt) {
      Services posting = loaded;
      Z1_CUSTOMER_TYPE fresh = StoredCustomer(cdb, kFirstChild);
      if (m.PostNewServiceCharges(posting, fresh)) return 0;
      // The second one finds the services charged under the lock.
      if (FirstLine(m.Message()) ==
          "An ordered service has been charged or changed by another user.")
        return 6;
      if (FirstLine(m.Message()) != "Customer is already locked by another user.") return 4;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 5;
  });
  for (int w = 0; w < clients; ++w) std::remove(Mark(cdb, "postings-loaded", w).c_str());
  std::vector<int> sorted = exits;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{0, 6})) << "one posts, the other is refused";
  // (A load dates ordered services today: the spans depend on the day.)
  const std::vector<JournalRow> journal = ReadJournal(cdb);
  EXPECT_FALSE(journal.empty());
  std::set<std::string> spans;
  for (const JournalRow& j : journal)
    EXPECT_TRUE(spans.insert(j.service + "|" + j.start_date + "|" + j.sub_type).second)
        << "service " << j.service << " charged twice for " << j.start_date << " " << j.sub_type;
  EXPECT_EQ(ReadRows(cdb, "SELECT * FROM tblCustomer WHERE CustomerKey = 71",
                     {{"ActiveServiceCount", lyxdtLong}}),
            std::vector<std::string>{"2"});
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
