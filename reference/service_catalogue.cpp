/*
 * Loads the service catalogue from the database into the thread's state once and answers lookups
 * from it. Each loader hands LoadTable a query, its error texts and callbacks that read a row,
 * register its key and check or attach it. Tables with a unique code also fill an index from code
 * to position. Positions count from 1 throughout, so 0 can mean not found and vectors are read at
 * position minus 1. Later steps build on earlier ones: info items need the infos, package types
 * need packages, groups and items, and the info map needs types and infos.
 */
#include "reference/service_catalogue.h"

#include "interface/messages.h"
#include "interface/records.h"
#include "interface/thread_state.h"
#include "reference/table_loader.h"

namespace lyx {
namespace {

// The single way to the cache in this code; it resolves the state on each call, so every thread
// works on its own catalogue.
ServiceCatalogue& Cat() { return State().reference.catalogue; }

// Replaces Null only; any other value, including 0, passes through unchanged.
Variant NullAs(const Variant& v, const Variant& replacement) {
  return v.IsNull() ? replacement : v;
}

// The list and its index are cleared together, because the index holds positions in the list. This
// also lets a load that failed halfway be run again without finding its own rows as duplicates.
bool LoadInfos(ServiceCatalogue& c) {
  c.infos.clear();
  c.info_index.Clear();
  return LoadTable({
      "SELECT * FROM tblServiceInfo",
      {"Unable to build query for service info records", "Unable to query for service info records",
       "Unable to get service info record", "Unable to move to next service info record",
       "Unable to load service info records"},
      [&] {
        // The entry is appended before its columns are read, and the key callback below works on
        // the last element, so it depends on this callback having run for the same row.
        ServiceInfoEntry& e = c.infos.emplace_back();
        e.code = ReadText("ServiceInfoCode");
        e.description = ReadText("Description");
        e.required = ReadFlag("RequiredFlag");
        e.locked = ReadFlag("LockedFlag");
        e.allow_input = ReadFlag("AllowInputFlag");
        e.modify_event = ReadFlag("ModifyEventFlag");
        e.quantity = ReadFlag("QuantityFlag");
      },
      [&] {
        // The size after appending is the position of the new entry: the first row gets 1, the
        // second 2. A code that the index refuses makes the row a duplicate.
        return c.info_index.Add(c.infos.back().code, static_cast<int32_t>(c.infos.size()))
                   ? RowResult::kOk : RowResult::kDuplicate;
      },
      {}});
}

// Attaches each item to its info entry, so the infos must be loaded first. Nothing is cleared
// here: clearing the infos has already dropped their items. The query order puts the items of one
// info in Sequence order.
bool LoadInfoItems(ServiceCatalogue& c) {
  // These carry the current row from the read callback to the check callback, since an item has no
  // entry of its own to be read into.
  std::string code, description;
  return LoadTable({
      "SELECT ServiceInfoCode, Description FROM tblServiceInfoItem ORDER BY ServiceInfoCode, Sequence",
      {"Unable to build query for service info items", "Unable to query for service info items",
       "Unable to get service info item", "Unable to move to next service info item",
       "Unable to load service info items"},
      [&] {
        code = ReadText("ServiceInfoCode");
        description = ReadText("Description");
      },
      {},
      [&] {
        const int32_t i = c.info_index.Find(code);
        // An item without its info rejects the row, with the code named in the message.
        if (i == 0) {
          AddMessage("Service info item references missing service info code " + code);
          return RowResult::kRejected;
        }
        c.infos[i - 1].items.push_back(description);
        return RowResult::kOk;
      }});
}

// The info list of each type is not read here; it is filled by LoadInfoMap once both types and
// infos are known.
bool LoadTypes(ServiceCatalogue& c) {
  c.types.clear();
  c.type_index.Clear();
  return LoadTable({
      "SELECT * FROM tblServiceType",
      {"Unable to build query for service types", "Unable to query for service types",
       "Unable to get service type info", "Unable to move to next service type",
       "Unable to load service types"},
      [&] {
        ServiceTypeEntry& e = c.types.emplace_back();
        e.service_type = ReadText("ServiceType");
        e.account_flag = ReadFlag("AccountFlag");
        e.description = ReadText("Description");
        e.notes = ReadText("Notes");
        e.switch_operation = ReadText("SwitchOperation");
        e.switch_service_type = ReadText("SwitchServiceType");
        e.switch_service_period = ReadText("SwitchServicePeriod");
        e.switch_promotion = ReadText("SwitchPromotionID");
        e.switch_charge_flag = ReadFlag("SwitchChargeFlag");
        e.open_assignment_type = ReadText("OpenAssignmentType");
        e.open_assignee = ReadText("OpenAssignee");
        e.modify_assignment_type = ReadText("ModifyAssignmentType");
        e.modify_assignee = ReadText("ModifyAssignee");
        e.close_assignment_type = ReadText("CloseAssignmentType");
        e.close_assignee = ReadText("CloseAssignee");
        e.server_group = ReadText("ServerGroupID");
        e.package = ReadText("PackageID");
      },
      [&] {
        return c.type_index.Add(c.types.back().service_type, static_cast<int32_t>(c.types.size()))
                   ? RowResult::kOk : RowResult::kDuplicate;
      },
      {}});
}

// Accepts a period only with an interval and with exactly M, W or D as its unit; a lower-case or
// empty unit is rejected. The message names the period so that the row can be found in the table.
RowResult CheckPeriod(ServicePeriodEntry& e) {
  if (e.interval.IsNull()) {
    AddMessage("Service period '" + e.service_period + "' has an empty service interval");
    return RowResult::kRejected;
  }
  if (e.interval_unit != "M" && e.interval_unit != "W" && e.interval_unit != "D") {
    AddMessage("Service period '" + e.service_period + "' has an invalid service interval unit");
    return RowResult::kRejected;
  }
  return RowResult::kOk;
}

// The order is by unit as text and then by length, so 30 D comes before 1 M, and 1 M before 1 W.
// The period list built from these entries keeps that order, so changing the query reorders what
// the user sees.
bool LoadPeriods(ServiceCatalogue& c) {
  c.periods.clear();
  c.period_index.Clear();
  const bool ok = LoadTable({
      "SELECT * FROM tblServicePeriod ORDER BY ServiceIntervalUnit, ServiceInterval",
      {"Unable to build query for service periods", "Unable to query for service periods",
       "Unable to get service period info", "Unable to move to next service period",
       "Unable to load service periods"},
      [&] {
        ServicePeriodEntry& e = c.periods.emplace_back();
        e.service_period = ReadText("ServicePeriod");
        e.interval = ReadValue("ServiceInterval", lyxdtInteger);
        e.interval_unit = ReadText("ServiceIntervalUnit");
        // A Null type becomes 0, which puts the period among those offered for service types
        // without map rows.
        e.period_type = NullAs(ReadValue("ServicePeriodType", lyxdtInteger), int16_t{0});
        e.end_interval_count = NullAs(ReadValue("EndIntervalCount", lyxdtInteger), int16_t{0});
        // Unlike the two values above, a Null credit interval is kept as Null, so readers of this
        // field must expect it.
        e.credit_interval = ReadValue("CreditInterval", lyxdtInteger);
        e.credit_interval_unit = ReadText("CreditIntervalUnit");
      },
      [&] {
        return c.period_index.Add(c.periods.back().service_period,
                                  static_cast<int32_t>(c.periods.size()))
                   ? RowResult::kOk : RowResult::kDuplicate;
      },
      [&] { return CheckPeriod(c.periods.back()); }});
  // An empty table is a failure even though the query worked. Testing ok first keeps this message
  // from being added after a failed load.
  if (ok && c.periods.empty()) {
    AddMessage("No service periods defined");
    return false;
  }
  return ok;
}

// The join drops map rows whose period does not exist and gives the rows the same unit and length
// order as the periods themselves. There is no key callback, so repeated rows are kept and readers
// must cope with them.
bool LoadPeriodMaps(ServiceCatalogue& c) {
  c.period_maps.clear();
  return LoadTable({
      "SELECT tblServicePeriodMap.* FROM tblServicePeriodMap, tblServicePeriod WHERE "
      "tblServicePeriodMap.ServicePeriod = tblServicePeriod.ServicePeriod ORDER BY "
      "tblServicePeriod.ServiceIntervalUnit, tblServicePeriod.ServiceInterval",
      {"Unable to build query for service period maps", "Unable to query for service period maps",
       "Unable to get service period map info", "Unable to move to next service period map",
       "Unable to load service period maps"},
      [&] {
        ServicePeriodMapEntry& e = c.period_maps.emplace_back();
        e.service_type = ReadText("ServiceType");
        e.service_period = ReadText("ServicePeriod");
      },
      {}, {}});
}

// Groups of all packages share one list ordered by Sequence alone, so readers must filter by
// package; the groups of one package still come out in their own order.
bool LoadGroups(ServiceCatalogue& c) {
  c.groups.clear();
  const bool ok = LoadTable({
      "SELECT * FROM tblServiceTypeGroup ORDER BY Sequence",
      {"Unable to build query for service type groups", "Unable to query for service type groups",
       "Unable to get service type group info", "Unable to move to next service type group",
       "Unable to load service type groups"},
      [&] {
        ServiceTypeGroupEntry& e = c.groups.emplace_back();
        e.group = ReadText("ServiceTypeGroup");
        e.package = ReadText("PackageID");
        e.sequence = ReadValue("Sequence", lyxdtLong);
        e.description = ReadText("Description");
        e.notes = ReadText("Notes", lyxdtMemo);
      },
      {}, {}});
  if (ok && c.groups.empty()) {
    AddMessage("No service type groups defined");
    return false;
  }
  return ok;
}

// Sequence orders the types within a group. The order of the groups themselves comes from the
// groups table, as the type list walks the groups first and then scans these rows for each.
bool LoadGroupMaps(ServiceCatalogue& c) {
  c.group_maps.clear();
  const bool ok = LoadTable({
      "SELECT * FROM tblServiceTypeGroupMap ORDER BY ServiceTypeGroup, Sequence",
      {"Unable to build query for service type group maps",
       "Unable to query for service type group maps", "Unable to get service type group map info",
       "Unable to move to next service type group map", "Unable to load service type group maps"},
      [&] {
        ServiceTypeGroupMapEntry& e = c.group_maps.emplace_back();
        e.group = ReadText("ServiceTypeGroup");
        e.sequence = ReadValue("Sequence", lyxdtLong);
        e.service_type = ReadText("ServiceType");
      },
      {}, {}});
  if (ok && c.group_maps.empty()) {
    AddMessage("No service type group maps defined");
    return false;
  }
  return ok;
}

// The types of a package stay empty here, because they depend on item groups and items that are
// loaded later.
bool LoadPackages(ServiceCatalogue& c) {
  c.packages.clear();
  c.package_index.Clear();
  return LoadTable({
      "SELECT * FROM tblPackage",
      {"Unable to build query for packages", "Unable to query for packages",
       "Unable to get package info", "Unable to move to next package", "Unable to load packages"},
      [&] {
        PackageEntry& e = c.packages.emplace_back();
        e.package = ReadText("PackageID");
        e.service_period = ReadText("ServicePeriod");
        e.description = ReadText("Description");
        e.notes = ReadText("Notes", lyxdtMemo);
      },
      [&] {
        return c.package_index.Add(c.packages.back().package,
                                   static_cast<int32_t>(c.packages.size()))
                   ? RowResult::kOk : RowResult::kDuplicate;
      },
      {}});
}

// Ordered by package and then Sequence, which fixes the order of the groups within each package
// when the package types are derived.
bool LoadItemGroups(ServiceCatalogue& c) {
  c.item_groups.clear();
  return LoadTable({
      "SELECT * FROM tblPackageItemGroup ORDER BY PackageID, Sequence",
      {"Unable to build query for package item groups", "Unable to query for package item groups",
       "Unable to get package item group info", "Unable to move to next package item group",
       "Unable to load package item groups"},
      [&] {
        PackageItemGroupEntry& e = c.item_groups.emplace_back();
        e.key = ReadValue("PackageItemGroupKey", lyxdtKey);
        e.package = ReadText("PackageID");
        e.sequence = ReadValue("Sequence", lyxdtLong);
        e.description = ReadText("Description");
        e.notes = ReadText("Notes");
        e.min_quantity = NullAs(ReadValue("MinQuantity", lyxdtLong), int32_t{0});
        // A Null maximum becomes the no-limit value, which the room check for new children
        // recognises; a Null minimum becomes 0 and so demands nothing.
        e.max_quantity = NullAs(ReadValue("MaxQuantity", lyxdtLong), int32_t{kNoUpperLimit});
      },
      {}, {}});
}

// Items refer to their group by key, and Sequence orders them within it. An item whose key matches
// no group still loads, but it reaches no package.
bool LoadItems(ServiceCatalogue& c) {
  c.items.clear();
  return LoadTable({
      "SELECT * FROM tblPackageItem ORDER BY PackageItemGroupKey, Sequence",
      {"Unable to build query for package items", "Unable to query for package items",
       "Unable to get package item info", "Unable to move to next package item",
       "Unable to load package items"},
      [&] {
        PackageItemEntry& e = c.items.emplace_back();
        e.group_key = ReadValue("PackageItemGroupKey", lyxdtKey);
        e.sequence = ReadValue("Sequence", lyxdtLong);
        e.service_type = ReadText("ServiceType");
        e.service_period = ReadText("ServicePeriod");
        e.initial_quantity = NullAs(ReadValue("InitialQuantity", lyxdtLong), int32_t{0});
        e.min_quantity = NullAs(ReadValue("MinQuantity", lyxdtLong), int32_t{0});
        e.max_quantity = NullAs(ReadValue("MaxQuantity", lyxdtLong), int32_t{kNoUpperLimit});
      },
      {}, {}});
}

// Every package's types: its item groups in order, and in each group its
// items in order; a type offered twice is listed twice.
void DerivePackageTypes(ServiceCatalogue& c) {
  for (PackageEntry& p : c.packages) {
    // Cleared first so that deriving again replaces the list and does not append to it.
    p.types.clear();
    for (const PackageItemGroupEntry& g : c.item_groups) {
      if (g.package != p.package) continue;
      for (const PackageItemEntry& i : c.items)
        if (i.group_key == g.key) p.types.push_back(i.service_type);
    }
  }
}

// Links types to their infos in Sequence order. Each link stores the code and its position in the
// infos, so the infos must not be reloaded or reordered without running this again.
bool LoadInfoMap(ServiceCatalogue& c) {
  for (ServiceTypeEntry& t : c.types) t.info.clear();
  std::string type, code;
  return LoadTable({
      "SELECT ServiceType, ServiceInfoCode FROM tblServiceInfoMap ORDER BY ServiceType, Sequence",
      {"Unable to build query for service info map", "Unable to query for service info map",
       "Unable to get service info map record", "Unable to move to next service info map record",
       "Unable to load service info map"},
      [&] {
        type = ReadText("ServiceType");
        code = ReadText("ServiceInfoCode");
      },
      {},
      [&] {
        const int32_t t = c.type_index.Find(type);
        // The type is tested before the info code, so a row with an unknown type is passed over
        // even when its code is unknown too. For a known type, an unknown code fails the row.
        if (t == 0) return RowResult::kOk;  // a map row of an unknown type is skipped
        const int32_t i = c.info_index.Find(code);
        if (i == 0) {
          AddMessage("Service info map record references missing service info code " + code);
          return RowResult::kRejected;
        }
        c.types[t - 1].info.push_back({code, i});
        return RowResult::kOk;
      }});
}

}  // namespace

// Returns at once when the catalogue is already loaded. Otherwise the tables are read in
// dependency order, and the first failure stops the chain.
bool LoadServiceCatalogue() {
  ServiceCatalogue& c = Cat();
  if (c.loaded) return true;
  const bool ok = LoadInfos(c) && LoadInfoItems(c) && LoadTypes(c) && LoadPeriods(c) &&
                  LoadPeriodMaps(c) && LoadGroups(c) && LoadGroupMaps(c) && LoadPackages(c) &&
                  LoadItemGroups(c) && LoadItems(c);
  if (!ok) return false;
  DerivePackageTypes(c);
  if (!LoadInfoMap(c)) return false;
  // Set only after the last step. After a failure it stays false, so the next call starts again
  // from the first table; until then the lists may be partly filled.
  c.loaded = true;
  return true;
}

// Neither loads nor checks the loaded flag: before a successful load the caller sees empty or
// partial lists.
const ServiceCatalogue& Catalogue() { return Cat(); }

// These four return a position counted from 1, or 0 when the code is not in the index. Test for 0
// before passing the result to the accessors below.
int32_t FindServiceType(std::string_view code) { return Cat().type_index.Find(code); }
int32_t FindServicePeriod(std::string_view code) { return Cat().period_index.Find(code); }
int32_t FindServiceInfo(std::string_view code) { return Cat().info_index.Find(code); }
int32_t FindPackage(std::string_view package) { return Cat().package_index.Find(package); }

// Gives the place of the first match in the package's derived types. With types A, B, A, the
// answer is 1 for A and 2 for B, while C gives kNotInPackage, as does an unknown package.
int16_t GetPackageTypePosition(std::string_view package, std::string_view service_type) {
  const int32_t p = FindPackage(package);
  if (p == 0) return kNotInPackage;
  const auto& types = Cat().packages[p - 1].types;
  // The bound keeps the highest position returned at kNotInPackage - 1, so a real position can't
  // be mistaken for the not-found value. Types beyond it are reported as not in the package.
  for (size_t i = 0; i < types.size() && i < kNotInPackage - 1; ++i)
    if (types[i] == service_type) return static_cast<int16_t>(i + 1);
  return kNotInPackage;
}

// The accessors turn a position into a vector index with a bounds check: position 1 reads element
// 0, while 0 or a position past the end throws std::out_of_range.
const ServiceTypeEntry& ServiceTypeAt(int32_t index) { return Cat().types.at(index - 1); }
const ServicePeriodEntry& ServicePeriodAt(int32_t index) { return Cat().periods.at(index - 1); }
const ServiceInfoEntry& ServiceInfoAt(int32_t index) { return Cat().infos.at(index - 1); }
const PackageEntry& PackageAt(int32_t index) { return Cat().packages.at(index - 1); }

}  // namespace lyx
