/*
 * Derives levels, display order and flags of the thread's working services from their parent keys
 * and the catalogue. Levels come first, because finding them also proves that every parent key
 * names a record and that no chain loops. The ordered list is then built depth first from the
 * parentless records, and the flag steps walk that list. Closable flags start from status and end
 * date and are then switched off by package minimums; processing flags depend on required answers.
 * The ordered list holds 1-based working indexes, while parent links and child lists are 0-based.
 */
#include "services/package_derivation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "interface/messages.h"
#include "reference/service_catalogue.h"
#include "services/service_record.h"

namespace lyx {
namespace {

using Indexes = std::vector<int32_t>;  // 0-based positions in a list

bool NoKey(const Variant& key) { return key.IsNull() || key.IsEmpty(); }

// The 0-based working index of each record's parent, -1 for a top-level
// record; false when a parent key names no record.
bool FindParents(Indexes& parent) {
  const std::vector<WorkingService>& w = Services().working;
  parent.assign(w.size(), -1);
  for (size_t i = 0; i < w.size(); ++i) {
    if (NoKey(w[i].vntParentServiceKey)) continue;
    const int32_t p = FindServiceIndex(w[i].vntParentServiceKey);
    if (p == 0) return false;
    // FindServiceIndex counts from 1 and uses 0 for no match, so the first record is stored as 0
    // and -1 stays free for top-level records.
    parent[i] = p - 1;
  }
  return true;
}

// The depth of every record (1 for a top-level one) by following the
// parent chains; false when a chain comes back on itself.
bool Depths(const Indexes& parent, Indexes& depth) {
  // Both markers lie below the smallest real depth, so one array can tell unvisited, currently
  // walked and finished records apart. Parents {-1, 0, 1} give depths 1, 2 and 3.
  constexpr int32_t kUnknown = 0, kOnChain = -1;
  depth.assign(parent.size(), kUnknown);
  Indexes chain;
  for (size_t i = 0; i < parent.size(); ++i) {
    chain.clear();
    auto j = static_cast<int32_t>(i);
    while (depth[j] == kUnknown && parent[j] >= 0) {
      depth[j] = kOnChain;
      chain.push_back(j);
      j = parent[j];
    }
    // Marks of earlier walks have already been replaced by depths, so a mark met here belongs to
    // the present chain and the record is its own ancestor. A record naming itself as parent ends
    // here too.
    if (depth[j] == kOnChain) return false;
    if (depth[j] == kUnknown) depth[j] = 1;
    int32_t d = depth[j];
    // The chain was collected from the child upwards, so it is unwound backwards: the record just
    // below the known one gets d + 1, the next d + 2.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) depth[*it] = ++d;
  }
  return true;
}

// A parentless record gets "X" when nothing hangs below it and "1" when it has children; a child
// gets its depth as text, so a grandchild is "3". If the check fails, the levels stay at the "X"
// and "" of the first loop.
bool AssignLevels() {
  std::vector<WorkingService>& w = Services().working;
  for (WorkingService& r : w) r.strPackageLevel = NoKey(r.vntParentServiceKey) ? "X" : "";
  Indexes parent, depth;
  if (!FindParents(parent) || !Depths(parent, depth)) return false;
  for (size_t i = 0; i < w.size(); ++i)
    if (parent[i] >= 0) w[i].strPackageLevel = std::to_string(depth[i]);
  for (size_t i = 0; i < w.size(); ++i)
    if (parent[i] >= 0 && parent[static_cast<size_t>(parent[i])] < 0)
      w[parent[i]].strPackageLevel = "1";
  return true;
}

// The working indexes of the records naming each parent key, in working order.
std::unordered_map<std::string, Indexes> ChildrenByParentKey() {
  const std::vector<WorkingService>& w = Services().working;
  std::unordered_map<std::string, Indexes> children;
  for (size_t i = 0; i < w.size(); ++i)
    if (!NoKey(w[i].vntParentServiceKey))
      children[KeyText(w[i].vntParentServiceKey)].push_back(static_cast<int32_t>(i));
  return children;
}

std::string PackageOf(const WorkingService& r) {
  const int32_t t = FindServiceType(r.strServiceType);
  return t ? ServiceTypeAt(t).package : std::string();
}

// The children of record p in the order they are placed: package
// position, then ServiceID (binary), then working order.
Indexes SortedChildren(int32_t p, const std::unordered_map<std::string, Indexes>& children) {
  const std::vector<WorkingService>& w = Services().working;
  if (NoKey(w[p].vntServiceKey)) return {};
  const auto it = children.find(KeyText(w[p].vntServiceKey));
  if (it == children.end()) return {};
  const std::string package = PackageOf(w[p]);
  std::vector<std::pair<int16_t, int32_t>> keyed;
  for (int32_t c : it->second)
    keyed.emplace_back(GetPackageTypePosition(package, w[c].strServiceType), c);
  // Positions 2, 1, 1 with ServiceIDs "A", "C", "B" come out as third, second, first. The stable
  // sort is what keeps full ties in working order.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return w[a.second].strServiceID < w[b.second].strServiceID;
  });
  Indexes out;
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

void Place(int32_t i) {
  ServiceState& s = Services();
  s.working[i].blnPlaced = true;
  s.ordered.push_back(i + 1);
}

// Places record `root` and, depth first, every record below it.
void PlaceTree(int32_t root, const std::unordered_map<std::string, Indexes>& children) {
  // An open record on the stack: its sorted children and the next one to place. Using a stack
  // instead of recursion keeps deep nesting off the call stack.
  struct Level {
    Indexes children;
    size_t next = 0;
  };
  Place(root);
  std::vector<Level> stack;
  stack.push_back(Level{SortedChildren(root, children)});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.children.size()) {
      stack.pop_back();
      continue;
    }
    // The child is read and next advanced before the push below, because push_back may move the
    // levels and leave top dangling.
    const int32_t c = top.children[top.next++];
    // Records sharing one key would list the same children, and the mark keeps those from being
    // placed twice.
    if (Services().working[c].blnPlaced) continue;
    Place(c);
    stack.push_back(Level{SortedChildren(c, children)});
  }
}

// Relies on AssignLevels having succeeded: records in a loop hang below no parentless record and
// would be left out of the list. The marks are cleared for the whole list before the first tree is
// placed.
void BuildOrderedList() {
  ServiceState& s = Services();
  s.ordered.clear();
  s.ordered.reserve(s.working.size());
  for (size_t i = 0; i < s.working.size(); ++i) {
    s.working[i].blnPlaced = false;
    s.working[i].intWorkIndex = static_cast<int32_t>(i + 1);
  }
  const auto children = ChildrenByParentKey();
  for (size_t i = 0; i < s.working.size(); ++i)
    if (NoKey(s.working[i].vntParentServiceKey)) PlaceTree(static_cast<int32_t>(i), children);
}

// After a failed check: the working records in working order.
void OrderAsWorking() {
  ServiceState& s = Services();
  s.ordered.clear();
  for (size_t i = 0; i < s.working.size(); ++i) {
    s.working[i].intWorkIndex = static_cast<int32_t>(i + 1);
    s.ordered.push_back(static_cast<int32_t>(i + 1));
  }
}

// The record at a position (0-based) of the ordered list.
WorkingService& OrderedAt(size_t position) { return WorkingAt(Services().ordered[position]); }

void SetClosable(size_t ordered_index, bool value) {
  OrderedAt(ordered_index).blnIsClosable = value;
}

// Status "C" counts as closable only while the end date lies after today; an end date of today,
// whatever its time, does not.
bool ClosableByStatus(const WorkingService& r, Date today) {
  const std::string& st = r.strStatus;
  if (st == "R" || st == "N" || st == "O" || st == "A" || st == "S") return true;
  if (st != "C" || !r.vntEndDate.IsDateLike()) return false;
  const auto end = r.vntEndDate.ToDate();
  return end && end->DateOnly() > today;
}

// The count table of one package: its item groups and their items, in
// catalogue order, with the ordered-list indexes of the children counted.
struct ItemCount {
  std::string service_type;
  int32_t minimum = 0;
  Indexes children;
};
struct GroupCount {
  int32_t minimum = 0;
  std::vector<ItemCount> items;
  int32_t count = 0;
};
using CountTable = std::vector<GroupCount>;

// A minimum that gives no number becomes 0, and ApplyMinimums then has nothing to enforce, since a
// count of at least 1 is above it.
CountTable EmptyCountTable(const std::string& package) {
  const ServiceCatalogue& cat = Catalogue();
  CountTable table;
  for (const PackageItemGroupEntry& g : cat.item_groups) {
    if (g.package != package) continue;
    GroupCount group{g.min_quantity.ToLong().value_or(0), {}, 0};
    for (const PackageItemEntry& item : cat.items)
      if (!item.group_key.IsNull() && item.group_key == g.key)
        group.items.push_back({item.service_type, item.min_quantity.ToLong().value_or(0), {}});
    table.push_back(std::move(group));
  }
  return table;
}

// Counts a child in the first item (of the first group) of its type.
void CountChild(CountTable& table, const std::string& service_type, int32_t ordered_index) {
  // Returning at the first match keeps a type listed in several groups from being counted twice. A
  // type found in no group is not counted and keeps its flag from the status.
  for (GroupCount& g : table)
    for (ItemCount& item : g.items)
      if (item.service_type == service_type) {
        item.children.push_back(ordered_index);
        ++g.count;
        return;
      }
}

// Closing one child at or below a minimum would break it, so all children of that item or group
// are locked. With a minimum of 2, two children are both locked, while three stay as they were.
void ApplyMinimums(const CountTable& table) {
  for (const GroupCount& g : table) {
    const bool group_at_minimum = g.count >= 1 && g.count <= g.minimum;
    for (const ItemCount& item : g.items) {
      const auto n = static_cast<int32_t>(item.children.size());
      const bool item_at_minimum = n >= 1 && n <= item.minimum;
      if (group_at_minimum || item_at_minimum)
        for (int32_t c : item.children) SetClosable(static_cast<size_t>(c), false);
    }
  }
}

// The ordered-list indexes of the records naming each parent key.
std::unordered_map<std::string, Indexes> OrderedChildren() {
  const size_t n = Services().ordered.size();
  std::unordered_map<std::string, Indexes> children;
  for (size_t i = 0; i < n; ++i)
    if (!NoKey(OrderedAt(i).vntParentServiceKey))
      children[KeyText(OrderedAt(i).vntParentServiceKey)].push_back(static_cast<int32_t>(i));
  return children;
}

void ApplyPackageRules() {
  const size_t n = Services().ordered.size();
  const auto children = OrderedChildren();
  std::unordered_map<std::string, CountTable> empty_tables;
  for (size_t i = 0; i < n; ++i) {
    const WorkingService& parent = OrderedAt(i);
    const std::string package = PackageOf(parent);
    if (package.empty() || NoKey(parent.vntServiceKey)) continue;
    const auto kids = children.find(KeyText(parent.vntServiceKey));
    if (kids == children.end()) continue;
    auto cached = empty_tables.find(package);
    if (cached == empty_tables.end())
      cached = empty_tables.emplace(package, EmptyCountTable(package)).first;
    // The cached table must stay empty for the next parent with the same package, so counting is
    // done on a copy.
    CountTable table = cached->second;
    for (int32_t c : kids->second)
      CountChild(table, OrderedAt(static_cast<size_t>(c)).strServiceType, c);
    ApplyMinimums(table);
  }
}

// The status pass must come first: it overwrites every flag, whereas the package rules only switch
// flags off.
void SetClosableFlags() {
  const Date today = Date::Today();
  for (size_t i = 0; i < Services().ordered.size(); ++i)
    SetClosable(i, ClosableByStatus(OrderedAt(i), today));
  ApplyPackageRules();
}

// Answers match questions by position, so a required third question needs a non-empty answer 3. A
// loaded record whose known type has no required questions passes.
bool OkForProcessing(const WorkingService& r) {
  const int32_t t = FindServiceType(r.strServiceType);
  if (!r.blnLoaded || t == 0) return false;
  const std::vector<ServiceInfoRef>& questions = ServiceTypeAt(t).info;
  for (size_t i = 0; i < questions.size(); ++i) {
    if (!ServiceInfoAt(questions[i].info_index).required) continue;
    const auto position = static_cast<long>(i + 1);
    if (r.info.UBound() == 0 || !r.info.Contains(position) || r.info(position).strResponse.empty())
      return false;
  }
  return true;
}

void SetProcessingFlags() {
  for (int32_t w : Services().ordered) {
    WorkingService& r = WorkingAt(w);
    r.blnIsOKForProcessing = OkForProcessing(r);
  }
}

}  // namespace

// The key index is rebuilt before the parent keys are looked up, and the ordered list before the
// flags, which are set through it. On failure the flag steps are skipped, but the ordered list
// still covers every working record.
bool PackageDerivation() {
  RebuildKeyIndex();
  if (!AssignLevels()) {
    AddMessage("Service has an invalid parent service key");
    OrderAsWorking();
    return false;
  }
  BuildOrderedList();
  SetClosableFlags();
  SetProcessingFlags();
  return true;
}

}  // namespace lyx
