#include "services/service_validation.h"

#include <initializer_list>
#include <optional>
#include <vector>

#include "charging/service_charges.h"
#include "customers/working_customer.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "reference/code_index.h"
#include "reference/promotions.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"
#include "services/service_answers.h"
#include "services/service_record.h"
#include "services/service_settings.h"

namespace lyx {
namespace {

constexpr const char* kChargeDatesUnusable =
    "Service charges cannot be calculated for the dates of the service.";

// The date a login check is made for: the start date, or 1 January 1900
// when the start is not a date.
Date CheckDay(const Variant& start_date) {
  const auto d = DateOf(start_date);
  return d ? *d : Date::FromYmd(1900, 1, 1);
}

// Whether a service with this end date still holds its login on `day`
// (no end date holds it for ever).
bool HoldsLoginOn(const Variant& end_date, Date day) {
  const auto end = DateOf(end_date);
  return !end || *end > day;
}

bool IsOneOf(std::string_view status, std::initializer_list<std::string_view> codes) {
  for (std::string_view c : codes)
    if (status == c) return true;
  return false;
}

// Rules 3 to 8; nullptr when they pass.
const char* RecordRule(const WorkingService& r) {
  if (r.strServiceID.empty()) return "ServiceID is missing.";
  if (r.strServiceType.empty()) return "Service type is missing.";
  if (FindServiceType(r.strServiceType) == 0) return "Service type not defined.";
  if (r.strServicePeriod.empty()) return "Service period is missing.";
  if (r.strPromotionID.empty()) return "Promotion is missing.";
  if (r.vntStartDate.IsNull()) return "Start date is missing.";
  return nullptr;
}

// Rule 9, for account services only.
const char* LoginRule(int32_t index, const WorkingService& r) {
  if (!r.blnAccountFlag) return nullptr;
  if (!LoginFreeInList(index, r.strLogin, r.vntStartDate)) return "Login in use.";
  // A failed check leaves its own message and does not stop the save.
  if (LoginFreeInDatabase(WorkingCustomer().CustomerKey, r.strLogin, r.vntStartDate) == kLoginInUse)
    return "Login unavailable.";
  return nullptr;
}

// Rule 10, for a pending switch only.
const char* SwitchRule(const WorkingService& r) {
  if (r.strSwitchOperation != "P" && r.strSwitchOperation != "E") return nullptr;
  if (r.strSwitchServiceType.empty()) return "Switch service type is missing.";
  const int32_t t = FindServiceType(r.strSwitchServiceType);
  if (t == 0) return "Switch service type is undefined.";
  if (ServiceTypeAt(t).account_flag != r.blnAccountFlag) return "Switch service type unavailable.";
  if (r.strSwitchServicePeriod.empty()) return "Switch service period missing.";
  if (FindServicePeriod(r.strSwitchServicePeriod) == 0) return "Switch service period undefined.";
  if (r.strSwitchPromotionID.empty()) return "Switch promotionID missing.";
  if (FindPromotion(r.strSwitchPromotionID) == 0) return "Switch promotionID undefined.";
  return nullptr;
}

// An answer beyond the questions of the type would be stored without a
// question code, where no load could find it again.
const char* AnswersRule(const WorkingService& r) {
  return AnswersBeyondQuestions(r) ? kAnswersBeyondQuestions : nullptr;
}

// Rule 11.
const char* DiscountRule(const WorkingService& r) {
  if (!r.vntDiscountRate.IsNull() && r.strDiscountAccountCode.empty())
    return "Discount account code is missing.";
  return nullptr;
}

// Every hand-back prices the ordered services; one whose dates the charge
// walk cannot price would fail there, after the save was committed. The
// walk's own reason comes first.
const char* ChargeDatesRule(const WorkingService& r) {
  if (r.strStatus != "R" || ChargeDatesUsable(r)) return nullptr;
  return kChargeDatesUnusable;
}

struct LoginRow {
  Variant service_key, customer_key, status, start_date, end_date;
};

bool ReadLoginRow(int16_t rs, LoginRow& row) {
  db::BeginFieldBatch(rs);
  db::GetFieldB("ServiceKey", lyxdtKey, row.service_key);
  db::GetFieldB("CustomerKey", lyxdtKeyRef, row.customer_key);
  db::GetFieldB("Status", lyxdtString, row.status);
  db::GetFieldB("StartDate", lyxdtDate, row.start_date);
  db::GetFieldB("EndDate", lyxdtDate, row.end_date);
  return db::FieldBatchStatus() >= 0;
}

// Whether a stored row keeps the login from the customer on `day`. Rows of
// the working list are judged there, with their edited values.
bool RowBlocks(const LoginRow& row, const Variant& customer_key, Date day) {
  if (FindServiceIndex(row.service_key) > 0) return false;
  if (CompareValues(row.customer_key, customer_key) != 0) return true;
  if (!IsOneOf(row.status.ToText().value_or(""), {"C", "I", "U"})) return true;
  return HoldsLoginOn(row.end_date, day);
}

int16_t ScanLoginRows(int16_t rs, const Variant& customer_key, Date day) {
  while (!db::IsEOF(rs)) {
    LoginRow row;
    if (!ReadLoginRow(rs, row)) {
      AddDbMessage("Unable to get service info");
      return kLoginCheckFailed;
    }
    if (RowBlocks(row, customer_key, day)) return kLoginInUse;
    if (db::MoveNext(rs) < 0) {
      AddDbMessage("Unable to move to next service");
      return kLoginCheckFailed;
    }
  }
  return kLoginFree;
}

db::QueryRecord* LoginQuery() {
  return db::StandingQuery(
      ServiceRules().login_query,
      "SELECT ServiceKey, CustomerKey, Status, StartDate, EndDate FROM tblService WHERE "
      "(Login[??:O:_lcase] = [Account Login]) AND (EndDate IS NULL OR EndDate >= [Start Date])",
      db::QueryParams({"Account Login", db::TypeOf(lyxdtStringLcase), Null, "Start Date",
                       db::TypeOf(lyxdtDate), Null}));
}

}  // namespace

bool ValidateService(int32_t index, std::string_view prefix) {
  const WorkingService& r = WorkingAt(index);
  if (!r.blnLoaded || IsOneOf(r.strStatus, {"I", "C", "S", "U"})) return true;
  const char* failure = RecordRule(r);
  if (!failure) failure = LoginRule(index, r);
  if (!failure) failure = SwitchRule(r);
  if (!failure) failure = DiscountRule(r);
  if (!failure) failure = AnswersRule(r);
  if (!failure) failure = ChargeDatesRule(r);
  if (!failure) return true;
  AddMessage(std::string(prefix) + failure);
  return false;
}

bool ValidateChargeDates() {
  for (const WorkingService& r : Services().working) {
    if (ChargeDatesRule(r) == nullptr) continue;
    AddMessage(kChargeDatesUnusable);
    return false;
  }
  return true;
}

bool LoginFreeInList(int32_t index, std::string_view login, const Variant& start_date) {
  const Date day = CheckDay(start_date);
  const std::string wanted = FoldCase(login);
  const std::vector<WorkingService>& list = Services().working;
  for (size_t j = 0; j < list.size(); ++j) {
    const WorkingService& other = list[j];
    if (static_cast<int32_t>(j + 1) == index || !other.blnAccountFlag ||
        FoldCase(other.strLogin) != wanted)
      continue;
    if (!IsOneOf(other.strStatus, {"C", "I", "U", "S"})) return false;
    if (HoldsLoginOn(other.vntEndDate, day)) return false;
  }
  return true;
}

int16_t LoginFreeInDatabase(const Variant& customer_key, std::string_view login,
                            const Variant& start_date) {
  const Date day = CheckDay(start_date);
  db::QueryRecord* q = LoginQuery();
  if (!q) {
    AddDbMessage("Unable to build query to check customer login");
    return kLoginCheckFailed;
  }
  const int16_t delay = ServiceSettingsNow().login_reuse_delay;
  if (db::SetParameter(*q, "Account Login", std::string(login)) < 0 ||
      db::SetParameter(*q, "Start Date", day.AddDays(-delay)) < 0) {
    AddDbMessage("Unable to setup query to check customer login");
    return kLoginCheckFailed;
  }
  const int16_t rs = db::Query(lyxrtStatic, *q);
  if (rs < 0) {
    AddDbMessage("Unable to query to check customer login");
    return kLoginCheckFailed;
  }
  const int16_t result = ScanLoginRows(rs, customer_key, day);
  db::CloseResultset(rs);
  return result;
}

}  // namespace lyx
