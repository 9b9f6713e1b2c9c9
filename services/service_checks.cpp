#include "services/service_checks.h"

#include <string_view>
#include <unordered_map>

#include "customers/working_customer.h"
#include "database/db_convert.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "reference/value_ops.h"
#include "services/service_load.h"
#include "services/service_save.h"

namespace lyx {
namespace {

constexpr const char* kStoredRowsSql = "SELECT * FROM tblService WHERE [Where Clause]";
constexpr const char* kCustomerIDsSql =
    "SELECT ServiceKey, ServiceID, OriginalServiceKey FROM tblService "
    "WHERE CustomerKey = [Customer Key]";

bool Missing(const Variant& v) { return v.IsNull() || v.IsEmpty(); }


// A value as writing it with its data type stores it; dates by their day.
Variant AsStored(const Variant& v, int16_t type) {
  const Variant stored = db::VBToDB(v, type);
  if (type == lyxdtDate && stored.IsDate()) return stored.AsDate().DateOnly();
  return stored;
}

std::string TextAsStored(const std::string& text) {
  return db::VBToDB(Variant(text), lyxdtString).ToText().value_or("");
}

// The stored row against the record the caller loaded, on the fields that
// record holds (flags of ForEachComparedField).
struct StoredAsLoaded {
  bool header_only = false;  // a header-only record holds the header fields
  bool pending = false;      // an ordered record: loads replace its dates
  bool inputs = false;       // the caller's inputs are not compared
  bool Skip(int flags) const {
    return (header_only && !(flags & kFieldHeader)) || (pending && (flags & kFieldPending)) ||
           (inputs && (flags & kFieldInput));
  }
  bool operator()(const Variant& stored, const Variant& loaded, int16_t type, int flags) const {
    return Skip(flags) || CompareValues(AsStored(stored, type), AsStored(loaded, type)) == 0;
  }
  bool operator()(const std::string& stored, const std::string& loaded, int16_t, int flags) const {
    return Skip(flags) || TextAsStored(stored) == TextAsStored(loaded);
  }
  bool operator()(bool stored, bool loaded, int16_t, int flags) const {
    return Skip(flags) || stored == loaded;
  }
};

bool RowMatches(const WorkingService& stored, const WorkingService& loaded, StoredCheck check) {
  if (check == StoredCheck::kStatus) return stored.strStatus == loaded.strStatus;
  StoredAsLoaded same;
  same.header_only = !loaded.blnLoaded;
  same.pending = stored.strStatus == "R" && loaded.strStatus == "R";
  same.inputs = check == StoredCheck::kButCancelReason;
  return ForEachComparedField(stored, loaded, same);
}

int16_t OpenQuery(const std::string& sql, const Variant& parameter_name, DataType type,
                  const Variant& value) {
  db::QueryRecord query;
  if (db::BuildQuery(0, query, sql, db::QueryParams({parameter_name, db::TypeOf(type), value})) <
      0) {
    AddDbMessage("Unable to build query to check stored services");
    return -1;
  }
  const int16_t rs = db::Query(lyxrtStatic, query);
  if (rs < 0) AddDbMessage("Unable to query to check stored services");
  return rs;
}

// Moves to the next row; False, with the message, when the move fails.
bool NextRow(int16_t rs) {
  if (db::MoveNext(rs) >= 0) return true;
  AddDbMessage("Unable to move to next service record");
  return false;
}

// Reads the rows of rs; each one whose key is among `unread` is compared
// and taken out. The first working index that differs, 0, or -1.
int32_t CompareRows(int16_t rs, std::unordered_map<std::string, int32_t>& unread,
                    StoredCheck check) {
  while (!db::IsEOF(rs)) {
    WorkingService stored;
    if (!ReadServiceRow(rs, true, stored)) return -1;
    const auto it = unread.find(KeyText(stored.vntServiceKey));
    if (it != unread.end()) {
      const int32_t index = it->second;
      unread.erase(it);
      const WorkingService* loaded = LoadedFormOf(index);
      if (loaded && !RowMatches(stored, *loaded, check)) return index;
    }
    if (!NextRow(rs)) return -1;
  }
  return 0;
}

// ---- Service IDs ----

// ServiceID -> the chains of records that hold it (a chain: the records
// that share one original key).
using IdHolders = std::unordered_map<std::string, std::vector<std::string>>;

// The chain of a working record: its original key; a copy made in this
// call follows the record it was copied from; a service not yet stored is
// a chain of its own.
std::string ChainOf(int32_t j) {
  for (int32_t depth = 0; depth <= WorkingCount(); ++depth) {
    const WorkingService& r = WorkingAt(j);
    if (!Missing(r.vntOriginalServiceKey)) return KeyText(r.vntOriginalServiceKey);
    if (r.source_index < 1 || r.source_index > WorkingCount() || r.source_index == j) break;
    j = r.source_index;
  }
  const WorkingService& r = WorkingAt(j);
  return Missing(r.vntServiceKey) ? "new " + std::to_string(j) : KeyText(r.vntServiceKey);
}

// Whether working record i takes a ServiceID in this save: a new service
// (not a copy, which keeps its service's ID), or a stored one given
// another ID.
bool TakesID(int32_t i) {
  const WorkingService& r = WorkingAt(i);
  const std::string id = TextAsStored(r.strServiceID);
  if (id.empty()) return false;
  if (i > SnapshotCount()) return Missing(r.vntServiceKey) && r.source_index < 1;
  return !Missing(r.vntServiceKey) && ServiceChanged(i) &&
         id != TextAsStored(SnapshotAt(i).strServiceID);
}

// The customer's stored IDs as they stand after this save (a stored service
// the save rewrites holds its new ID), with the chain of each stored key.
bool ReadStoredIDs(IdHolders& holders, std::unordered_map<std::string, std::string>& chains) {
  const int16_t rs =
      OpenQuery(kCustomerIDsSql, "Customer Key", lyxdtKey, WorkingCustomer().CustomerKey);
  if (rs < 0) return false;
  bool ok = true;
  while (ok && !db::IsEOF(rs)) {
    Variant key, id, original;
    ok = db::GetField(rs, "ServiceKey", lyxdtKey, key) >= 0 &&
         db::GetField(rs, "ServiceID", lyxdtString, id) >= 0 &&
         db::GetField(rs, "OriginalServiceKey", lyxdtKeyRef, original) >= 0;
    if (!ok) {
      AddDbMessage("Unable to get service key");
      break;
    }
    const std::string chain = KeyText(Missing(original) ? key : original);
    chains[KeyText(key)] = chain;
    const int32_t i = FindServiceIndex(key);
    const bool rewritten = i >= 1 && i <= SnapshotCount() && ServiceChanged(i);
    holders[TextAsStored(rewritten ? WorkingAt(i).strServiceID : id.ToText().value_or(""))]
        .push_back(chain);
    ok = NextRow(rs);
  }
  db::CloseResultset(rs);
  return ok;
}

}  // namespace

bool ServiceIDsFree() {
  std::vector<int32_t> takers;
  for (int32_t i = 1; i <= WorkingCount(); ++i)
    if (TakesID(i)) takers.push_back(i);
  if (takers.empty()) return true;
  IdHolders holders;
  std::unordered_map<std::string, std::string> chains;
  if (!ReadStoredIDs(holders, chains)) return false;
  for (int32_t j = SnapshotCount() + 1; j <= WorkingCount(); ++j)
    if (Missing(WorkingAt(j).vntServiceKey))
      holders[TextAsStored(WorkingAt(j).strServiceID)].push_back(ChainOf(j));
  for (int32_t i : takers) {
    const WorkingService& r = WorkingAt(i);
    const auto stored = chains.find(KeyText(r.vntServiceKey));
    const std::string chain =
        Missing(r.vntServiceKey) || stored == chains.end() ? ChainOf(i) : stored->second;
    const std::string id = TextAsStored(r.strServiceID);
    for (const std::string& other : holders[id]) {
      if (other == chain) continue;
      AddMessage("ServiceID " + id + " is already used by another service of the customer");
      return false;
    }
  }
  return true;
}

const WorkingService* LoadedFormOf(int32_t index) {
  const std::string key = KeyText(WorkingAt(index).vntServiceKey);
  if (index >= 1 && index <= SnapshotCount() && KeyText(SnapshotAt(index).vntServiceKey) == key)
    return &SnapshotAt(index);
  if (key.empty()) return nullptr;
  for (const WorkingService& s : Services().snapshot)
    if (KeyText(s.vntServiceKey) == key) return &s;
  return nullptr;
}

int32_t FirstChangedByAnotherUser(const std::vector<int32_t>& indexes, StoredCheck check) {
  if (check == StoredCheck::kNone) return 0;
  std::unordered_map<std::string, int32_t> unread;
  std::string keys;
  for (int32_t i : indexes) {
    const Variant& key = WorkingAt(i).vntServiceKey;
    if (Missing(key) || !LoadedFormOf(i) || !unread.emplace(KeyText(key), i).second) continue;
    keys += (keys.empty() ? "" : ",") + db::VBToQuery(key, lyxdtKey);
  }
  if (keys.empty()) return 0;
  const int16_t rs =
      OpenQuery(kStoredRowsSql, "Where Clause", lyxdtNonField, "ServiceKey IN(" + keys + ")");
  if (rs < 0) return -1;
  const int32_t found = CompareRows(rs, unread, check);
  db::CloseResultset(rs);
  if (found != 0) return found;
  // A row that is gone was deleted by another user.
  int32_t gone = 0;
  for (const auto& [key, index] : unread)
    if (gone == 0 || index < gone) gone = index;
  return gone;
}

bool StoredServicesUnchanged(const std::vector<int32_t>& indexes, StoredCheck check) {
  const int32_t changed = FirstChangedByAnotherUser(indexes, check);
  if (changed == 0) return true;
  if (changed < 0) return false;
  const WorkingService* loaded = LoadedFormOf(changed);
  const std::string& id = (loaded ? *loaded : WorkingAt(changed)).strServiceID;
  AddMessage((id.empty() ? std::string("A service") : "Service " + id) +
             " has been changed by another user since it was loaded");
  return false;
}

}  // namespace lyx
