// Service charges: walks a service's billing periods up to the through date
// of the customer's processing schedule, has the rating component price each
// period, and turns the rated results into journal records with discount
// and tax lines. Fills the journal list only; the posting unit writes it.
#pragma once

#include <string>

#include "interface/records.h"
#include "interface/value.h"
#include "interface/vb_array.h"
#include "services/service_record.h"

namespace lyx {

// The charge-posting settings, read at start-up.
struct ChargeSettings {
  bool postpone_taxes = false;        // CustomerService PostponeTaxesUntilBillGeneration
  bool current_date_posting = false;  // UseCurrentDateAsJournalPostingDate
  bool account_discount_descriptions = false;  // UseAccountDiscountDescriptions
  std::string account_discount_prefix, account_discount_suffix;
  std::string discount_prefix, discount_suffix;
};

struct ChargeState {
  ChargeSettings settings;
  Array<std::string> rated_records{1, 0};  // what the rating component answers
};

// Start-up step: the charge-posting settings, then the tax tables (already
// loaded, so nothing is read again).
bool LoadChargeSettings();

// Main.GetServiceCharge: prices the service for its coming period without
// storing anything; service and customer are not changed.
bool GetServiceCharge(const Z1_SERVICE_TYPE& service, const Z1_CUSTOMER_TYPE& customer,
                      Currency& charge);

// Prices the record without posting: the sum of the journal records made.
bool GetServiceTotalCharges(const WorkingService& record, Currency& total);

// Whether the charge walk can price the record's dates, without rating
// anything: the dates it starts from, the customer's schedule, and every
// period it would rate running forward (an end date before the charge
// start does not), inside the calendar and on a day the customer's tax
// code has a tax for. False after reporting why; on True Message is as it
// was.
bool ChargeDatesUsable(const WorkingService& record);

// The whole charge of one record into the journal list. With post the
// charged record (charged-through dates, status) replaces the caller's.
bool ChargeService(bool post, WorkingService& record);

}  // namespace lyx
