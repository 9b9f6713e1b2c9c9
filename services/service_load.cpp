/*
 * Reads tblService rows and their stored answers into the thread's working list, and moves
 * services between that list and the arrays of a caller. A list load reads header columns or full
 * rows, derives the package data and then copies working to snapshot, so later edits can be told
 * from what was loaded. Records held as headers are completed on demand, one by one, as a batch,
 * or from rows read ahead. Each completed record also goes to the snapshot, and a failed
 * completion puts the working records back. Services with status "R" get their dates worked out
 * anew from today before they are returned and priced.
 */
#include "services/service_load.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "charging/service_charges.h"
#include "customers/working_customer.h"
#include "database/db_convert.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "reference/intervals.h"
#include "reference/processing_schedules.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"
#include "services/package_derivation.h"

namespace lyx {
namespace {

using W = WorkingService;

// This text serves two callers through the same slot, full_query: the list load by customer and
// the batch read by keys. Only the where clause differs between them, and it is put in as a
// parameter of type lyxdtNonField.
constexpr const char* kFullSql = "SELECT * FROM tblService WHERE [Where Clause] ORDER BY ServiceID";
// The select list has to name every column of kHeaderColumns, because ReadServiceRow asks for all
// of them on a header load too.
constexpr const char* kHeaderSql =
    "SELECT ServiceKey, ServiceID, OriginalServiceKey, ServiceType, ServicePeriod, OfferCode, "
    "PromotionID, PurchaseOrderKey, ParentServiceKey, AccountFlag, Status, StartDate, EndDate, "
    "CancelDate, NextChargeDate, NextChargeDay, Login, Name FROM tblService WHERE [Where Clause] "
    "ORDER BY ServiceID, ServiceKey";
constexpr const char* kSingleSql = "SELECT * FROM tblService WHERE ServiceKey = [Service Key]";
// The answers of one service, and of several at once (each service's rows
// in the same order as when read alone).
constexpr const char* kInfoSql =
    "SELECT ServiceInfoResponseKey, ServiceKey, ServiceInfoCode, ResponseDate, Response "
    "FROM tblServiceInfoResponse WHERE ServiceKey = [Service Key] ORDER BY ServiceInfoResponseKey";
// The order by ServiceInfoResponseKey within a service matters: when two rows carry the same
// question code, PlaceAnswer lets the later row replace the earlier one, so the highest key wins
// here as in the single read.
constexpr const char* kInfoListSql =
    "SELECT ServiceInfoResponseKey, ServiceKey, ServiceInfoCode, ResponseDate, Response "
    "FROM tblServiceInfoResponse WHERE [Where Clause] ORDER BY ServiceKey, ServiceInfoResponseKey";

constexpr const char* kMissingType = "Service is missing service type";
// The first sentence of a hand-back that failed after its save was committed.
constexpr const char* kSavedButNotPriced =
    "The changes were saved, but the charges of the services handed back could not all be "
    "calculated";

// The three database messages of one query slot.
struct SlotMessages {
  // OpenSlot reports build when the query cannot be built, setup when its parameter cannot be set
  // and query when the resultset does not open.
  const char* build;
  const char* setup;
  const char* query;
};

constexpr SlotMessages kFullMessages{"Unable to build query for services",
                                     "Unable to setup query for services",
                                     "Unable to query for services"};
constexpr SlotMessages kHeaderMessages{"Unable to build query for service headers",
                                       "Unable to setup query for service headers",
                                       "Unable to query for service headers"};
constexpr SlotMessages kSingleMessages{"Unable to build query for service",
                                       "Unable to setup query for service",
                                       "Unable to query for service"};
constexpr SlotMessages kInfoMessages{"Unable to build query for service info responses",
                                     "Unable to setup query for service info responses",
                                     "Unable to query for service info responses"};

// One tblService column and the field it fills (exactly one member is set).
struct Column {
  const char* name;
  DataType type;
  Variant W::*value = nullptr;
  std::string W::*text = nullptr;
  bool W::*flag = nullptr;
};

// The overloads pick the member pointer from the field's own type, so a table entry cannot fill
// the wrong one of the three. The column's data type is still given by hand and has to suit the
// field.
constexpr Column Col(const char* n, DataType t, Variant W::*m) {
  return {n, t, m, nullptr, nullptr};
}
constexpr Column Col(const char* n, DataType t, std::string W::*m) {
  return {n, t, nullptr, m, nullptr};
}
constexpr Column Col(const char* n, DataType t, bool W::*m) { return {n, t, nullptr, nullptr, m}; }

// Read on every load, in this order.
constexpr Column kHeaderColumns[] = {
    Col("ServiceKey", lyxdtKey, &W::vntServiceKey),
    Col("ServiceID", lyxdtString, &W::strServiceID),
    Col("OriginalServiceKey", lyxdtKeyRef, &W::vntOriginalServiceKey),
    Col("ServiceType", lyxdtString, &W::strServiceType),
    Col("ServicePeriod", lyxdtString, &W::strServicePeriod),
    Col("OfferCode", lyxdtString, &W::strOfferCode),
    Col("PromotionID", lyxdtString, &W::strPromotionID),
    Col("PurchaseOrderKey", lyxdtKeyRef, &W::vntPurchaseOrderKey),
    Col("ParentServiceKey", lyxdtKeyRef, &W::vntParentServiceKey),
    Col("AccountFlag", lyxdtBoolean, &W::blnAccountFlag),
    Col("Status", lyxdtString, &W::strStatus),
    Col("StartDate", lyxdtDate, &W::vntStartDate),
    Col("EndDate", lyxdtDate, &W::vntEndDate),
    Col("CancelDate", lyxdtDate, &W::vntCancelDate),
    Col("NextChargeDate", lyxdtDate, &W::vntNextChargeDate),
    Col("NextChargeDay", lyxdtInteger, &W::vntNextChargeDay),
    Col("Login", lyxdtString, &W::strLogin),
    Col("Name", lyxdtString, &W::strName),
};

// Read after the header columns when a row is read in full.
constexpr Column kFullColumns[] = {
    Col("CancelReasonCode", lyxdtString, &W::strCancelReasonCode),
    Col("ResellerKey", lyxdtKeyRef, &W::vntResellerKey),
    Col("PrepaidChargedThroughDate", lyxdtDate, &W::vntPrepaidChargedThroughDate),
    Col("PostpaidChargedThroughDate", lyxdtDate, &W::vntPostpaidChargedThroughDate),
    Col("UsageChargedThroughDate", lyxdtDate, &W::vntUsageChargedThroughDate),
    Col("LastChargeDate", lyxdtDate, &W::vntLastChargeDate),
    Col("LastChargeDay", lyxdtInteger, &W::vntLastChargeDay),
    Col("NextChargeRunDate", lyxdtDate, &W::vntNextChargeRunDate),
    Col("LastChargeRunDate", lyxdtDate, &W::vntLastChargeRunDate),
    Col("FreeOpenFlag", lyxdtBoolean, &W::blnFreeOpenFlag),
    Col("FreeCloseFlag", lyxdtBoolean, &W::blnFreeCloseFlag),
    Col("SwitchOperation", lyxdtString, &W::strSwitchOperation),
    Col("SwitchServiceType", lyxdtString, &W::strSwitchServiceType),
    Col("SwitchServicePeriod", lyxdtString, &W::strSwitchServicePeriod),
    Col("SwitchPromotionID", lyxdtString, &W::strSwitchPromotionID),
    Col("SwitchChargeFlag", lyxdtBoolean, &W::blnSwitchChargeFlag),
    Col("DiscountRate", lyxdtDouble, &W::vntDiscountRate),
    Col("DiscountAccountCode", lyxdtString, &W::strDiscountAccountCode),
    Col("Password", lyxdtString, &W::strPassword),
    Col("Notes", lyxdtMemo, &W::strNotes),
    Col("CreateUserID", lyxdtString, &W::strCreateUserID),
    Col("CreateDateTime", lyxdtDateTime, &W::vntCreateDateTime),
};

// Closes a resultset when the scope that opened it ends, on every path.
struct ResultsetCloser {
  int16_t handle;
  ~ResultsetCloser() { db::CloseResultset(handle); }
};

// No value: Null, or a variant that was never set.
bool NoValue(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

// Two missing keys count as the same key, and a missing key never equals a present one. Present
// keys are compared by their KeyText form.
bool SameKey(const Variant& a, const Variant& b) {
  if (NoValue(a) || NoValue(b)) return NoValue(a) && NoValue(b);
  return KeyText(a) == KeyText(b);
}

// Fetches one column inside the field batch the caller has begun. A Variant field is filled
// directly, while text and flags go through a temporary. Errors are not reported here;
// ReadServiceRow checks the batch status once after the last column.
void GetColumnB(const Column& c, WorkingService& r) {
  if (c.value) {
    db::GetFieldB(c.name, c.type, r.*c.value);
    return;
  }
  Variant v;
  db::GetFieldB(c.name, c.type, v);
  // Once the batch has a status other than 0 the temporary is not converted, so a text or flag
  // field keeps its former value.
  if (db::FieldBatchStatus() != 0) return;
  if (c.text)
    r.*c.text = ToText(v);
  else
    r.*c.flag = v.ToBool().value_or(false);
}

// Builds the slot on first use (its parameter starts Null), sets the one
// parameter and opens a static resultset: its handle, or 0 after the
// failure has been reported.
int16_t OpenSlot(std::shared_ptr<db::QueryRecord>& slot, const char* sql, const char* parameter,
                 DataType type, const Variant& value, const SlotMessages& m) {
  // The query stays in the slot, so a later call with the same slot only has to set the parameter
  // and run it.
  if (!db::StandingQuery(slot, sql, db::QueryParams({parameter, db::TypeOf(type), Null}))) {
    AddDbMessage(m.build);
    return 0;
  }
  if (db::SetParameter(*slot, Variant(parameter), value) < 0) {
    AddDbMessage(m.setup);
    return 0;
  }
  const int16_t resultset = db::Query(lyxrtStatic, *slot);
  // The negative handle of a failed query is turned into 0 here, because callers test for 0 alone.
  if (resultset < 0) {
    AddDbMessage(m.query);
    return 0;
  }
  return resultset;
}

// For example, with an extra condition this gives "(CustomerKey = 7) AND " followed by that
// condition. The extra text is appended as it stands, so one that contains OR has to bring its own
// parentheses.
std::string WhereClause(const Variant& customer_key, std::string_view extra_where) {
  std::string clause = "(CustomerKey = " + db::VBToQuery(customer_key, lyxdtKey) + ")";
  if (!extra_where.empty()) clause += " AND " + std::string(extra_where);
  return clause;
}

// The type checks of the list load and the blank answers of the type.
bool PrepareAnswers(WorkingService& r) {
  // Runs for header loads as well, so even a record without its answers has an array sized to the
  // questions of its type. An empty or unknown service type fails the whole list load.
  if (r.strServiceType.empty()) {
    AddMessage(kMissingType);
    return false;
  }
  const int32_t t = FindServiceType(r.strServiceType);
  if (t == 0) {
    AddMessage("Service references missing service type code " + r.strServiceType);
    return false;
  }
  const auto questions = static_cast<int32_t>(ServiceTypeAt(t).info.size());
  r.intNumInfo = static_cast<int16_t>(questions);
  r.info = BlankAnswers(questions);
  return true;
}

// Fills the working list from the rows, replacing what it held. A full load runs one answers query
// per row while the outer resultset is still open; a header load leaves the answers blank. The
// first failing row ends the read with False.
bool ReadServiceRows(int16_t resultset, bool full) {
  std::vector<WorkingService>& working = Services().working;
  working.clear();
  int32_t rows = 0;
  // The row count only serves to reserve memory, so a failure to get it is ignored and the loop
  // still runs to the end of the rows.
  if (db::GetRowCount(resultset, rows) == 0 && rows > 0) working.reserve(static_cast<size_t>(rows));
  while (!db::IsEOF(resultset)) {
    working.emplace_back();
    // The size after the append is the 1-based index of the new record, which is what
    // LoadServiceInfoResponses expects.
    const auto index = static_cast<int32_t>(working.size());
    if (!ReadServiceRow(resultset, full, working.back())) return false;
    if (!PrepareAnswers(working.back())) return false;
    if (full && !LoadServiceInfoResponses(index)) return false;
    if (db::MoveNext(resultset) < 0) {
      AddDbMessage("Unable to move to next service record");
      return false;
    }
  }
  return true;
}

// Stores one answer row at the first question with its code (exact); a
// code that is not among the questions is skipped.
void PlaceAnswer(WorkingService& r, const std::vector<ServiceInfoRef>& questions,
                 const std::string& code, InfoAnswer answer) {
  // Question positions in the info array start at 1 while the vector starts at 0: a code found at
  // j = 2 goes to r.info(3).
  for (size_t j = 0; j < questions.size(); ++j) {
    if (questions[j].code != code) continue;
    const auto position = static_cast<long>(j + 1);
    if (r.info.Contains(position)) r.info(position) = std::move(answer);
    return;
  }
}

// A record an answers query fills, with the questions of its type.
struct AnswerTarget {
  int32_t index;
  const std::vector<ServiceInfoRef>* questions;
};
// The target of an answer row by the row's service key; null to skip it.
using TargetOf = std::function<const AnswerTarget*(const Variant& service_key)>;

// Fetches the columns of a row as one batch, then asks target_of which record the row belongs to.
// A row without a target is passed over and does not fail the read.
bool ReadAnswerRows(int16_t resultset, const TargetOf& target_of) {
  while (!db::IsEOF(resultset)) {
    Variant code, key, service_key, date, response;
    db::BeginFieldBatch(resultset);
    db::GetFieldB("ServiceInfoCode", lyxdtString, code);
    db::GetFieldB("ServiceInfoResponseKey", lyxdtKey, key);
    db::GetFieldB("ServiceKey", lyxdtKeyRef, service_key);
    db::GetFieldB("ResponseDate", lyxdtDate, date);
    db::GetFieldB("Response", lyxdtString, response);
    if (db::FieldBatchStatus() < 0) {
      AddDbMessage("Unable to get service info response");
      return false;
    }
    if (const AnswerTarget* t = target_of(service_key))
      PlaceAnswer(WorkingAt(t->index), *t->questions, ToText(code), {key, date, ToText(response)});
    if (db::MoveNext(resultset) < 0) {
      AddDbMessage("Unable to move to next service info response");
      return false;
    }
  }
  return true;
}

// Reads the answer rows of an opened answers query (0: it failed) and
// closes it.
bool ReadAnswers(int16_t resultset, const TargetOf& target_of) {
  // The handle comes straight from OpenSlot, which has already reported its failure, so no second
  // message is added for 0.
  if (resultset == 0) return false;
  ResultsetCloser closer{resultset};
  try {
    return ReadAnswerRows(resultset, target_of);
  } catch (const std::exception&) {
    AddMessage("Unable to load service info responses");
    return false;
  }
}

// Sizes the info array to the type's questions (an array already of that
// size is kept as it is).
void SizeAnswers(WorkingService& r, int32_t questions) {
  // With no questions and an array of another size, both the array and intNumInfo stay as they
  // are. LoadService relies on this: its blank record starts with one blank answer and a count of
  // 0, and a type without questions leaves it so.
  if (r.info.UBound() == questions) {
    r.intNumInfo = static_cast<int16_t>(questions);
  } else if (questions > 0) {
    r.intNumInfo = static_cast<int16_t>(questions);
    r.info = BlankAnswers(questions);
  }
}

// The type checks of the answers load: the questions of the record's type,
// with the info array sized to them; null after the failure is reported.
const std::vector<ServiceInfoRef>* PrepareQuestions(WorkingService& r) {
  // Returns a pointer into the service catalogue rather than a copy, so the catalogue entry has to
  // stay in place until the answer rows have been read.
  if (r.strServiceType.empty()) {
    AddMessage(kMissingType);
    return nullptr;
  }
  const int32_t t = FindServiceType(r.strServiceType);
  if (t == 0) {
    AddMessage("Service references missing service type " + r.strServiceType);
    return nullptr;
  }
  const std::vector<ServiceInfoRef>& questions = ServiceTypeAt(t).info;
  SizeAnswers(r, static_cast<int32_t>(questions.size()));
  return &questions;
}

// Reads over the working record in place; ReadInFull holds the copy that is put back if this or
// the answers read fails.
bool ReadFullRow(int32_t index) {
  ServiceState& s = Services();
  const int16_t resultset = OpenSlot(s.single_query, kSingleSql, "Service Key", lyxdtKeyRef,
                                     WorkingAt(index).vntServiceKey, kSingleMessages);
  if (resultset == 0) return false;
  ResultsetCloser closer{resultset};
  return ReadServiceRow(resultset, true, WorkingAt(index));
}

// The where clause over the records' keys.
std::string KeysClause(const std::vector<int32_t>& indexes) {
  // Keys 12 and 15 give "ServiceKey IN(12,15)". Keys without a literal are left out, and if none
  // remains the clause is one that matches no row, since an empty IN() is not valid SQL.
  std::string keys;
  for (int32_t i : indexes) {
    const std::string literal = db::VBToQuery(WorkingAt(i).vntServiceKey, lyxdtKey);
    if (literal.empty()) continue;
    if (!keys.empty()) keys += ",";
    keys += literal;
  }
  return keys.empty() ? "(0 <> 0)" : "ServiceKey IN(" + keys + ")";
}

// Reads each row of the resultset into the record of its key, taking the
// record out of `unread`.
bool ReadRowsByKey(int16_t resultset, std::unordered_map<std::string, int32_t>& unread) {
  // Rows may arrive in any order, as they are matched by key and not by position. What is left in
  // `unread` at the end are the records for which no row came.
  while (!db::IsEOF(resultset)) {
    Variant key;
    if (db::GetField(resultset, "ServiceKey", lyxdtKey, key) < 0) {
      AddDbMessage("Unable to get service record");
      return false;
    }
    const auto it = unread.find(KeyText(key));
    if (it != unread.end()) {
      if (!ReadServiceRow(resultset, true, WorkingAt(it->second))) return false;
      unread.erase(it);
    }
    if (db::MoveNext(resultset) < 0) {
      AddDbMessage("Unable to move to next service record");
      return false;
    }
  }
  return true;
}

// Reads the full row of each of the records from one query. The first
// record without a row fails as its single read does: by a read past the
// last row.
bool ReadFullRows(const std::vector<int32_t>& indexes) {
  // Uses the list load's slot but the messages of the single read, so a failure reads the same to
  // the caller whichever way the records were completed.
  const int16_t resultset = OpenSlot(Services().full_query, kFullSql, "Where Clause", lyxdtNonField,
                                     Variant(KeysClause(indexes)), kSingleMessages);
  if (resultset == 0) return false;
  ResultsetCloser closer{resultset};
  std::unordered_map<std::string, int32_t> unread;
  // The map holds one index per key, so a key that occurs twice among the indexes fills only the
  // first of its records. ReadAhead drops such repeats before it calls this.
  for (int32_t i : indexes) unread.emplace(KeyText(WorkingAt(i).vntServiceKey), i);
  if (!ReadRowsByKey(resultset, unread)) return false;
  for (int32_t i : indexes)
    if (unread.count(KeyText(WorkingAt(i).vntServiceKey)))
      return ReadServiceRow(resultset, true, WorkingAt(i));
  return true;
}

// Reads the answers of each of the records from one query.
bool ReadInfoResponses(const std::vector<int32_t>& indexes) {
  // Has to run after ReadFullRows, because the questions are chosen by the service type and a full
  // read may have changed the type that the header held.
  std::unordered_map<std::string, AnswerTarget> targets;
  for (int32_t i : indexes) {
    const std::vector<ServiceInfoRef>* questions = PrepareQuestions(WorkingAt(i));
    if (!questions) return false;
    targets.emplace(KeyText(WorkingAt(i).vntServiceKey), AnswerTarget{i, questions});
  }
  // The query is local and not a slot of the thread, so it is built for this call and released at
  // its end.
  std::shared_ptr<db::QueryRecord> query;
  return ReadAnswers(OpenSlot(query, kInfoListSql, "Where Clause", lyxdtNonField,
                              Variant(KeysClause(indexes)), kInfoMessages),
                     [&](const Variant& service_key) -> const AnswerTarget* {
                       const auto it = targets.find(KeyText(service_key));
                       return it == targets.end() ? nullptr : &it->second;
                     });
}

// The snapshot record at the same position takes the full row, when it is
// the same service.
void CopyToSnapshot(int32_t index) {
  // Nothing happens when the snapshot is shorter than the working list, as in LoadService. The key
  // test keeps one service's row from landing in the snapshot of another when the two lists no
  // longer line up.
  ServiceState& s = Services();
  const auto i = static_cast<size_t>(index - 1);
  if (i < s.snapshot.size() && SameKey(s.snapshot[i].vntServiceKey, s.working[i].vntServiceKey))
    s.snapshot[i] = s.working[i];
}

// Reads the records in full with `read`: on success the snapshot takes
// them, on failure each is put back as it was.
bool ReadInFull(const std::vector<int32_t>& indexes, const std::function<bool()>& read) {
  // The copies are taken before the read because it writes straight into the working records and
  // can fail after some of them are filled. The snapshot is touched only once the whole read has
  // succeeded.
  std::vector<WorkingService> before;
  before.reserve(indexes.size());
  for (int32_t i : indexes) before.push_back(WorkingAt(i));
  if (!read()) {
    for (size_t k = 0; k < indexes.size(); ++k) WorkingAt(indexes[k]) = std::move(before[k]);
    return false;
  }
  for (int32_t i : indexes) CopyToSnapshot(i);
  return true;
}

// Not yet complete and with a key.
bool NeedsFullRead(const WorkingService& r) { return !r.blnLoaded && !NoValue(r.vntServiceKey); }

// The day of month a monthly service is charged on.
Variant MonthlyChargeDay(const std::optional<Date>& start, const Variant& hint) {
  // The base is the day before the start day: a start on the 15th gives 14, and one on the 1st
  // gives 31 instead of 0. A missing hint returns this base, Null without a start date, and a hint
  // above 0 is returned unchanged.
  Variant base = Null;
  if (start) base = static_cast<int16_t>(start->day() == 1 ? 31 : start->day() - 1);
  if (NoValue(hint)) return base;
  if (hint.ToDouble().value_or(0) > 0) return hint;
  // A hint of 0 or less asks for the customer's PeriodEndDay, with the base as fallback. With a
  // start on the 15th and a PeriodEndDay of 20 the result is 20.
  const Variant& period_end_day = WorkingCustomer().PeriodEndDay;
  return NoValue(period_end_day) ? base : period_end_day;
}

}  // namespace

// Reads the row at the resultset's current position and does not move on. The info array and
// intNumInfo are left alone, so the caller sizes them. On failure the record may be partly filled,
// which is why ReadInFull restores its own copies.
bool ReadServiceRow(int16_t resultset, bool full, WorkingService& record) {
  db::BeginFieldBatch(resultset);
  for (const Column& c : kHeaderColumns) GetColumnB(c, record);
  if (full)
    for (const Column& c : kFullColumns) GetColumnB(c, record);
  record.blnLoaded = full;
  record.source_index = 0;
  if (db::FieldBatchStatus() < 0) {
    AddDbMessage("Unable to get service record");
    return false;
  }
  // A row whose period is not known fails even though all its columns were read, so LookUpPeriod
  // below is reached only with a known period.
  if (FindServicePeriod(record.strServicePeriod) == 0) {
    AddMessage("Service period is invalid");
    return false;
  }
  LookUpPeriod(record);
  return true;
}

bool LoadCustomerServices(const Variant& customer_key, std::string_view extra_where, bool full) {
  ServiceState& s = Services();
  // A key equal to loaded_customer_key returns at once, whatever extra_where and full say. A
  // caller that wants other rows, or full ones instead of headers, cannot get them by calling
  // again with the same customer.
  if (SameKey(customer_key, s.loaded_customer_key)) return true;
  if (NoValue(customer_key)) {
    ClearServiceLists();
    return true;
  }
  const int16_t resultset =
      OpenSlot(full ? s.full_query : s.header_query, full ? kFullSql : kHeaderSql, "Where Clause",
               lyxdtNonField, Variant(WhereClause(customer_key, extra_where)),
               full ? kFullMessages : kHeaderMessages);
  if (resultset == 0) return false;
  ResultsetCloser closer{resultset};
  try {
    if (!ReadServiceRows(resultset, full)) return false;
  } catch (const std::exception&) {
    AddMessage("Unable to load service records");
    return false;
  }
  // The derivation comes before the snapshot is copied, so the derived package fields are the same
  // in both lists and do not show up as differences. The customer key is recorded last; set
  // earlier, it would let a repeated call return True over a half-read list.
  if (!PackageDerivation()) return false;
  RebuildKeyIndex();
  s.snapshot = s.working;
  s.loaded_customer_key = customer_key;
  return true;
}

// The query selects the rows of this one service, so every row gets the same target and its
// service key needs no look-up. The record must already have its service type.
bool LoadServiceInfoResponses(int32_t index) {
  WorkingService& r = WorkingAt(index);
  const std::vector<ServiceInfoRef>* questions = PrepareQuestions(r);
  if (!questions) return false;
  const AnswerTarget target{index, questions};
  return ReadAnswers(OpenSlot(Services().info_query, kInfoSql, "Service Key", lyxdtKeyRef,
                              r.vntServiceKey, kInfoMessages),
                     [&](const Variant&) { return &target; });
}

// Takes the record read ahead for working record `index`, if there is one.
bool TakeReadAhead(int32_t index) {
  ServiceState& s = Services();
  const auto it = s.read_ahead.find(KeyText(WorkingAt(index).vntServiceKey));
  if (it == s.read_ahead.end()) return false;
  // The entry is moved out and erased, so it serves one record once. The record replaces the
  // working one whole, including any change made to it since the headers were read.
  WorkingAt(index) = std::move(it->second);
  s.read_ahead.erase(it);
  CopyToSnapshot(index);
  return true;
}

// A record that is already complete, or has no key and so no row to read, counts as loaded. Rows
// read ahead are tried first. In the plain read the row comes before the answers, because the
// answers depend on its service type.
bool EnsureServiceLoaded(int32_t index) {
  if (!NeedsFullRead(WorkingAt(index))) return true;
  if (TakeReadAhead(index)) return true;
  return ReadInFull({index},
                    [&] { return ReadFullRow(index) && LoadServiceInfoResponses(index); });
}

// Does the work of EnsureServiceLoaded for several records with two queries in all, and does not
// look at rows read ahead. One failure restores all the pending records, including those already
// read.
bool EnsureServicesLoaded(const std::vector<int32_t>& indexes) {
  std::vector<int32_t> pending;
  for (int32_t i : indexes)
    if (NeedsFullRead(WorkingAt(i))) pending.push_back(i);
  if (pending.empty()) return true;
  return ReadInFull(pending, [&] { return ReadFullRows(pending) && ReadInfoResponses(pending); });
}

// Completes the records in place to reuse the batch reads, then moves the results to read_ahead
// and puts the headers back. Until EnsureServiceLoaded takes a record, the working list still
// shows it as not loaded.
void ReadAhead(const std::vector<int32_t>& indexes) {
  ServiceState& s = Services();
  s.read_ahead.clear();
  std::vector<int32_t> pending;
  std::unordered_set<std::string> keys;
  for (int32_t i : indexes)
    if (NeedsFullRead(WorkingAt(i)) && keys.insert(KeyText(WorkingAt(i).vntServiceKey)).second)
      pending.push_back(i);
  if (pending.size() < 2) return;  // a single record costs the same read either way
  std::vector<WorkingService> before;
  for (int32_t i : pending) before.push_back(WorkingAt(i));
  // The messages are kept so that a failed read ahead leaves no trace. The records then go through
  // their single read later, which reports its own failure.
  const MessageState messages = State().messages;
  const bool read = ReadFullRows(pending) && ReadInfoResponses(pending);
  for (size_t k = 0; k < pending.size(); ++k) {
    WorkingService& r = WorkingAt(pending[k]);
    if (read) s.read_ahead.emplace(KeyText(r.vntServiceKey), std::move(r));
    r = std::move(before[k]);
  }
  if (!read) State().messages = messages;
}

// After this, EnsureServiceLoaded goes back to the tables for records that are not complete.
void DropReadAhead() { Services().read_ahead.clear(); }

// Works out when a service is next charged from its start and period. A missing length means one
// month, whatever unit was passed. The end date is always handed back as Null, and the period's
// end goes out as the next charge date.
void ComputeNextChargeDates(const Variant& length, std::string_view unit, const Variant& start,
                            const Variant& day_hint, Variant& end_date, Variant& next_charge_date,
                            Variant& next_charge_day) {
  Variant n = length;
  std::string u(unit);
  if (NoValue(n)) {
    u = "M";
    n = int16_t{1};
  }
  const std::optional<Date> first = start.IsDateLike() ? start.ToDate() : std::nullopt;
  // Only the unit "M" has a day of month to charge on; other units pass Null on to the interval
  // calculation and hand it back as the charge day.
  const Variant charge_day = u == "M" ? MonthlyChargeDay(first, day_hint) : Variant(Null);
  const Z1_CUSTOMER_TYPE& customer = WorkingCustomer();
  Date end;
  // GetIntervalEndDate answers with an empty text on success. Without a start date, or when it
  // answers with text, the customer's own next charge date is used. For a monthly service the
  // customer's PeriodEndDay, if there is one, then replaces the charge day, so day and date come
  // from the same source.
  if (first && GetIntervalEndDate(first->DateOnly(), n, u, charge_day, end).empty()) {
    next_charge_date = end;
    next_charge_day = charge_day;
  } else {
    next_charge_date = customer.NextChargeDate;
    next_charge_day =
        NoValue(charge_day) || NoValue(customer.PeriodEndDay) ? charge_day : customer.PeriodEndDay;
  }
  end_date = Null;
}

// Under kAlwaysToday the start date is overwritten; under another rule only a blank one is filled,
// and a given one stays. The order counts: the charge date is computed from the start date and
// period, and the run date from that charge date.
void RefreshPendingService(WorkingService& record, Date today, PendingStart rule) {
  if (rule == PendingStart::kAlwaysToday || IsBlank(record.vntStartDate))
    record.vntStartDate = today.DateOnly();
  LookUpPeriod(record);
  // The day hint 0 lets the customer's PeriodEndDay decide the charge day of a monthly service
  // before the start date does.
  ComputeNextChargeDates(record.vntPeriodLength, record.strPeriodUnit, record.vntStartDate,
                         int16_t{0}, record.vntEndDate, record.vntNextChargeDate,
                         record.vntNextChargeDay);
  record.vntNextChargeRunDate =
      NextChargeRunDateRule(record.strStatus, record.vntStartDate, record.vntNextChargeDate,
                            WorkingCustomer().ProcessingScheduleID);
}

// Builds the caller's array in the order of Services().ordered, which PackageDerivation has just
// been called to renew. Only services with status "R" are priced; the rest get a total of zero. A
// failed price leaves that total at zero and makes the result False, but the remaining services
// are still priced and the array is still replaced.
bool ReturnServices(Array<Z1_SERVICE_TYPE>& services, const Variant& customer_key) {
  bool ok = PackageDerivation();
  const std::vector<int32_t>& ordered = Services().ordered;
  const auto n = static_cast<long>(ordered.size());
  // No services gives an array with bounds 0 to 0, not 1 to 0.
  Array<Z1_SERVICE_TYPE> out(n == 0 ? 0 : 1, n == 0 ? 0 : n);
  for (long i = 1; i <= n; ++i)
    ToPublicRecord(WorkingAt(ordered[static_cast<size_t>(i - 1)]), customer_key, out(i));
  for (long i = 1; i <= n; ++i) {
    const WorkingService& r = WorkingAt(ordered[static_cast<size_t>(i - 1)]);
    out(i).curTotalCharges = Currency();
    Currency total;
    if (r.strStatus != "R") continue;
    if (GetServiceTotalCharges(r, total))
      out(i).curTotalCharges = total;
    else
      ok = false;
  }
  services = std::move(out);
  return ok;
}

bool TakeServices(const Array<Z1_SERVICE_TYPE>& services, const Z1_CUSTOMER_TYPE& customer) {
  TakeCustomer(customer);
  ServiceState& s = Services();
  // Rows read ahead belong to the list being replaced. They are found by key alone, so one left
  // behind could overwrite the caller's values for the same service.
  s.read_ahead.clear();
  // An upper bound of 0 or below gives an empty working list, and the loop below then does
  // nothing.
  s.working.assign(static_cast<size_t>(std::max(0L, services.UBound())), WorkingService{});
  for (long i = 1; i <= services.UBound(); ++i)
    ToWorkingRecord(services(i), s.working[static_cast<size_t>(i - 1)]);
  if (!PackageDerivation()) return false;
  // The snapshot is the caller's array after derivation, not a fresh read of the tables, so a save
  // compares with what the caller handed in here.
  s.snapshot = s.working;
  return true;
}

bool HandBackServices(Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
  // The result is held back so that the customer is returned even when a price failed.
  const bool whole = ReturnServices(services, WorkingCustomer().CustomerKey);
  ReturnCustomer(customer);
  // The save is committed: a client that took False for "nothing stored"
  // would store the new services twice.
  if (!whole) PrependMessage(kSavedButNotPriced);
  return whole;
}

// The customer is taken first because its key selects the services. Only headers are read for the
// whole list; the "R" services are then completed in one batch, since they are the ones that get
// new dates and are priced.
bool LoadAllServices(Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
  TakeCustomer(customer);
  ClearServiceLists();
  const Variant customer_key = WorkingCustomer().CustomerKey;
  if (!LoadCustomerServices(customer_key, "", false)) return false;
  std::vector<int32_t> ordered;
  for (int32_t i = 1; i <= WorkingCount(); ++i)
    if (WorkingAt(i).strStatus == "R") ordered.push_back(i);
  if (!EnsureServicesLoaded(ordered)) return false;
  const Date today = Date::Today();
  // This has to follow the full read, which would otherwise put the stored dates back over the new
  // ones.
  for (WorkingService& r : Services().working)
    if (r.strStatus == "R") RefreshPendingService(r, today, PendingStart::kAlwaysToday);
  // Unlike HandBackServices, a failed price fails the whole call here, and the customer is not
  // returned. The services array has been replaced by then.
  if (!ReturnServices(services, customer_key)) return false;
  ReturnCustomer(customer);
  return true;
}

// Puts a record holding only the key into the cleared working list and lets EnsureServiceLoaded
// fill it. With a missing key nothing is read, and the blank record is what the caller gets back.
bool LoadService(Z1_SERVICE_TYPE& service, const Variant& service_key, Z1_CUSTOMER_TYPE& customer) {
  TakeCustomer(customer);
  ClearServiceLists();
  WorkingService blank;
  blank.vntServiceKey = service_key;
  blank.intNumInfo = 0;
  blank.info = BlankAnswers(1);
  Services().working.push_back(std::move(blank));
  if (!EnsureServiceLoaded(1)) return false;
  RebuildKeyIndex();
  WorkingService& r = WorkingAt(1);
  if (r.strStatus == "R") RefreshPendingService(r, Date::Today(), PendingStart::kAlwaysToday);
  // PackageDerivation is not run for a single service, so these three values are carried over from
  // the caller's record before it is written again from the working one.
  r.strPackageLevel = service.strPackageLevel;
  r.blnIsClosable = service.blnIsClosable;
  r.blnIsOKForProcessing = service.blnIsOKForProcessing;
  if (!ToPublicRecord(r, WorkingCustomer().CustomerKey, service)) return false;
  ReturnCustomer(customer);
  return true;
}

}  // namespace lyx
