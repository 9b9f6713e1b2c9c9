// Reading a customer's services from tblService and tblServiceInfoResponse
// into the working list (with the four service query slots), the refresh of
// ordered services, and the hand-back of the ordered list. Reads only: it
// never writes a table and never touches the customer row.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "interface/records.h"
#include "interface/value.h"
#include "interface/vb_array.h"
#include "services/service_record.h"

namespace lyx {

// Main.LoadAllServices: every service of the customer in display order,
// the ordered ("R") ones read in full and refreshed.
bool LoadAllServices(Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer);
// Main.LoadService: one service in full by key; the caller's package level,
// closable and processing flags and total charges are handed back as given.
bool LoadService(Z1_SERVICE_TYPE& service, const Variant& service_key, Z1_CUSTOMER_TYPE& customer);

// Fills the working list with the customer's services (headers, or full
// rows with answers), runs the package derivation, then takes the snapshot
// and sets the loaded-customer key. True at once for the customer already
// loaded; a Null key empties the lists.
bool LoadCustomerServices(const Variant& customer_key, std::string_view extra_where, bool full);
// Reads the current row of the resultset into the record: the header
// columns, and the full columns when `full`.
bool ReadServiceRow(int16_t resultset, bool full, WorkingService& record);
// Reads working record `index` (1-based) in full with its answers unless it
// is already complete or has no key. On failure the record stays as it was.
bool EnsureServiceLoaded(int32_t index);
// The same for several working records (1-based, distinct keys) at once:
// their rows are read with one query and their answers with another. On
// failure every one of them stays as it was.
bool EnsureServicesLoaded(const std::vector<int32_t>& indexes);
// Reads ahead, with one query for the rows and one for the answers, the
// working records among `indexes` that EnsureServiceLoaded would read one
// by one; it then takes each from there. For a walk that reads each record
// before it changes it. A read-ahead that fails leaves nothing behind (no
// record, snapshot or message changes), and the records are read singly.
void ReadAhead(const std::vector<int32_t>& indexes);
// Forgets the records read ahead and not taken.
void DropReadAhead();
// Reads the stored answers of working record `index` into its info array.
bool LoadServiceInfoResponses(int32_t index);

// When the start date of an ordered service is replaced by today.
enum class PendingStart {
  kAlwaysToday,     // loads
  kTodayWhenBlank,  // saves: only an Empty, Null or blank start date
};
// Start date, period, end date, next charge date and day and next charge
// run date of an ordered ("R") service as of `today`.
void RefreshPendingService(WorkingService& record, Date today, PendingStart rule);

// End date (always Null), next charge date and next charge day of a service
// of `length` `unit`s starting on `start`. A Null length means one month.
// day_hint: Null for the day before the start day; above 0 for that day;
// otherwise the customer's period end day (or the day before the start
// day). When the interval cannot be computed the customer's next charge
// date is used instead.
void ComputeNextChargeDates(const Variant& length, std::string_view unit, const Variant& start,
                            const Variant& day_hint, Variant& end_date, Variant& next_charge_date,
                            Variant& next_charge_day);

// Runs the package derivation and hands the ordered list back as the
// caller's array (1..n, or 0..0 with one blank element), with the total
// charges of ordered services.
bool ReturnServices(Array<Z1_SERVICE_TYPE>& services, const Variant& customer_key);

// The frame of an operation on a customer's array: the customer and the
// services taken over with the package derivation and the snapshot; and,
// after the operation's save has been committed, the array and the five
// customer fields handed back. They are handed back as saved even when the
// array cannot be finished (a charge the rating component cannot price):
// the answer is then False and the first sentence of Message says that
// the changes were saved.
bool TakeServices(const Array<Z1_SERVICE_TYPE>& services, const Z1_CUSTOMER_TYPE& customer);
bool HandBackServices(Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer);

}  // namespace lyx
