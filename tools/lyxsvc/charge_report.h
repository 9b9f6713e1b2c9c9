// The output of lyxsvc post-charges: the summary for people, the lines a
// dry run would post, and the JSON Lines form (one object per customer in
// key order, then one with the summary). Writes only to the stream it is
// given; reads nothing but the run's result.
//
// JSON members of a customer line: CustomerKey, CustomerID, CurrencyCode,
// Outcome ("charged", "nothing to charge", "refused", "charged, still
// locked"), Message, DryRun, Total, and Journal: one object per journal
// record with JournalKey (null in a dry run), ServiceKey, ServiceID,
// PostDate, StartDate, EndDate, Description, DebitAmount, CreditAmount and
// Items (AccountCode, Description, DebitAmount, CreditAmount, TaxStatus, as
// written to the item rows). Amounts are texts with four decimals
// ("12.3400"), dates "yyyy-mm-dd". The last line is {"Summary": {DryRun,
// Shard, Threads, Customers, Charged, NothingToCharge, Refused,
// ChargedStillLocked, Totals: [{CurrencyCode, Total, JournalRows}] in code
// order, Seconds}}.
#pragma once

#include <ostream>

#include "tools/lyxsvc/charge_result.h"
#include "tools/lyxsvc/json_records.h"

namespace lyx::cli {

// Counts per outcome (those with nothing to charge and those still locked
// only when there are any), the customers charged but still locked and
// those refused with their messages, the journal total per currency and
// the elapsed time.
void PrintChargeSummary(std::ostream& out, const ChargeRunResult& result);

// Per customer and service, the journal records and their item lines that
// the dry run found (what a run would post).
void PrintDryRunLines(std::ostream& out, const ChargeRunResult& result);

Json CustomerChargeToJson(const CustomerCharge& charge, bool dry_run);
Json ChargeSummaryToJson(const ChargeRunResult& result);
// Every customer line, then the summary line.
void WriteChargeJsonLines(std::ostream& out, const ChargeRunResult& result);

}  // namespace lyx::cli
