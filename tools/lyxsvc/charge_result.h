// What a charge run of lyxsvc found, as plain data: the shard of customers
// it covers, each customer's outcome with the journal records its posting
// wrote (or, in a dry run, would write), and the counts and totals per
// currency drawn from them. No I/O here: the report and the log units
// write these out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "charging/journal_record.h"
#include "interface/value.h"

namespace lyx::cli {

// Shard K of N: the customers whose key mod N is K - 1, so that N
// processes share one run.
struct Shard {
  int index = 1;  // K, 1..count
  int count = 1;  // N
  bool Contains(int32_t customer_key) const;
  std::string ToText() const;  // "K/N"
};

// Reads "K/N" with 1 <= K <= N; false with a one-line reason otherwise.
bool ParseShard(const std::string& text, Shard& shard, std::string& error);

enum class ChargeOutcome {
  kCharged,          // the posting answered True and wrote journal rows
  kNothingToCharge,  // it answered True and wrote no journal row
  kRefused,          // it answered False: nothing of it is stored
  kStillLocked,      // it answered True but the unlock failed: the mark stays
};
inline constexpr ChargeOutcome kOutcomes[] = {ChargeOutcome::kCharged,
                                              ChargeOutcome::kNothingToCharge,
                                              ChargeOutcome::kRefused,
                                              ChargeOutcome::kStillLocked};

// "charged", "nothing to charge", "refused", "charged, still locked".
const char* OutcomeText(ChargeOutcome outcome);

// One journal record of a posting, with the ID of the service it charges.
struct PostedRecord {
  JournalRecord record;    // stored_key holds the JournalKey (Null in a dry run)
  std::string service_id;  // "" when the service is not in the handed-back array
};

struct CustomerCharge {
  int32_t customer_key = 0;
  std::string customer_id;
  std::string currency_code;  // the customer's, trimmed and in upper case
  ChargeOutcome outcome = ChargeOutcome::kRefused;
  std::string message;        // the component's message on one line ("" for none)
  std::vector<PostedRecord> journal;
  // CreditAmount - DebitAmount over the journal records.
  Currency Total() const;
};

struct ChargeRunResult {
  bool dry_run = false;
  Shard shard;
  int threads = 0;    // components that charged (after any cap)
  int customers = 0;  // customers of the shard with ordered services
  std::vector<CustomerCharge> charges;  // by customer key
  double seconds = 0;
};

int CountOutcome(const ChargeRunResult& result, ChargeOutcome outcome);

// A currency's share of the journal of the customers whose postings were
// stored (or would be): charged and charged but still locked.
struct CurrencyTotal {
  Currency amount;
  int journal_rows = 0;
};
// By currency code, in code order; "" is a customer without a currency.
std::map<std::string, CurrencyTotal> TotalsByCurrency(const ChargeRunResult& result);

// "1 journal row", "3 journal rows".
std::string JournalRowsText(size_t rows);

// A message on one line: its lines trimmed and joined by " / ".
std::string OneLine(const std::string& message);

}  // namespace lyx::cli
