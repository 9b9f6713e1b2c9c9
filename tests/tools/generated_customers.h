// Generated customers for the charge-run tests: n customers G00001, G00002,
// ... of the sample catalogue, each with a zero balance row and one or two
// ordered services (status "R") for one month from the start date given
// (loading an ordered service moves its start to the day of the load, so
// tests pass today):
// a mailbox (EMAIL/1M) for every customer, a static address (STATICIP/1M)
// for every second one; every fifth mailbox and every fourth address carry
// a 20% service discount on account 4900; every third customer pays the
// state sales tax (TaxCode STATE). Rows are plain INSERT statements (the
// table names written with "tbl") that give no keys: services and balance
// rows find their customer by CustomerID.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "interface/value.h"

namespace lyx::test {

struct GeneratedService {
  std::string service_id;
  std::string type;     // EMAIL or STATICIP
  double discount = 0;  // service discount rate in percent (account 4900)
};

struct GeneratedCustomer {
  std::string customer_id;
  bool state_tax = false;
  std::vector<GeneratedService> services;
};

struct GeneratedCustomers {
  std::vector<GeneratedCustomer> customers;
  std::vector<std::string> statements;  // in order, for one transaction
  size_t ServiceCount() const {
    size_t n = 0;
    for (const auto& c : customers) n += c.services.size();
    return n;
  }
};

inline std::string GeneratedCustomerId(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "G%05d", i);
  return id;
}

inline GeneratedCustomers GenerateCustomers(int count, Date start = Date::Today()) {
  GeneratedCustomers out;
  const std::string from = "'" + start.ToIsoDate() + "'";
  const std::string next =
      "'" + Date::FromYmd(start.year(), start.month() + 1, start.day() - 1).ToIsoDate() + "'";
  const std::string next_day = std::to_string(start.day() == 1 ? 31 : start.day() - 1);
  for (int i = 1; i <= count; ++i) {
    GeneratedCustomer c;
    c.customer_id = GeneratedCustomerId(i);
    c.state_tax = i % 3 == 0;
    c.services.push_back({c.customer_id + "-001", "EMAIL", i % 5 == 0 ? 20.0 : 0.0});
    if (i % 2 == 0)
      c.services.push_back({c.customer_id + "-002", "STATICIP", i % 4 == 0 ? 20.0 : 0.0});
    const std::string id = "'" + c.customer_id + "'";
    out.statements.push_back(
        "INSERT INTO tblCustomer (CustomerID, Name, CustomerType, CompanyKey, ResellerKey, "
        "LanguageCode, CurrencyCode, Status, TotalServiceCount, ActiveServiceCount, "
        "ProcessingScheduleID, StartDate, PeriodEndDay, TaxCode, LockCount, ModifyCount) VALUES "
        "(" + id + ", 'Generated customer " + std::to_string(i) + "', 'R', 1, 1, 'EN', 'USD', "
        "'P', " + std::to_string(c.services.size()) + ", 0, 'MONTHLY', '2026-01-01', NULL, " +
        (c.state_tax ? "'STATE'" : "NULL") + ", 0, 0)");
    out.statements.push_back(
        "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
        "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
        "SELECT CustomerKey, '0', '0', '0', '0', '0', '0', '0' FROM tblCustomer WHERE "
        "CustomerID = " + id);
    for (const GeneratedService& s : c.services) {
      const bool mailbox = s.type == "EMAIL";
      const std::string login = mailbox ? "'g" + std::to_string(i) + "'" : "NULL";
      const std::string password = mailbox ? "'pw-" + c.customer_id + "'" : "NULL";
      const std::string discount =
          s.discount > 0 ? std::to_string(static_cast<int>(s.discount)) + ", '4900'"
                         : "NULL, NULL";
      out.statements.push_back(
          "INSERT INTO tblService (CustomerKey, ServiceID, ServiceType, ServicePeriod, "
          "PromotionID, AccountFlag, Status, StartDate, NextChargeDate, NextChargeDay, "
          "FreeOpenFlag, FreeCloseFlag, SwitchOperation, SwitchChargeFlag, DiscountRate, "
          "DiscountAccountCode, Login, Password, Name, CreateUserID, CreateDateTime, ModifyCount) "
          "SELECT CustomerKey, '" + s.service_id + "', '" + s.type + "', '1M', 'STANDARD', " +
          (mailbox ? "1" : "0") + ", 'R', " + from + ", " + next + ", " + next_day + ", 0, 0, 'D', 0, " +
          discount + ", " + login + ", " + password + ", '" + s.type + " of " + c.customer_id +
          "', 'setup', '2026-10-30 09:00:00', 0 FROM tblCustomer WHERE CustomerID = " + id);
    }
    out.customers.push_back(std::move(c));
  }
  out.statements.push_back(
      "UPDATE tblService SET OriginalServiceKey = ServiceKey WHERE OriginalServiceKey IS NULL");
  return out;
}

}  // namespace lyx::test
