/*
 * Builds the text of a work order from label=value lines and optional [Changes] and [Notes]
 * sections, each function appending to the caller's string. A function that can fail reports the
 * reason and returns false, and the string may then hold part of the text, so the caller must drop
 * it. The full listing also needs the parent's service ID, which is read from tblService and
 * remembered in the thread's event state, so that a run of services under one parent needs one
 * query.
 */
#include "events/event_text.h"

#include <memory>

#include "customers/working_customer.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "events/event_credentials.h"
#include "events/event_state.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "reference/code_tables.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"

namespace lyx {
namespace {

void AddLine(std::string& text, std::string_view label, std::string_view value) {
  text.append(label).append("=").append(value).append(kCrLf);
}

// The response text of answer k (1-based), "" when there is none.
const std::string& Response(const WorkingService& r, int32_t k) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string none;
  return r.info.Contains(k) ? r.info(k).strResponse : none;
}

// The position (1-based) of a question code in a type's list, 0 when absent.
int32_t QuestionPosition(const ServiceTypeEntry& type, const std::string& code) {
  for (size_t k = 0; k < type.info.size(); ++k)
    if (type.info[k].code == code) return static_cast<int32_t>(k + 1);
  return 0;
}

const std::string& Description(const ServiceInfoRef& q) {
  return ServiceInfoAt(q.info_index).description;
}

// The answers that differ on questions both types ask, then every answer
// to a question only the after-type asks.
void AppendAnswerChanges(const ServiceTypeEntry& bt, const WorkingService& before,
                         const ServiceTypeEntry& at, const WorkingService& after,
                         std::string& text) {
  // Answers are matched by question code, since the two types may ask the same question at
  // different positions. If a code is second in the before-type and first in the after-type, the
  // before-record's answer 2 is compared with the after-record's answer 1. A question only the
  // before-type asks gives no line.
  for (size_t k = 0; k < bt.info.size(); ++k) {
    const int32_t pos = QuestionPosition(at, bt.info[k].code);
    if (pos == 0) continue;
    const std::string& now = Response(after, pos);
    if (Response(before, static_cast<int32_t>(k + 1)) != now)
      AddLine(text, Description(bt.info[k]), now);
  }
  // These lines are written even when the answer is empty. If both records have the same type,
  // this loop adds nothing.
  for (size_t k = 0; k < at.info.size(); ++k)
    if (QuestionPosition(bt, at.info[k].code) == 0)
      AddLine(text, Description(at.info[k]), Response(after, static_cast<int32_t>(k + 1)));
}

db::QueryRecord* ParentQuery() {
  return db::StandingQuery(Events().parent_query,
                           "SELECT ServiceID FROM tblService WHERE ServiceKey = [Service Key]",
                           db::QueryParams({"Service Key", db::TypeOf(lyxdtKeyRef), Null}));
}

// Reads the ServiceID of the parent row; the resultset is the caller's to close.
bool ReadParentRow(int16_t rs, const Variant& key, std::string& id) {
  // An empty result means the key points at no service. The query itself worked, so a plain
  // message is added without database error text.
  if (db::IsEOF(rs)) {
    AddMessage("Service references missing parent service key " + ToText(key));
    return false;
  }
  Variant v("");
  db::BeginFieldBatch(rs);
  db::GetFieldB("ServiceID", lyxdtString, v);
  if (db::FieldBatchStatus() < 0) {
    AddEventDbMessage("Unable to get service record");
    return false;
  }
  id = ToText(v);
  return true;
}

}  // namespace

bool AppendServiceLines(const WorkingService& r, std::string& text) {
  AddLine(text, "Customer ID", WorkingCustomer().CustomerID);
  std::string parent;
  if (!GetParentServiceID(r.vntParentServiceKey, parent)) return false;
  // A service without a parent gets no parent line, while the reseller line is written in every
  // case.
  if (!parent.empty()) AddLine(text, "Parent Service ID", parent);
  AddLine(text, "Reseller ID", GetResellerID(r.vntResellerKey));
  AddLine(text, "Service ID", r.strServiceID);
  AddLine(text, "Service Type", r.strServiceType);
  if (r.blnAccountFlag) {
    AddLine(text, "Login", r.strLogin);
    AddLine(text, "Password", r.strPassword);
    AddLine(text, "Account Name", r.strName);
  }
  const int32_t t = FindServiceType(r.strServiceType);
  if (t == 0) {
    AddMessage("Service type is missing");
    return false;
  }
  const ServiceTypeEntry& type = ServiceTypeAt(t);
  // Each question of the type gets a line, answered or not. Questions count from 0 in the list and
  // answers from 1, hence k + 1.
  for (size_t k = 0; k < type.info.size(); ++k)
    AddLine(text, Description(type.info[k]), Response(r, static_cast<int32_t>(k + 1)));
  return true;
}

bool AppendChangeLines(const WorkingService& before, const WorkingService& after,
                       std::string& text) {
  if (before.strServiceID != after.strServiceID) AddLine(text, "Service ID", after.strServiceID);
  if (before.strServiceType != after.strServiceType)
    AddLine(text, "Service Type", after.strServiceType);
  if (before.blnAccountFlag) {
    if (before.strLogin != after.strLogin) AddLine(text, "Login", after.strLogin);
    if (before.strPassword != after.strPassword) AddLine(text, "Password", after.strPassword);
    if (before.strName != after.strName) AddLine(text, "Account Name", after.strName);
  }
  const int32_t bt = FindServiceType(before.strServiceType);
  // The after-type is looked up only when the before-type was found; either one missing leads to
  // the same single message.
  const int32_t at = bt ? FindServiceType(after.strServiceType) : 0;
  if (bt == 0 || at == 0) {
    AddMessage("Service type is missing");
    return false;
  }
  AppendAnswerChanges(ServiceTypeAt(bt), before, ServiceTypeAt(at), after, text);
  return true;
}

void AppendChangesSection(const std::string& change_lines, std::string& text) {
  if (change_lines.empty()) return;
  // The preceding lines already end with kCrLf, so the leading one leaves a blank line above the
  // heading.
  text.append(kCrLf).append("[Changes]").append(kCrLf).append(change_lines);
}

void AppendNotesSection(const std::string& notes, std::string& text) {
  if (notes.empty()) return;
  text.append(kCrLf).append("[Notes]").append(kCrLf).append(notes);
}

bool GetParentServiceID(const Variant& key, std::string& id) {
  id.clear();
  // Having no parent is a success with an empty ID, and it leaves the remembered parent alone.
  if (key.IsNull() || key.IsEmpty()) return true;
  EventState& s = Events();
  // A Null parent_key marks the cache as empty. Asking for the same key twice in a row runs the
  // query once.
  if (!s.parent_key.IsNull() && CompareValues(key, s.parent_key) == 0) {
    id = s.parent_id;
    return true;
  }
  db::QueryRecord* q = ParentQuery();
  if (!q) {
    AddEventDbMessage("Unable to build query to get parent service id");
    return false;
  }
  if (db::SetParameter(*q, "Service Key", key) < 0) {
    AddEventDbMessage("Unable to set up query to get parent service id");
    return false;
  }
  const int16_t rs = db::Query(lyxrtStatic, *q);
  if (rs < 0) {
    AddEventDbMessage("Unable to query for parent service id");
    return false;
  }
  const bool ok = ReadParentRow(rs, key, id);
  // The resultset is closed whether or not the row could be read, and after any message about the
  // read has been added.
  db::CloseResultset(rs);
  if (!ok) return false;
  // Only a successful lookup is remembered. A failed one is tried again on the next call, and the
  // earlier entry stays valid for its own key.
  s.parent_key = key;
  s.parent_id = id;
  return true;
}

// The cache is not checked against the table, so it must be dropped when a parent's ServiceID may
// have changed. The built query is kept.
void ForgetParentServiceID() {
  EventState& s = Events();
  s.parent_key = Null;
  s.parent_id.clear();
}

}  // namespace lyx
