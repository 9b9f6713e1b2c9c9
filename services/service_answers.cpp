/*
 * Writes the answers of the working services to the database, together with the promotion and
 * quantity rows that belong to them. A save first refuses answers that have no question, then
 * finds stored answers whose text differs from the snapshot, updates or deletes their rows, and
 * inserts new answers through the same resultset. A numeric answer to a quantity question also
 * adds a quantity row, and deleting such an answer adds a quantity of 0. Keys are written back
 * into the working answers, which is how later steps tell stored answers from new ones. The
 * promotion and quantity statements use standing queries held in the thread's state.
 */
#include "services/service_answers.h"

#include <algorithm>
#include <optional>

#include "customers/working_customer.h"
#include "database/db_convert.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "interface/thread_state.h"
#include "reference/service_catalogue.h"
#include "services/service_record.h"

namespace lyx {
namespace {

constexpr const char* kAddPromotionSql =
    "INSERT INTO tblServicePromotion (CustomerKey, ServiceKey, PromotionID, OfferCode, "
    "StartDate, CreateUserID, CreateDateTime) VALUES ([Customer Key], [Service Key], "
    "[Promotion ID], [Offer Code], [Start Date], [Create User ID], [Create Date Time])";
constexpr const char* kAddQuantitySql =
    "INSERT INTO tblServiceQuantity (CustomerKey, ServiceKey, Quantity, StartDate, "
    "CreateUserID, CreateDateTime) VALUES ([Customer Key], [Service Key], [Quantity], "
    "[Start Date], [Create User ID], [Create Date Time])";
constexpr const char* kDeletePromotionsSql =
    "DELETE FROM tblServicePromotion WHERE ServiceKey = [Service Key]";
constexpr const char* kDeleteQuantitiesSql =
    "DELETE FROM tblServiceQuantity WHERE ServiceKey = [Service Key]";
// The placeholder takes a whole condition instead of one value, so SaveInfoResponses builds this
// query anew for each save.
constexpr const char* kAnswersSql = "SELECT * FROM tblServiceInfoResponse WHERE [Where Clause]";

AnswerState& Answers() { return State().answers; }

// An answer as a quantity: a number (sign, decimals and exponent allowed,
// blanks around it) rounded with halves to even, when it fits a long.
std::optional<int32_t> QuantityOf(std::string_view text) {
  // "2.5" gives 2 and "3.5" gives 4. Text that is no number, or a number too large for the result,
  // gives no value.
  const auto number = ParseNumber(text);
  return number ? RoundToInt32(*number) : std::nullopt;
}
bool IsQuantityText(std::string_view text) { return QuantityOf(text).has_value(); }

// A key or date the caller never gave (Null, or Empty in a fresh record).
bool Missing(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

// A missing key equals nothing, not even another missing key, so an answer that was never stored
// cannot be taken for a stored one.
bool SameKey(const Variant& a, const Variant& b) {
  return !Missing(a) && !Missing(b) && KeyText(a) == KeyText(b);
}

// The answers 1..n of a record that its array really holds.
int32_t AnswerCount(const WorkingService& r) {
  return std::max<int32_t>(0, std::min<int32_t>(r.intNumInfo, r.info.UBound()));
}

// The first answer of the record with the key, 0 when none.
int32_t FindAnswer(const WorkingService& r, const Variant& key) {
  for (int32_t j = 1; j <= AnswerCount(r); ++j)
    if (SameKey(r.info(j).vntServiceInfoResponseKey, key)) return j;
  return 0;
}

// Question j of the record's type: its code ("" when the type does not
// ask that many) and whether it is a quantity question.
struct Question {
  std::string code;
  bool quantity = false;
};

// Answer j belongs to question j of the type, so the code comes from the position and not from the
// answer. An unknown type or a position out of range gives an empty code and no quantity question,
// which lets a surplus answer be deleted without adding a quantity row.
Question QuestionOf(const WorkingService& r, int32_t j) {
  const int32_t t = FindServiceType(r.strServiceType);
  if (t == 0) return {};
  const auto& questions = ServiceTypeAt(t).info;
  if (j < 1 || j > static_cast<int32_t>(questions.size())) return {};
  Question q{questions[j - 1].code, false};
  const int32_t info = FindServiceInfo(q.code);
  q.quantity = info != 0 && ServiceInfoAt(info).quantity;
  return q;
}

// The creation fields both history tables share.
bool SetCreationFields(db::QueryRecord& q, const Variant& service_key, const Date& now) {
  // The chain stops at the first parameter that fails, and the caller reports it. Start Date takes
  // the date part of the same moment that Create Date Time stores in full.
  return db::SetParameter(q, "Customer Key", WorkingCustomer().CustomerKey) >= 0 &&
         db::SetParameter(q, "Service Key", service_key) >= 0 &&
         db::SetParameter(q, "Start Date", now.DateOnly()) >= 0 &&
         db::SetParameter(q, "Create User ID", State().active_user) >= 0 &&
         db::SetParameter(q, "Create Date Time", now) >= 0;
}

struct DeleteMessages {
  const char* build;
  const char* set_up;
  const char* execute;
};

// Runs one of the delete statements by service key. The slot must belong to this SQL text alone,
// because the query kept there is used again on later calls; the key is therefore set on every
// call. Each stage reports its own message.
bool DeleteHistory(std::shared_ptr<db::QueryRecord>& slot, const char* sql,
                   const DeleteMessages& m, const Variant& service_key) {
  db::QueryRecord* q =
      db::StandingQuery(slot, sql, db::QueryParams({"Service Key", db::TypeOf(lyxdtKeyRef), Null}));
  if (!q) {
    AddDbMessage(m.build);
    return false;
  }
  if (db::SetParameter(*q, "Service Key", service_key) < 0) {
    AddDbMessage(m.set_up);
    return false;
  }
  if (db::Execute(*q) < 0) {
    AddDbMessage(m.execute);
    return false;
  }
  return true;
}

// Writes code, date and text (and the service key of a new row) into the
// row being edited or added, then saves it.
bool WriteAnswerRow(int16_t rs, const Variant* service_key, const std::string& code,
                    const InfoAnswer& answer) {
  // The row must already be in edit or add mode. Field errors are gathered by the batch and
  // checked once after the last field, and a failure cancels the pending change so that the
  // resultset is not left in the middle of an edit.
  db::BeginFieldBatch(rs);
  if (service_key) db::SetFieldB("ServiceKey", lyxdtKeyRef, *service_key);
  db::SetFieldB("ServiceInfoCode", lyxdtString, code);
  db::SetFieldB("ResponseDate", lyxdtDate, answer.vntResponseDate);
  db::SetFieldB("Response", lyxdtString, answer.strResponse);
  if (db::FieldBatchStatus() < 0) {
    AddDbMessage("Unable to update service info record");
    db::CancelUpdate(rs);
    return false;
  }
  if (db::Update(rs) < 0) {
    AddDbMessage("Unable to save service info record");
    db::CancelUpdate(rs);
    return false;
  }
  return true;
}

// Clearing the key turns the answer back into a new one, so text entered later leads to an insert
// instead of a search for the deleted row. For a quantity question the added 0 records that the
// quantity has ended.
bool DeleteAnswerRow(int16_t rs, InfoAnswer& answer, const Variant& service_key,
                     const Question& q) {
  if (db::Delete(rs) < 0) {
    AddDbMessage("Unable to delete service info record");
    return false;
  }
  answer.vntServiceInfoResponseKey = Null;
  return !q.quantity || AddServiceQuantity(service_key, "0");
}

// After the row is saved: the new key into the working answer.
bool ReadNewAnswerKey(int16_t rs, InfoAnswer& answer) {
  // The insert does not supply ServiceInfoResponseKey, so the saved row has to be made current
  // again before its key can be read.
  if (db::MoveLastModified(rs) < 0) {
    AddDbMessage("Unable to move to new service info record");
    return false;
  }
  Variant key(Null);
  if (db::GetField(rs, "ServiceInfoResponseKey", lyxdtKey, key) < 0) {
    AddDbMessage("Unable to get key of new service info record");
    return false;
  }
  // Without a key the answer would still look new, and the next save would insert it a second
  // time.
  if (key.IsNull()) {
    AddMessage("Key of new service info record is null");
    return false;
  }
  answer.vntServiceInfoResponseKey = key;
  return true;
}

// Adds the row, then the quantity if there is one, and last fetches the key. A missing response
// date becomes today in the working answer too, so memory and table agree. A quantity question
// answered with text that is no number is stored as an answer but adds no quantity row.
bool InsertAnswer(int16_t rs, const WorkingService& record, InfoAnswer& answer,
                  const Question& q, const Date& today) {
  if (Missing(answer.vntResponseDate)) answer.vntResponseDate = today;
  if (db::AddNew(rs) < 0) {
    AddDbMessage("Unable to add new service info record");
    return false;
  }
  if (!WriteAnswerRow(rs, &record.vntServiceKey, q.code, answer)) return false;
  if (q.quantity && IsQuantityText(answer.strResponse) &&
      !AddServiceQuantity(record.vntServiceKey, answer.strResponse))
    return false;
  return ReadNewAnswerKey(rs, answer);
}

// Reads the two keys of the current answer row.
bool ReadAnswerKeys(int16_t rs, Variant& answer_key, Variant& service_key) {
  db::BeginFieldBatch(rs);
  db::GetFieldB("ServiceInfoResponseKey", lyxdtKey, answer_key);
  db::GetFieldB("ServiceKey", lyxdtKeyRef, service_key);
  if (db::FieldBatchStatus() < 0) {
    AddDbMessage("Unable to get service info key");
    return false;
  }
  if (answer_key.IsNull()) {
    AddMessage("Service info key is null");
    return false;
  }
  if (service_key.IsNull()) {
    AddMessage("Service key is null");
    return false;
  }
  return true;
}

// Handles the rows picked by ChangedAnswerKeys one by one and stops at the first failure. With no
// changed answers the resultset is empty and the loop does not start.
bool UpdateAnswerRows(int16_t rs, const Date& today) {
  while (!db::IsEOF(rs)) {
    Variant answer_key(Null), service_key(Null);
    if (!ReadAnswerKeys(rs, answer_key, service_key)) return false;
    if (!UpdateAnswerRow(rs, answer_key, service_key, today)) return false;
    if (db::IsEOF(rs)) break;  // the only row left was just deleted
    if (db::MoveNext(rs) < 0) {
      AddDbMessage("Unable to move to next service info record");
      return false;
    }
  }
  return true;
}

}  // namespace

// Compares records at the same index in snapshot and working list, so records appended since the
// snapshot are passed over; their answers are left to InsertNewAnswers. Only the text counts: a
// changed response date alone does not list the key.
void ChangedAnswerKeys(std::string& key_list) {
  key_list.clear();
  const ServiceState& s = Services();
  const size_t n = std::min(s.snapshot.size(), s.working.size());
  for (size_t i = 0; i < n; ++i) {
    const WorkingService& record = s.working[i];
    if (!record.blnLoaded) continue;
    for (int32_t j = 1; j <= AnswerCount(record); ++j) {
      const InfoAnswer& answer = record.info(j);
      if (Missing(answer.vntServiceInfoResponseKey)) continue;
      // The old answer is searched by key and not by position, so an answer that moved within the
      // record is still compared with its own earlier text. A key absent from the snapshot counts
      // as changed.
      const int32_t old = FindAnswer(s.snapshot[i], answer.vntServiceInfoResponseKey);
      if (old != 0 && s.snapshot[i].info(old).strResponse == answer.strResponse) continue;
      if (!key_list.empty()) key_list += ",";
      key_list += db::VBToQuery(answer.vntServiceInfoResponseKey, lyxdtKey);
    }
  }
}

// With three questions and five answers, answers 4 and 5 are looked at. Empty surplus answers are
// accepted. An unknown type counts as having no questions, so any answer text makes the result
// true.
bool AnswersBeyondQuestions(const WorkingService& record) {
  const int32_t t = FindServiceType(record.strServiceType);
  const auto questions = t == 0 ? 0 : static_cast<int32_t>(ServiceTypeAt(t).info.size());
  for (int32_t j = questions + 1; j <= AnswerCount(record); ++j)
    if (!record.info(j).strResponse.empty()) return true;
  return false;
}

// The question check covers every working record before the database is touched, so a refusal
// leaves the tables as they were.
bool SaveInfoResponses() {
  for (const WorkingService& record : Services().working) {
    if (!AnswersBeyondQuestions(record)) continue;
    AddMessage(kAnswersBeyondQuestions);
    return false;
  }
  const Date today = Date::Today();
  std::string keys;
  ChangedAnswerKeys(keys);
  // An empty IN list is not valid SQL, so a condition that matches no row takes its place. The
  // query still has to run, because new answers are added through its resultset.
  const std::string clause =
      keys.empty() ? "(0 <> 0)" : "ServiceInfoResponseKey IN(" + keys + ")";
  db::QueryRecord query;
  if (db::BuildQuery(0, query, kAnswersSql,
                     db::QueryParams({"Where Clause", db::TypeOf(lyxdtNonField), clause})) < 0) {
    AddDbMessage("Unable to build query to update service info records");
    return false;
  }
  const int16_t rs = db::Query(lyxrtSharedKeyset, query);
  if (rs < 0) {
    AddDbMessage("Unable to perform query to update service info records");
    return false;
  }
  // Inserts are tried only after all updates succeeded, and the resultset is closed in either
  // case.
  const bool ok = UpdateAnswerRows(rs, today) && InsertNewAnswers(rs, today);
  db::CloseResultset(rs);
  return ok;
}

// Brings the current row in line with its working answer. An empty text deletes the row; other
// text is written with the code of the question at that position. The row's own service key
// decides which working record is searched.
bool UpdateAnswerRow(int16_t rs, const Variant& answer_key, const Variant& service_key,
                     const Date& today) {
  const int32_t i = FindServiceIndex(service_key);
  if (i == 0) {
    AddMessage("Service key is not defined");
    return false;
  }
  WorkingService& record = WorkingAt(i);
  const int32_t j = FindAnswer(record, answer_key);
  // A row whose answer is no longer held by the working record is left unchanged, and this is not
  // an error.
  if (j == 0) return true;
  InfoAnswer& answer = record.info(j);
  const Question q = QuestionOf(record, j);
  if (answer.strResponse.empty()) return DeleteAnswerRow(rs, answer, service_key, q);
  if (Missing(answer.vntResponseDate)) answer.vntResponseDate = today;
  if (db::Edit(rs, -1) < 0) {
    AddDbMessage("Unable to edit service info record");
    return false;
  }
  if (!WriteAnswerRow(rs, nullptr, q.code, answer)) return false;
  return !q.quantity || !IsQuantityText(answer.strResponse) ||
         AddServiceQuantity(service_key, answer.strResponse);
}

// An answer is new when it has text but no key. Answers deleted just before have lost their key
// but are empty as well, so they are not inserted again, and a successful insert sets the key that
// stops a repeat.
bool InsertNewAnswers(int16_t rs, const Date& today) {
  for (int32_t i = 1; i <= WorkingCount(); ++i) {
    WorkingService& record = WorkingAt(i);
    // Answers of a service that has no row could never be found again.
    if (Missing(record.vntServiceKey)) continue;
    for (int32_t j = 1; j <= AnswerCount(record); ++j) {
      InfoAnswer& answer = record.info(j);
      if (!Missing(answer.vntServiceInfoResponseKey) || answer.strResponse.empty()) continue;
      if (!InsertAnswer(rs, record, answer, QuestionOf(record, j), today)) return false;
    }
  }
  return true;
}

// Adds a promotion row when the record lies beyond the snapshot or when its offer code and
// promotion differ from those last posted. A record beyond the snapshot gets its row even if both
// texts are empty.
bool AddServicePromotion(int32_t index) {
  WorkingService& record = WorkingAt(index);
  // The tab keeps the two parts apart: "AB" with "C" and "A" with "BC" would otherwise give the
  // same text.
  const std::string posted = record.strOfferCode + "\t" + record.strPromotionID;
  const bool stored = index <= static_cast<int32_t>(Services().snapshot.size());
  if (stored && posted == record.strPostedPromotion) return true;
  db::QueryRecord* q = db::StandingQuery(
      Answers().add_promotion, kAddPromotionSql,
      db::QueryParams({"Customer Key", db::TypeOf(lyxdtKeyRef), Null, "Service Key",
                       db::TypeOf(lyxdtKeyRef), Null, "Promotion ID", db::TypeOf(lyxdtString),
                       "", "Offer Code", db::TypeOf(lyxdtString), "", "Start Date",
                       db::TypeOf(lyxdtDate), Null, "Create User ID", db::TypeOf(lyxdtString),
                       "", "Create Date Time", db::TypeOf(lyxdtDateTime), Null}));
  if (!q) {
    AddDbMessage("Unable to build query to add service promotion");
    return false;
  }
  if (!SetCreationFields(*q, record.vntServiceKey, Date::Now()) ||
      db::SetParameter(*q, "Promotion ID", record.strPromotionID) < 0 ||
      db::SetParameter(*q, "Offer Code", record.strOfferCode) < 0) {
    AddDbMessage("Unable to set up query to add service promotion");
    return false;
  }
  if (db::Execute(*q) < 0) {
    AddDbMessage("Unable to add service promotion");
    return false;
  }
  // Set only after the insert succeeded, so a failed attempt does not pass for a posted one on the
  // next call.
  record.strPostedPromotion = posted;
  return true;
}

// Adds a row and leaves earlier quantities of the service in place. The text must be a number: the
// callers here test it with IsQuantityText or pass "0", since other text ends in the set-up
// failure below.
bool AddServiceQuantity(const Variant& service_key, std::string_view quantity) {
  db::QueryRecord* q = db::StandingQuery(
      Answers().add_quantity, kAddQuantitySql,
      db::QueryParams({"Customer Key", db::TypeOf(lyxdtKeyRef), Null, "Service Key",
                       db::TypeOf(lyxdtKeyRef), Null, "Quantity", db::TypeOf(lyxdtLong), Null,
                       "Start Date", db::TypeOf(lyxdtDate), Null, "Create User ID",
                       db::TypeOf(lyxdtString), "", "Create Date Time",
                       db::TypeOf(lyxdtDateTime), Null}));
  if (!q) {
    AddDbMessage("Unable to build query to add service quantity");
    return false;
  }
  const auto value = QuantityOf(quantity);
  if (!value || !SetCreationFields(*q, service_key, Date::Now()) ||
      db::SetParameter(*q, "Quantity", *value) < 0) {
    AddDbMessage("Unable to set up query to add service quantity");
    return false;
  }
  if (db::Execute(*q) < 0) {
    AddDbMessage("Unable to add service quantity");
    return false;
  }
  return true;
}

// Removes every promotion row of the service, whatever its start date. It uses a slot apart from
// the one for quantities because the two statements differ.
bool DeleteServicePromotions(const Variant& service_key) {
  return DeleteHistory(Answers().delete_promotions, kDeletePromotionsSql,
                       {"Unable to build query to delete service promotion",
                        "Unable to set up query to delete service promotion",
                        "Unable to delete service promotion"},
                       service_key);
}

bool DeleteServiceQuantities(const Variant& service_key) {
  return DeleteHistory(Answers().delete_quantities, kDeleteQuantitiesSql,
                       {"Unable to build query to delete service quantity",
                        "Unable to set up query to delete service quantity",
                        "Unable to delete service quantity"},
                       service_key);
}

}  // namespace lyx
