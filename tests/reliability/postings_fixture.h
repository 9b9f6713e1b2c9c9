// Support of the concurrent postings test: a parent customer with a
// balance, open bills and purchase orders, its child customers and a
// customer with a balance of its own; the rows the test reads back; and
// what journal rows do to a balance and to the orders, derived from how a
// posting books them (charging/journal.cpp, customers/db_purchase_order.cpp).
#pragma once

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "customers/db_customer.h"
#include "customers/working_customer.h"
#include "database/db_connection.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "tests/customers/receivable_rows.h"
#include "tests/reliability/reliability_fixture.h"

namespace lyx::test::postings {

// ---- The customers: parent 70 with its balance, bills and orders;
// children 71 to 74 post into it; 75 posts into a balance of its own ----

constexpr int kParent = 70;
constexpr int kFirstChild = 71;
constexpr int kChildren = 4;
constexpr int kOwnBalance = 75;  // posts into a balance of its own
constexpr int kNamedOrder = 72;
inline constexpr const char* kStart = "2026-11-15";

inline std::vector<std::string> FamilyRows() {
  std::vector<std::string> rows = {
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
      "ResellerKey, LanguageCode, CurrencyCode, Status, ParentCustomerKey, TotalServiceCount, "
      "ActiveServiceCount, ProcessingScheduleID, StartDate, PeriodEndDay, DiscountRate, "
      "TaxCode, LockCount, ModifyCount) VALUES (70, 'C7000', 'Lakeside Clinics', 'B', 1, 1, "
      "'EN', 'USD', 'A', NULL, 0, 0, 'MONTHLY', '2025-01-01', 14, NULL, 'EXEMPT', 0, 0)",
      "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
      "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
      "VALUES (70, '80', '100', '20', '7', '3', '80', '0')",
      // Two open bills (80 in the balance), due one after the other, and a
      // paid one.
      "INSERT INTO tblBill (BillKey, CustomerKey, BillDate, DueDate, BillAmount, ARAmount, "
      "PaidDate) VALUES (70, 70, '2026-10-01', '2026-10-15', '50', '50', NULL), "
      "(71, 70, '2026-11-01', '2026-11-15', '45', '30', NULL), "
      "(72, 70, '2026-09-01', '2026-09-15', '40', '0', '2026-09-10')",
      // 70 and 71 cover all services (70 oldest, nearly used up; 71 with
      // room for credits); 72 is named by services (of 75 too), its budget
      // far from either end; 73 has expired and 74 is dated after the
      // charges: those two must stay as they are.
      "INSERT INTO tblPurchaseOrder (PurchaseOrderKey, PurchaseOrderNumber, CustomerKey, PODate, "
      "ExpirationDate, OriginalBalance, RemainingBalance, CoversAllServicesFlag, "
      "ShowOnSeparateBillFlag, LateProcessingCode, CreateUserID, CreateDateTime) VALUES "
      "(70, 'PO-COVER-OLD', 70, '2026-01-01', NULL, '100', '60', 1, 0, 'N', 'setup', "
      "'2026-01-01 09:00:00'), "
      "(71, 'PO-COVER-NEW', 70, '2026-03-01', '2030-12-31', '5000', '4000', 1, 0, 'N', 'setup', "
      "'2026-03-01 09:00:00'), "
      "(72, 'PO-NAMED', 70, '2026-02-01', NULL, '100000', '50000', 0, 0, 'N', 'setup', "
      "'2026-02-01 09:00:00'), "
      "(73, 'PO-EXPIRED', 70, '2025-01-01', '2026-06-30', '100', '40', 1, 0, 'N', 'setup', "
      "'2025-01-01 09:00:00'), "
      "(74, 'PO-LATER', 70, '2027-03-01', NULL, '100', '50', 1, 0, 'N', 'setup', "
      "'2027-03-01 09:00:00')",
      // A customer of its own, with a balance and no open bills.
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
      "ResellerKey, LanguageCode, CurrencyCode, Status, ParentCustomerKey, TotalServiceCount, "
      "ActiveServiceCount, ProcessingScheduleID, StartDate, PeriodEndDay, DiscountRate, "
      "TaxCode, LockCount, ModifyCount) VALUES (75, 'C7500', 'Lakeside Labs', 'B', 1, 1, "
      "'EN', 'USD', 'A', NULL, 0, 0, 'MONTHLY', '2025-01-01', 14, NULL, 'EXEMPT', 0, 0)",
      "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
      "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
      "VALUES (75, '0', '10', '0', '0', '0', '0', '5')",
      // The support plan is a credit: -25.00 a month.
      "UPDATE tblRate SET Amount = '-25' WHERE RateKey = 20",
  };
  for (int i = 0; i < kChildren; ++i) {
    const std::string key = std::to_string(kFirstChild + i);
    rows.push_back(
        "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
        "ResellerKey, LanguageCode, CurrencyCode, Status, ParentCustomerKey, TotalServiceCount, "
        "ActiveServiceCount, ProcessingScheduleID, StartDate, PeriodEndDay, DiscountRate, "
        "TaxCode, LockCount, ModifyCount) VALUES (" + key + ", 'C" + key + "00', 'Lakeside "
        "branch " + key + "', 'B', 1, 1, 'EN', 'USD', 'A', 70, 0, 0, 'MONTHLY', '2025-01-01', "
        "14, NULL, 'EXEMPT', 0, 0)");
  }
  return rows;
}

// ---- Reading ----

inline std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\r')); }

inline std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> out;
  std::stringstream in(row);
  for (std::string f; std::getline(in, f, '|');) out.push_back(f);
  if (!row.empty() && row.back() == '|') out.push_back("");
  return out;
}

inline Currency Money(const std::string& text) {
  return text == "NULL" ? Currency() : Currency::Parse(text).value_or(Currency::FromUnits(-999999));
}

inline std::string Keys(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ",") + k;
  return out;
}

inline std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string f; std::getline(in, f, by);)
    if (!f.empty()) out.push_back(f);
  return out;
}

using rel::StoredCustomer;

// ---- What the postings do to the orders, replayed ----

// A purchase order of the parent, as far as drawing from it goes.
struct Order {
  int key = 0;
  std::string number;
  Date po_date;
  std::optional<Date> expires;
  Currency original, remaining;
  bool covers = false;
};

// Applies amount (above 0 a draw, below 0 a give-back) to one order as far
// as it goes, lowering the amount's magnitude by the part taken.
inline void ApplyToOrder(Order& o, Currency& amount) {
  if (amount == Currency() || o.original == Currency()) return;
  if (amount > Currency()) {
    const Currency taken = std::min(o.remaining, amount);
    o.remaining -= taken;
    amount -= taken;
  } else if (o.remaining < o.original) {
    const Currency given = std::min(o.original - o.remaining, -amount);
    o.remaining += given;
    amount += given;
  }
}

// One journal row's amount, dated date: to the order the service names, or
// over the billed customer's covering orders valid on the date (draws
// oldest first from those with something left, give-backs newest first);
// what no order takes is dropped. orders are those of the parent.
inline void ApplyJournalRow(std::vector<Order>& orders, const std::string& billing,
                            const std::string& named, Currency amount, Date date) {
  if (named != "NULL") {
    for (Order& o : orders)
      if (std::to_string(o.key) == named) ApplyToOrder(o, amount);
    return;
  }
  if (billing != std::to_string(kParent)) return;
  const bool credit = amount < Currency();
  std::vector<Order*> list;
  for (Order& o : orders) {
    if (o.expires && *o.expires < date) continue;
    if (o.po_date > date) continue;
    if (!credit && o.original != Currency() && o.remaining <= Currency()) continue;
    list.push_back(&o);
  }
  std::sort(list.begin(), list.end(), [&](const Order* a, const Order* b) {
    const auto ka = std::tie(a->po_date, a->number, a->key);
    const auto kb = std::tie(b->po_date, b->number, b->key);
    return credit ? kb < ka : ka < kb;
  });
  for (Order* o : list) {
    if (amount == Currency()) break;
    if (!o->covers) continue;
    if (o->original == Currency()) break;
    ApplyToOrder(*o, amount);
  }
}

inline std::vector<Order> ReadOrders(const ComponentDb& cdb) {
  std::vector<Order> out;
  for (const std::string& row :
       ReadRows(cdb, "SELECT * FROM tblPurchaseOrder WHERE CustomerKey = 70 ORDER BY "
                     "PurchaseOrderKey",
                {{"PurchaseOrderKey", lyxdtKey}, {"PurchaseOrderNumber", lyxdtString},
                 {"PODate", lyxdtDate}, {"ExpirationDate", lyxdtDate},
                 {"OriginalBalance", lyxdtCurrency}, {"RemainingBalance", lyxdtCurrency},
                 {"CoversAllServicesFlag", lyxdtBoolean}})) {
    const std::vector<std::string> f = Fields(row);
    Order o;
    o.key = std::stoi(f[0]);
    o.number = f[1];
    o.po_date = Date::Parse(f[2]).value_or(Date());
    if (f[3] != "NULL") o.expires = Date::Parse(f[3]);
    o.original = Money(f[4]);
    o.remaining = Money(f[5]);
    o.covers = f[6] != "False" && f[6] != "0" && f[6] != "NULL";
    out.push_back(o);
  }
  return out;
}

inline std::string Describe(const std::vector<Order>& orders) {
  std::string out;
  for (const Order& o : orders) out += std::to_string(o.key) + "=" + o.remaining.ToText() + " ";
  return out;
}

// ---- Further reads ----

inline std::vector<std::string> BalanceRow(const ComponentDb& cdb, int key) {
  const auto rows =
      ReadRows(cdb, "SELECT * FROM tblCustomerBalance WHERE CustomerKey = " + std::to_string(key),
               {{"PreviousBalance", lyxdtCurrency}, {"CurrentDebit", lyxdtCurrency},
                {"CurrentCredit", lyxdtCurrency}, {"CollectionDebit", lyxdtCurrency},
                {"CollectionCredit", lyxdtCurrency}, {"OpenBillAmount", lyxdtCurrency},
                {"OpenPaymentAmount", lyxdtCurrency}});
  return rows.size() == 1 ? Fields(rows[0]) : std::vector<std::string>{};
}

// A journal row with the purchase order and customer of its service.
struct JournalRow {
  int key = 0;
  std::string service, source, billing, post_date, start_date, sub_type, type, bill_status;
  Currency debit, credit;
  std::string order, service_customer;
};

inline std::vector<JournalRow> ReadJournal(const ComponentDb& cdb) {
  std::vector<JournalRow> out;
  for (const std::string& row : ReadRows(
           cdb,
           "SELECT j.JournalKey, j.ServiceKey, j.SourceCustomerKey, j.BillingCustomerKey, "
           "j.PostDate, j.StartDate, j.SubType, j.Type, j.BillStatus, j.DebitAmount, "
           "j.CreditAmount, s.PurchaseOrderKey, s.CustomerKey AS ServiceCustomer FROM "
           "tblJournal j LEFT JOIN tblService s ON s.ServiceKey = j.ServiceKey ORDER BY "
           "j.JournalKey",
           {{"JournalKey", lyxdtKey}, {"ServiceKey", lyxdtKeyRef},
            {"SourceCustomerKey", lyxdtKeyRef}, {"BillingCustomerKey", lyxdtKeyRef},
            {"PostDate", lyxdtDate}, {"StartDate", lyxdtDate}, {"SubType", lyxdtString},
            {"Type", lyxdtString}, {"BillStatus", lyxdtString}, {"DebitAmount", lyxdtCurrency},
            {"CreditAmount", lyxdtCurrency}, {"PurchaseOrderKey", lyxdtKeyRef},
            {"ServiceCustomer", lyxdtKeyRef}})) {
    const std::vector<std::string> f = Fields(row);
    if (f.size() != 13) continue;
    out.push_back({std::stoi(f[0]), f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], Money(f[9]),
                   Money(f[10]), f[11], f[12]});
  }
  return out;
}

// The balance row before, as it must be after the journal rows billed to
// the customer: charges and credits of every row not left out of the
// balance (BillStatus 3), previous-balance rows (Type X) apart; what the
// rows credit net pays the open bill amount first, the rest waits as an
// open payment. applied: what went to the open bills.
inline std::vector<std::string> Booked(const std::vector<std::string>& before,
                                       const std::vector<JournalRow>& journal,
                                       const std::string& billing, Currency& applied) {
  Currency charges, credits, previous, payment;
  for (const JournalRow& j : journal) {
    if (j.billing != billing || j.bill_status == "3") continue;
    if (j.type != "X") {
      charges += j.credit;
      credits += j.debit;
    } else {
      previous += j.debit - j.credit;
    }
    if (j.debit > j.credit) payment += j.debit - j.credit;
  }
  const Currency open = Money(before[5]);
  const Currency open_after = open > Currency() ? std::max(Currency(), open - payment) : open;
  applied = open - open_after;
  const Currency waiting = Money(before[6]) + payment - applied;
  return {(Money(before[0]) + previous).ToText(), (Money(before[1]) + charges).ToText(),
          (Money(before[2]) + credits).ToText(), before[3], before[4], open_after.ToText(),
          waiting.ToText()};
}

}  // namespace lyx::test::postings
