// Posting the first charges of a customer's ordered ("R") services: one
// transaction under the customer lock that charges them, writes the journal
// with the balance, purchase orders and open bills, stores the services,
// their work orders and the customer's counters and run dates.
#pragma once

#include <vector>

#include "charging/journal_record.h"
#include "interface/records.h"
#include "interface/value.h"
#include "interface/vb_array.h"
#include "services/service_checks.h"

namespace lyx {

// Main.PostNewServiceCharges. On False services and customer stay as the
// caller passed them and nothing of the call is stored.
// With posted, it also receives a copy of the journal records the posting
// wrote (each with its JournalKey), taken before the hand-back prices the
// services still ordered (which reuses the journal list); it is left empty
// when nothing was stored.
// check is what is compared, under the customer lock, between the stored
// rows of the ordered services and the caller's array. Main's callers may
// have edited the array they post, so only the status is; a caller that
// posts an array exactly as it loaded it asks for kEveryField, so that a
// save another user made since the load is refused rather than written over.
bool PostNewServiceCharges(Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer,
                           std::vector<JournalRecord>* posted = nullptr,
                           StoredCheck check = StoredCheck::kStatus);

// Reads UpdateSchedule, works out the collection and bill run dates and
// runs the posting transaction.
bool PostServiceCharges(StoredCheck check = StoredCheck::kStatus);

// The run dates are Null when the customer's are to stay as they are.
bool PostingTransaction(const Variant& collection_date, const Variant& bill_date,
                        StoredCheck check = StoredCheck::kStatus);

// Tax currency, journal set-up and append tables, empty journal list.
bool PrepareJournalPosting();

// Loads the billing customer's balance, writes the journal into it and
// saves it; on failure the balance row is abandoned.
bool WriteJournalAndBalance();

}  // namespace lyx
