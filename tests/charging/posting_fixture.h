// Fixture of the posting tests: the sample catalogue with customers of
// their own (a schedule that runs three days after the charge date, a
// balance, bills and purchase orders with plain numbers), ordered services
// made through the public calls, and whole tables or single rows read back
// on a connection of their own.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "customers/db_customer.h"
#include "customers/working_customer.h"
#include "database/db_connection.h"
#include "database/db_cursor.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/main.h"
#include "interface/records.h"
#include "tests/customers/receivable_rows.h"

namespace lyx::post {

using test::ComponentDb;
using Services = Array<Z1_SERVICE_TYPE>;

// Customer 11 (C2011): USD, schedule MONTHLY-RUN3, no period end day,
// loyalty discount 5% on 4900, state sales tax. One service already active.
// Bills 11 and 12 are open (50 and 30, 80 in the balance); orders 11 and
// 12 cover all services (6 and 500 left), 13 is the line's own, 14 is
// dated after the charges of November.
inline std::vector<std::string> Customer11Rows() {
  return {
      "INSERT INTO tblProcessingSchedule (ProcessingScheduleKey, ProcessingScheduleID, "
      "Description, Status, \"interval\", IntervalUnit, PeriodEndDays, OrderOperation, "
      "OrderRoundUp, PrebillIntervalCount, ChargeOffset, ChargeIntervalCount, CollectionOffset, "
      "CollectionSync, BillOffset, BillSync, BillDueDateOffset) VALUES (3, 'MONTHLY-RUN3', "
      "'Monthly, run three days after', 'A', 1, 'M', '1,14,28', 3, 0, 0, 3, 1, 0, 0, 0, 0, 14)",
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
      "ResellerKey, LanguageCode, CurrencyCode, Status, ParentCustomerKey, TotalServiceCount, "
      "ActiveServiceCount, ProcessingScheduleID, StartDate, PeriodEndDay, DiscountRate, "
      "DiscountAccountCode, TaxCode, LockCount, ModifyCount) VALUES (11, 'C2011', "
      "'Harbor Yoga Studio', 'B', 1, 1, 'EN', 'USD', 'P', NULL, 1, 1, 'MONTHLY-RUN3', "
      "'2025-03-01', NULL, 5, '4900', 'STATE', 0, 0)",
      "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
      "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
      "VALUES (11, '12.5', '100', '20', '7', '3', '80', '0')",
      "INSERT INTO tblBill (BillKey, CustomerKey, BillDate, DueDate, BillAmount, ARAmount, "
      "PaidDate) VALUES (11, 11, '2026-10-01', '2026-10-15', '50', '50', NULL), "
      "(12, 11, '2026-11-01', '2026-11-15', '45', '30', NULL), "
      "(13, 11, '2026-09-01', '2026-09-15', '40', '0', '2026-09-10')",
      "INSERT INTO tblPurchaseOrder (PurchaseOrderKey, PurchaseOrderNumber, CustomerKey, PODate, "
      "ExpirationDate, OriginalBalance, RemainingBalance, CoversAllServicesFlag, "
      "ShowOnSeparateBillFlag, LateProcessingCode, CreateUserID, CreateDateTime) VALUES "
      "(11, 'PO-A', 11, '2026-01-01', NULL, '100', '6', 1, 0, 'N', 'setup', "
      "'2026-01-01 09:00:00'), "
      "(12, 'PO-B', 11, '2026-02-01', '2030-12-31', '500', '500', 1, 0, 'N', 'setup', "
      "'2026-02-01 09:00:00'), "
      "(13, 'PO-LINE', 11, '2026-01-01', NULL, '200', '200', 0, 0, 'N', 'setup', "
      "'2026-01-01 09:00:00'), "
      "(14, 'PO-LATE', 11, '2026-12-01', NULL, '50', '50', 1, 0, 'N', 'setup', "
      "'2026-12-01 09:00:00')",
  };
}

inline ComponentDb PostingDb(const std::vector<std::string>& extra = {}) {
  test::ComponentDbOptions o;
  o.sample_data = true;
  o.sql = Customer11Rows();
  o.sql.insert(o.sql.end(), extra.begin(), extra.end());
  return test::CreateComponentDb(o);
}

inline void Sql(const ComponentDb& cdb, const std::string& sql) {
  ASSERT_EQ(test::ExecuteSql(cdb.db, sql), "") << sql;
}

// The sample settings with lines replaced, e.g. {"UpdateSchedule=2",
// "UpdateSchedule=0"} (UpdateSchedule is read at every posting, the rest
// at start-up).
inline void SampleIniWith(const ComponentDb& cdb,
                          const std::vector<std::pair<std::string, std::string>>& lines) {
  std::ifstream in(test::SchemaDir() + "/sample/LyxService63S.ini");
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& [from, to] : lines) {
    const size_t at = ini.find(from + "\n");
    ASSERT_NE(at, std::string::npos) << from;
    ini.replace(at, from.size(), to);
  }
  std::ofstream(cdb.ini_path) << ini;
}

using test::Started;

using test::EachRow;

// The customer row as the client holds it.
inline Z1_CUSTOMER_TYPE StoredCustomer(const ComponentDb& cdb, int key) {
  Z1_CUSTOMER_TYPE c;
  EachRow(cdb, "SELECT * FROM tblCustomer WHERE CustomerKey = " + std::to_string(key),
          [&](int16_t rs) {
            ASSERT_EQ(ReadCustomer(rs), 0);
            c = WorkingCustomer();
          });
  return c;
}

// Every row of every table a posting may write, each column as text.
inline std::vector<std::string> WrittenTables(const ComponentDb& cdb) {
  std::vector<std::string> out;
  for (const char* t : {"tblJournal", "tblJournalItem", "tblCustomerBalance", "tblService",
                        "tblServiceInfoResponse", "tblCustomer", "tblEvent", "tblPurchaseOrder",
                        "tblBill", "tblAR"}) {
    out.push_back(std::string("== ") + t);
    EachRow(cdb, std::string("SELECT * FROM ") + t + " ORDER BY 1", [&](int16_t rs) {
      std::string line;
      for (const auto& c : db::GetResultset(rs)->columns) {
        Variant v;
        db::GetField(rs, c.label, lyxdtString, v);
        line += test::CellText(v) + "|";
      }
      out.push_back(line);
    });
  }
  return out;
}

inline Services Blank() {
  Services s;
  s.ReDim(0, 0);
  return s;
}

inline std::string Text(const Variant& v) { return test::CellText(v); }

// The fields of a service record a posting may change, as one text.
inline std::string Describe(const Z1_SERVICE_TYPE& s) {
  return Text(s.vntServiceKey) + "|" + s.strServiceID + "|" + s.strServiceType + "|" +
         s.strServicePeriod + "|" + s.strStatus + "|" + Text(s.vntStartDate) + "|" +
         Text(s.vntEndDate) + "|" + Text(s.vntPrepaidChargedThroughDate) + "|" +
         Text(s.vntPostpaidChargedThroughDate) + "|" + Text(s.vntUsageChargedThroughDate) + "|" +
         Text(s.vntNextChargeDate) + "|" + Text(s.vntNextChargeDay) + "|" +
         Text(s.vntNextChargeRunDate) + "|" + Text(s.vntDiscountRate) + "|" +
         s.strDiscountAccountCode + "|" + Text(s.vntPurchaseOrderKey) + "|" +
         Text(s.vntModifyCount) + "|" + s.curTotalCharges.ToText() + "|" + s.strPackageLevel;
}

inline std::vector<std::string> Describe(const Services& services) {
  std::vector<std::string> out;
  for (long i = services.LBound(); i <= services.UBound(); ++i) out.push_back(Describe(services(i)));
  return out;
}

inline std::string Describe(const Z1_CUSTOMER_TYPE& c) {
  std::string out = c.CustomerID + "|" + c.Status + "|" + c.CurrencyCode + "|" + c.TaxCode;
  for (const Variant* v :
       {&c.CustomerKey, &c.ParentCustomerKey, &c.TotalServiceCount, &c.ActiveServiceCount,
        &c.StartDate, &c.NextCollectionRunDate, &c.LastCollectionRunDate, &c.NextBillRunDate,
        &c.LastBillRunDate, &c.DiscountRate, &c.LockCount, &c.ModifyCount})
    out += "|" + Text(*v);
  return out + "|" + c.LockUserID;
}

// A new ordered service of the type starting on the day, numbered from the
// customer's counter; f sets what the test needs besides.
inline Z1_SERVICE_TYPE Ordered(Main& m, Z1_CUSTOMER_TYPE& c, const char* type, const char* start,
                               const std::function<void(Z1_SERVICE_TYPE&)>& f = {}) {
  Z1_SERVICE_TYPE s;
  s.strServiceType = type;
  EXPECT_TRUE(m.NewService(s, c)) << m.Message();
  s.strServicePeriod = "1M";
  s.strPromotionID = "STANDARD";
  s.strStatus = "R";
  s.vntStartDate = test::Day(start);
  s.strName = std::string("Service ") + type;
  if (f) f(s);
  return s;
}

// The services saved through UpdateServices, as the client then holds them.
inline Services Saved(Main& m, Z1_CUSTOMER_TYPE& c, const std::vector<Z1_SERVICE_TYPE>& list) {
  Services old = Blank();
  Services fresh(1, static_cast<long>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) fresh(static_cast<long>(i + 1)) = list[i];
  EXPECT_TRUE(m.UpdateServices(old, fresh, c)) << m.Message();
  return fresh;
}

}  // namespace lyx::post
