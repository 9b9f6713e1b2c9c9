#include "customers/db_customer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

#include "config/settings.h"
#include "customers/working_customer.h"
#include "database/db_error.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "interface/thread_state.h"
#include "services/service_record.h"

namespace lyx {
namespace {

constexpr int16_t kDatabaseFailure = -2;
constexpr int16_t kLockedByOther = -3;
constexpr int16_t kDuplicateKey = -4;
constexpr int16_t kNoSuchCustomer = -5;

constexpr const char* kLockedMessage = "Customer is already locked by another user.";
constexpr const char* kBusyMessage =
    "The database is busy and could not be locked within the time limit.";

CustomerLockState& Unit() { return State().customer_db.lock; }

// One column of the customer row and the field of the record it fills:
// text fields are plain strings, the others variants.
struct Column {
  const char* name;
  DataType type;
  std::string Z1_CUSTOMER_TYPE::*text;
  Variant Z1_CUSTOMER_TYPE::*value;
};

using C = Z1_CUSTOMER_TYPE;

// In the order of the record. The first (the key) is read, never written.
const Column kColumns[] = {
    {"CustomerKey", lyxdtKey, nullptr, &C::CustomerKey},
    {"CustomerID", lyxdtString, &C::CustomerID, nullptr},
    {"CustomerType", lyxdtString, &C::CustomerType, nullptr},
    {"CompanyKey", lyxdtKeyRef, nullptr, &C::CompanyKey},
    {"ResellerKey", lyxdtKeyRef, nullptr, &C::ResellerKey},
    {"LanguageCode", lyxdtString, &C::LanguageCode, nullptr},
    {"CurrencyCode", lyxdtString, &C::CurrencyCode, nullptr},
    {"Status", lyxdtString, &C::Status, nullptr},
    {"ParentCustomerKey", lyxdtKeyRef, nullptr, &C::ParentCustomerKey},
    {"TotalServiceCount", lyxdtLong, nullptr, &C::TotalServiceCount},
    {"ActiveServiceCount", lyxdtLong, nullptr, &C::ActiveServiceCount},
    {"ProcessingScheduleID", lyxdtString, &C::ProcessingScheduleID, nullptr},
    {"StartDate", lyxdtDate, nullptr, &C::StartDate},
    {"LastChargeDate", lyxdtDate, nullptr, &C::LastChargeDate},
    {"NextChargeDate", lyxdtDate, nullptr, &C::NextChargeDate},
    {"NextChargeRunDate", lyxdtDate, nullptr, &C::NextChargeRunDate},
    {"NextCollectionRunDate", lyxdtDate, nullptr, &C::NextCollectionRunDate},
    {"LastCollectionRunDate", lyxdtDate, nullptr, &C::LastCollectionRunDate},
    {"NextBillRunDate", lyxdtDate, nullptr, &C::NextBillRunDate},
    {"LastBillRunDate", lyxdtDate, nullptr, &C::LastBillRunDate},
    {"PeriodEndDay", lyxdtInteger, nullptr, &C::PeriodEndDay},
    {"DiscountRate", lyxdtDouble, nullptr, &C::DiscountRate},
    {"DiscountAccountCode", lyxdtString, &C::DiscountAccountCode, nullptr},
    {"TaxCode", lyxdtString, &C::TaxCode, nullptr},
    {"LockUserID", lyxdtString, &C::LockUserID, nullptr},
    {"LockDateTime", lyxdtDateTime, nullptr, &C::LockDateTime},
    {"LockCount", lyxdtLong, nullptr, &C::LockCount},
    {"ModifyCount", lyxdtLong, nullptr, &C::ModifyCount},
};

void GetColumnB(const Column& col, Z1_CUSTOMER_TYPE& record) {
  if (col.value) {
    db::GetFieldB(col.name, col.type, record.*col.value);
    return;
  }
  Variant v;  // stays Empty when the batch has failed
  db::GetFieldB(col.name, col.type, v);
  if (v.IsString()) record.*col.text = v.AsString();
}

void SetColumnB(const Column& col, const Z1_CUSTOMER_TYPE& record) {
  db::SetFieldB(col.name, col.type, col.value ? record.*col.value : Variant(record.*col.text));
}

// The stored count (Null or negative as 0) plus the services the running
// operation has added to or removed from its lists.
Variant AdjustedServiceCount(const Variant& stored) {
  int64_t n = stored.ToLong().value_or(0);
  if (n < 0) n = 0;
  n += static_cast<int64_t>(Services().working.size()) -
       static_cast<int64_t>(Services().snapshot.size());
  return Variant(static_cast<int32_t>(n));
}

// LockCount + 1 with Null counting as 0; after the largest Long it starts
// again at 1, so that a lock never fails on its counter.
Variant NextLockCount(const Variant& count) {
  const int32_t n = count.ToLong().value_or(0);
  return Variant(n == std::numeric_limits<int32_t>::max() ? int32_t{1} : n + 1);
}

// A mark of another user that this lock may not take over.
bool MarkedByAnotherUser() {
  int16_t override_lock = 0;
  ReadINIInteger("ServiceObject", "OverrideCustomerLock", override_lock, 0);
  const std::string& holder = WorkingCustomer().LockUserID;
  return override_lock == 0 && !holder.empty() && holder != State().active_user;
}

// A row still held from a lock whose save never ran (the operation failed
// and rolled back): its edit is abandoned and its resultset closed, so that
// no resultset slot stays taken.
void ReleaseLockedRow() {
  int16_t& r = Unit().locked_resultset;
  if (r > 0) db::CloseResultset(r);
  r = 0;
}

// The row could not be obtained for editing (refusal: the code of the
// failed step): the current data is read without a lock, so that the
// caller sees it even when the lock fails. Another connection holding the
// row refuses as another user's lock; a database that stayed busy for the
// whole time limit of the query (SQLite's one write lock, whichever
// customer its holder works on) is a database failure that says so.
int16_t ReadUnlocked(int16_t attempt, int16_t refusal) {
  db::CloseResultset(attempt);
  const int16_t r = db::Query(lyxrtStatic, Unit().customer_query);
  if (r < 0) {
    AddDbMessage("Unable to query for customer record");
    return kDatabaseFailure;
  }
  if (db::IsEOF(r) && db::IsBOF(r)) {
    db::CloseResultset(r);
    return kNoSuchCustomer;
  }
  const int16_t rc = ReadCustomer(r);
  db::CloseResultset(r);
  if (rc != 0) return rc;
  if (refusal == db::code::kDatabaseLocked) {
    AddDbMessage(kBusyMessage);
    return kDatabaseFailure;
  }
  AddMessage(kLockedMessage);
  return kLockedByOther;
}

// Writes the active user's mark into the row being edited and saves it.
int16_t MarkLock(int16_t r) {
  Z1_CUSTOMER_TYPE& w = WorkingCustomer();
  w.LockUserID = State().active_user;
  w.LockDateTime = Date::Now();
  w.LockCount = NextLockCount(w.LockCount);
  db::BeginFieldBatch(r);
  db::SetFieldB("LockUserID", lyxdtString, Variant(w.LockUserID));
  db::SetFieldB("LockDateTime", lyxdtDateTime, w.LockDateTime);
  db::SetFieldB("LockCount", lyxdtLong, w.LockCount);
  if (db::FieldBatchStatus() != 0) {
    AddDbMessage("Unable to update customer info");
  } else if (db::Update(r) != 0) {
    AddDbMessage("Unable to save customer record");
  } else {
    Unit().mark_written = true;
    return 0;
  }
  db::CancelUpdate(r);
  db::CloseResultset(r);
  return kDatabaseFailure;
}

// Opens the row again and keeps it in edit mode until SaveCustomer.
int16_t HoldRow(int16_t marked, int16_t time_limit) {
  db::CloseResultset(marked);
  CustomerLockState& u = Unit();
  const int16_t r = db::Query(lyxrtExclusiveKeyset, u.customer_query, time_limit);
  if (r < 0) {
    AddDbMessage("Unable to query for customer record");
    return kDatabaseFailure;
  }
  if (db::Edit(r, -1) != 0) {
    AddDbMessage("Unable to edit customer record");
    db::CloseResultset(r);
    return kDatabaseFailure;
  }
  u.locked_resultset = r;
  return 0;
}

// How long the unlock after the commit keeps trying while the database or
// the row is busy: a mark left behind refuses every other user until it is
// cleared, so it is worth a wait. Between tries a pause that doubles.
constexpr std::chrono::milliseconds kUnlockWait{10000};
constexpr std::chrono::milliseconds kFirstUnlockPause{10};
constexpr std::chrono::milliseconds kLongestUnlockPause{250};

// A failure that may pass when the statement runs again: the database or
// the row held by another connection, or the time limit reached while
// waiting for it. Others (a lost connection, a full disk, a missing table)
// would fail again at once.
bool MayPassLater(int16_t rc) {
  return rc == db::code::kRecordLocked || rc == db::code::kTableLocked ||
         rc == db::code::kDatabaseLocked || rc == db::code::kOperationCancelled;
}

// Runs the unlock statement, again after a pause while it fails in a way
// that may pass, until the wait is used up; each try's time limit is what
// is left of it. 0, or the code of the last failure.
int16_t ExecuteUnlock(db::QueryRecord& query) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kUnlockWait;
  std::chrono::milliseconds pause = kFirstUnlockPause;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
    const int16_t rc = db::Execute(query, static_cast<int32_t>(std::max<int64_t>(left, 1)));
    if (rc == 0 || !MayPassLater(rc) || Clock::now() + pause >= deadline) return rc;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestUnlockPause);
  }
}

}  // namespace

bool BuildCustomerQueries() {
  CustomerLockState& u = Unit();
  if (db::BuildQuery(0, u.customer_query,
                     "SELECT * FROM tblCustomer WHERE CustomerKey = [Customer Key]",
                     db::QueryParams({"Customer Key", db::TypeOf(lyxdtKey), Null})) != 0) {
    AddDbMessage("Unable to build query for customer record");
    return false;
  }
  if (db::BuildQuery(0, u.unlock_query,
                     "UPDATE tblCustomer SET LockUserID = NULL, LockDateTime = NULL "
                     "WHERE (CustomerKey = [Customer Key]) AND (LockUserID = [Lock User ID]) "
                     "AND (LockCount = [Lock Count])",
                     db::QueryParams({"Customer Key", db::TypeOf(lyxdtKey), Null,
                                      "Lock User ID", db::TypeOf(lyxdtString), "",
                                      "Lock Count", db::TypeOf(lyxdtLong), Null})) != 0) {
    AddDbMessage("Unable to build query to unlock customer record");
    return false;
  }
  return true;
}

int16_t LockCustomer(const Variant& customer_key, int16_t time_limit) {
  ReleaseLockedRow();
  CustomerLockState& u = Unit();
  if (db::SetParameter(u.customer_query, "Customer Key", customer_key) != 0) {
    AddDbMessage("Unable to set up query for customer record");
    return kDatabaseFailure;
  }
  // On SQLite the lock waits for the database's write lock, up to the
  // query's time limit.
  const int16_t r = db::Query(lyxrtExclusiveKeyset, u.customer_query, time_limit);
  if (r < 0) return ReadUnlocked(r, r);
  if (db::IsEOF(r) && db::IsBOF(r)) {
    db::CloseResultset(r);
    return kNoSuchCustomer;
  }
  if (const int16_t edit = db::Edit(r, -1); edit != 0) return ReadUnlocked(r, edit);
  int16_t rc = ReadCustomer(r);
  if (rc == 0 && MarkedByAnotherUser()) {
    AddMessage(kLockedMessage);
    rc = kLockedByOther;
  }
  if (rc != 0) {
    db::CancelUpdate(r);
    db::CloseResultset(r);
    return rc;
  }
  if (MarkLock(r) != 0) return kDatabaseFailure;
  return HoldRow(r, time_limit);
}

int16_t ReadCustomer(int16_t resultset) {
  Z1_CUSTOMER_TYPE& w = WorkingCustomer();
  db::BeginFieldBatch(resultset);
  for (const Column& col : kColumns) GetColumnB(col, w);
  if (db::FieldBatchStatus() != 0) {
    AddDbMessage("Unable to get customer info");
    return kDatabaseFailure;
  }
  w.TotalServiceCount = AdjustedServiceCount(w.TotalServiceCount);
  return 0;
}

int16_t SaveCustomer() {
  CustomerLockState& u = Unit();
  const int16_t r = u.locked_resultset;
  if (r < 1) return 0;
  Z1_CUSTOMER_TYPE& w = WorkingCustomer();
  w.LockDateTime = Date::Now();
  db::BeginFieldBatch(r);
  for (size_t i = 1; i < std::size(kColumns); ++i) SetColumnB(kColumns[i], w);
  int16_t result = 0;
  if (db::FieldBatchStatus() != 0) {
    AddDbMessage("Unable to update customer info");
    result = kDatabaseFailure;
  } else if (const int16_t rc = db::Update(r); rc == db::code::kDuplicateKey) {
    result = kDuplicateKey;
  } else if (rc != 0) {
    AddDbMessage("Unable to save customer record");
    result = kDatabaseFailure;
  }
  if (result != 0) db::CancelUpdate(r);
  db::CloseResultset(r);
  u.locked_resultset = 0;
  return result;
}

bool UnlockCustomer() {
  ReleaseLockedRow();
  CustomerLockState& u = Unit();
  // No mark was written since the last unlock: there is nothing to clear,
  // and no write is sent while another connection may hold the row.
  if (!u.mark_written) return true;
  const Z1_CUSTOMER_TYPE& w = WorkingCustomer();
  const char* failure = nullptr;
  if (db::SetParameter(u.unlock_query, "Customer Key", w.CustomerKey) != 0 ||
      db::SetParameter(u.unlock_query, "Lock User ID", Variant(State().active_user)) != 0 ||
      db::SetParameter(u.unlock_query, "Lock Count", w.LockCount) != 0) {
    failure = "Unable to set up query to unlock customer record.";
  } else if (ExecuteUnlock(u.unlock_query) != 0) {
    failure = "Unable to execute query to unlock customer record.";
  }
  if (!failure) {
    u.mark_written = false;
    return true;
  }
  AddDbMessage(std::string(failure) + "\r\n\r\nCustomer record is still locked.");
  return false;
}

}  // namespace lyx
