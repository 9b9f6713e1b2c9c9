/*
 * Keeps the services under a package in step with their parent, in the working list and against
 * tblService. PropagatePackageChange hands a parent's changed terms down to children already in
 * the list, while AddPackageChildren walks the catalogue depth first and creates the missing ones
 * through AddChildService. Both paths pick a child's period with ChooseChildPeriod.
 * CountChildServicesOfType and GetParentPackageID query the database and keep their answers in
 * ServiceRules for later calls. Record indexes are 1-based, and adding a service can move the
 * working records, so no reference to one may be held across an add.
 */
#include "services/package_changes.h"

#include <algorithm>
#include <vector>

#include "customers/working_customer.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "reference/processing_schedules.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"
#include "services/service_load.h"
#include "services/service_new.h"
#include "services/service_record.h"
#include "services/service_settings.h"

namespace lyx {
namespace {

bool HasKey(const Variant& key) { return !KeyText(key).empty(); }

// Two keys naming the same stored service (a Null key names none).
bool SameKey(const Variant& a, const Variant& b) {
  // Without the empty test, two new services that have no key yet would count as the same one.
  const std::string ka = KeyText(a);
  return !ka.empty() && ka == KeyText(b);
}

std::string PackageOf(std::string_view service_type) {
  // Index 0 means the type is unknown; callers see that as "", the same as a type that has no
  // package.
  const int32_t t = FindServiceType(service_type);
  return t ? ServiceTypeAt(t).package : std::string();
}

bool SameGroup(const PackageItemEntry& item, const PackageItemGroupEntry& group) {
  // CompareValues calls two Nulls equal, so without the first test a group with a Null key would
  // collect the items whose group key is Null.
  return !group.key.IsNull() && CompareValues(item.group_key, group.key) == 0;
}

// Calls fn for each item of the package: groups in catalogue order, their
// items in catalogue order. fn answers False to stop.
template <class Fn>
void ForEachPackageItem(std::string_view package, Fn&& fn) {
  // The return inside the inner loop leaves both loops, so a False from fn ends the whole walk and
  // not just the current group.
  const ServiceCatalogue& c = Catalogue();
  for (const PackageItemGroupEntry& g : c.item_groups) {
    if (g.package != package) continue;
    for (const PackageItemEntry& item : c.items)
      if (SameGroup(item, g) && !fn(item)) return;
  }
}

// The service period of the package's first item of the type; "" when none.
std::string ItemPeriod(std::string_view package, std::string_view service_type) {
  std::string period;
  ForEachPackageItem(package, [&](const PackageItemEntry& item) {
    if (item.service_type != service_type) return true;
    period = item.service_period;
    return false;
  });
  return period;
}

bool IsPeriodTypeZero(const ServicePeriodEntry& p) { return ToInteger(p.period_type) == 0; }

// The parent of the propagation as it stands, copied before its children change.
struct ParentValues {
  Variant key;
  std::string package, period, offer_code, promotion_id;
  Variant purchase_order_key;
};

// Whether record i differs from its snapshot in period, offer or promotion.
bool PackageTermsChanged(int32_t i) {
  // The caller must keep i within the snapshot. The purchase order is not compared here, so a
  // change to it alone starts no propagation, though HandDown copies it along with the other
  // terms.
  const WorkingService& now = WorkingAt(i);
  const WorkingService& old = Services().snapshot[static_cast<size_t>(i - 1)];
  return now.strServicePeriod != old.strServicePeriod || now.strOfferCode != old.strOfferCode ||
         now.strPromotionID != old.strPromotionID;
}

void HandDown(const ParentValues& parent, int32_t j) {
  if (!WorkingAt(j).blnLoaded) EnsureServiceLoaded(j);  // its result does not stop the save
  WorkingService& child = WorkingAt(j);
  const std::string item_period = ItemPeriod(parent.package, child.strServiceType);
  child.strServicePeriod = ChooseChildPeriod(child.strServiceType, parent.period, item_period);
  child.strOfferCode = parent.offer_code;
  child.strPromotionID = parent.promotion_id;
  child.vntPurchaseOrderKey = parent.purchase_order_key;
}

// depth bounds the walk: a tree of n records is at most n deep, so a
// deeper walk can only come from records that repeat one key.
void Propagate(int32_t i, int32_t depth) {
  // Records appended after the snapshot have no old values to compare with, so the walk covers
  // only indexes present in both lists.
  const int32_t n =
      std::min<int32_t>(static_cast<int32_t>(Services().snapshot.size()), WorkingCount());
  if (i < 1 || i > n || depth > n) return;
  const WorkingService& r = WorkingAt(i);
  ParentValues parent{r.vntServiceKey,    PackageOf(r.strServiceType),
                      r.strServicePeriod, r.strOfferCode,
                      r.strPromotionID,   r.vntPurchaseOrderKey};
  // This also prunes the recursion: a child whose new terms equal its own snapshot passes nothing
  // further down.
  if (parent.package.empty() || !PackageTermsChanged(i)) return;
  for (int32_t j = 1; j <= n; ++j) {
    if (j == i || !SameKey(WorkingAt(j).vntParentServiceKey, parent.key)) continue;
    HandDown(parent, j);
    // The recursion must follow HandDown, since the child is compared with its snapshot by the
    // terms it has just received.
    Propagate(j, depth + 1);
  }
}

// packages: the packages being expanded above this record; a package that
// holds itself (directly or further down) is expanded once.
void AddChildren(int32_t i, std::vector<std::string>& packages) {
  const WorkingService& r = WorkingAt(i);
  // Only a service without a stored key is expanded; one that already has a key gets no children
  // here.
  if (HasKey(r.vntServiceKey)) return;
  const std::string package = PackageOf(r.strServiceType);
  if (package.empty() || std::find(packages.begin(), packages.end(), package) != packages.end())
    return;
  // These are copies because AddChildService grows the working list, which can leave r dangling
  // after the first child.
  const std::string period = r.strServicePeriod, offer = r.strOfferCode,
                    promotion = r.strPromotionID;
  const Variant purchase_order = r.vntPurchaseOrderKey;
  // The list holds only the path from the top record to this one, and the entry is popped at the
  // end. Two sibling items can therefore both expand package B, but if B holds a service whose
  // package is A, and A is being expanded above it, that service is added without children of its
  // own.
  packages.push_back(package);
  ForEachPackageItem(package, [&](const PackageItemEntry& item) {
    // An initial quantity of 3 adds three separate services, each with its own children. Zero, a
    // negative number or a value that does not convert adds none.
    const int32_t quantity = item.initial_quantity.ToLong().value_or(0);
    for (int32_t k = 0; k < quantity; ++k) {
      const int32_t child = AddChildService(item.service_type, period, offer, promotion,
                                            purchase_order, i, item.service_period);
      AddChildren(child, packages);
    }
    return true;
  });
  packages.pop_back();
}

void CountType(const std::string& service_type) {
  auto& counts = ServiceRules().child_type_counts;
  auto it = std::find_if(counts.begin(), counts.end(),
                         [&](const ChildTypeCount& c) { return c.service_type == service_type; });
  // insert returns the position of the new entry; the old iterator could be invalid once the
  // vector has grown.
  if (it == counts.end()) it = counts.insert(counts.end(), {service_type, 0});
  ++it->count;
}

bool ReadChildTypes(int16_t rs) {
  while (!db::IsEOF(rs)) {
    Variant type("");
    if (db::GetField(rs, "ServiceType", lyxdtString, type) < 0) {
      AddDbMessage("Unable to get service record");
      return false;
    }
    CountType(type.ToText().value_or(""));
    if (db::MoveNext(rs) < 0) {
      AddDbMessage("Unable to move to next service record");
      return false;
    }
  }
  return true;
}

bool ReloadChildTypes(const Variant& parent_key) {
  // Clearing comes first, so a failed reload leaves an empty or partial list and never the counts
  // of the previous parent.
  ServiceRules().child_type_counts.clear();
  // The query record is held in ServiceRules and is not closed here; each call sets its parameter
  // again and closes only the resultset.
  db::QueryRecord* q = db::StandingQuery(
      ServiceRules().children_query,
      "SELECT * FROM tblService WHERE (ParentServiceKey = [Parent Service Key]) AND (Status IN "
      "('R', 'N', 'O', 'A', 'C', 'S', 'U'))",
      db::QueryParams({"Parent Service Key", db::TypeOf(lyxdtKeyRef), Null}));
  if (!q) {
    AddDbMessage("Unable to build query to get services by parent service key");
    return false;
  }
  if (db::SetParameter(*q, "Parent Service Key", parent_key) < 0) {
    AddDbMessage("Unable to set up query to get services by parent service key");
    return false;
  }
  const int16_t rs = db::Query(lyxrtStatic, *q);
  if (rs < 0) {
    AddDbMessage("Unable to query for services by parent service key");
    return false;
  }
  const bool ok = ReadChildTypes(rs);
  db::CloseResultset(rs);
  return ok;
}

// Reads the service type of the one row; False after a reported failure.
bool ReadParentType(int16_t rs, const Variant& key, std::string& service_type) {
  // No row is a data error and not a database failure, so it is reported with the plain message
  // that names the key.
  if (db::IsEOF(rs)) {
    AddMessage("Service references missing parent service key " + KeyText(key));
    return false;
  }
  Variant type("");
  if (db::GetField(rs, "ServiceType", lyxdtString, type) < 0) {
    AddDbMessage("Unable to get service record");
    return false;
  }
  service_type = type.ToText().value_or("");
  return true;
}

// Runs the parent-type query for the key; False after a reported failure.
bool QueryParentType(const Variant& key, std::string& service_type) {
  db::QueryRecord* q =
      db::StandingQuery(ServiceRules().parent_type_query,
                    "SELECT ServiceType FROM tblService WHERE ServiceKey = [Service Key]",
                    db::QueryParams({"Service Key", db::TypeOf(lyxdtKeyRef), Null}));
  if (!q) {
    AddDbMessage("Unable to build query to get parent service type");
    return false;
  }
  if (db::SetParameter(*q, "Service Key", key) < 0) {
    AddDbMessage("Unable to set up query to get parent service type");
    return false;
  }
  const int16_t rs = db::Query(lyxrtStatic, *q);
  if (rs < 0) {
    AddDbMessage("Unable to query for parent service type");
    return false;
  }
  const bool ok = ReadParentType(rs, key, service_type);
  db::CloseResultset(rs);
  return ok;
}

}  // namespace

void PropagatePackageChange(int32_t index) { Propagate(index, 0); }

void AddPackageChildren(int32_t index) {
  // The path starts empty, so the package of the first record itself can be expanded.
  std::vector<std::string> packages;
  AddChildren(index, packages);
}

int32_t AddChildService(std::string_view service_type, std::string_view parent_period,
                        std::string_view offer_code, std::string_view promotion_id,
                        const Variant& purchase_order_key, int32_t parent_index,
                        std::string_view item_period) {
  // Own copies: the arguments may point into the list that grows here.
  const std::string type(service_type),
      period = ChooseChildPeriod(type, parent_period, item_period);
  const std::string offer(offer_code), promotion(promotion_id);
  const Variant purchase_order = purchase_order_key;
  Services().working.emplace_back();
  // The new record is the last one, so the count is also its 1-based index.
  const int32_t i = WorkingCount();
  NewServiceDefaults(i, type);  // also the type's account flag and blank answers
  WorkingService& r = WorkingAt(i);
  r.strStatus = "R";
  // The count is taken for each child, even when no service ID is numbered from it.
  const int32_t counter = NextServiceCount();
  const ServiceSettings& s = ServiceSettingsNow();
  const Z1_CUSTOMER_TYPE& customer = WorkingCustomer();
  if (s.auto_number_service_id)
    r.strServiceID = FormatServiceID(s.auto_number_service_id_format, customer.CustomerID, counter);
  r.vntResellerKey = customer.ResellerKey;
  r.strServicePeriod = period;
  r.strOfferCode = offer;
  r.strPromotionID = promotion;
  r.vntPurchaseOrderKey = purchase_order;
  // The order matters: the lookup needs the period set above, the charge dates use the period
  // length and unit, and the run date uses the next charge date computed just before it.
  LookUpPeriod(r);
  ComputeNextChargeDates(r.vntPeriodLength, r.strPeriodUnit, r.vntStartDate, int16_t{0},
                         r.vntEndDate, r.vntNextChargeDate, r.vntNextChargeDay);
  r.vntNextChargeRunDate = NextChargeRunDateRule(r.strStatus, r.vntStartDate, r.vntNextChargeDate,
                                                 customer.ProcessingScheduleID);
  // The parent is linked by its place in the working list, because a parent that is itself new has
  // no stored key to refer to.
  r.intParentIndex = parent_index;
  return i;
}

// Tries the item's own period first, if the catalogue knows it, then the parent's period where the
// type allows it, and last the first catalogue period whose type is 0. The result is "" when there
// is no such period.
std::string ChooseChildPeriod(std::string_view service_type, std::string_view parent_period,
                              std::string_view item_period) {
  if (!item_period.empty() && FindServicePeriod(item_period) != 0) return std::string(item_period);
  const ServiceCatalogue& c = Catalogue();
  auto first = std::find_if(c.periods.begin(), c.periods.end(), IsPeriodTypeZero);
  const std::string fallback = first == c.periods.end() ? "" : first->service_period;
  bool mapped = false;
  for (const ServicePeriodMapEntry& m : c.period_maps) {
    if (m.service_type != service_type) continue;
    // One map row is enough to make the map binding for the type. If the rows allow "M" and "Q"
    // and the parent has "Y", the answer is the fallback, even when "Y" has period type 0.
    mapped = true;
    if (m.service_period == parent_period && FindServicePeriod(parent_period) != 0)
      return std::string(parent_period);
  }
  if (mapped) return fallback;
  // Reached only by types with no map row: they take the parent's period if its period type is 0.
  for (const ServicePeriodEntry& p : c.periods)
    if (p.service_period == parent_period && IsPeriodTypeZero(p)) return std::string(parent_period);
  return fallback;
}

bool CountChildServicesOfType(bool reload, const Variant& parent_key, std::string_view service_type,
                              int32_t& count) {
  // Without reload the parent key is not looked at, and the counts are those of the last reload;
  // the caller must have reloaded for the same parent before.
  if (reload && !ReloadChildTypes(parent_key)) return false;
  count = 0;
  // CountType keeps one entry per type, so at most one matches; a type with no entry leaves the
  // count at 0.
  for (const ChildTypeCount& c : ServiceRules().child_type_counts)
    if (c.service_type == service_type) count = c.count;
  return true;
}

bool GetParentPackageID(const Variant& service_key, std::string& package_id) {
  // Cleared first, so a service without a parent key, or a failed lookup, leaves "" in the result.
  package_id.clear();
  if (!HasKey(service_key)) return true;
  ServiceRulesState& st = ServiceRules();
  // Only the last parent looked up is remembered, which spares the query when calls in a row name
  // the same parent.
  if (st.parent_package_cached && SameKey(st.parent_package_key, service_key)) {
    package_id = st.parent_package_id;
    return true;
  }
  std::string service_type;
  if (!QueryParentType(service_key, service_type)) return false;
  const int32_t t = FindServiceType(service_type);
  if (t == 0) {
    AddMessage("Service references missing service type " + service_type);
    return false;
  }
  package_id = ServiceTypeAt(t).package;
  // The cache is filled only after both lookups succeeded, so a failure is not remembered and the
  // next call queries again. A parent type without a package is cached too, as "".
  st.parent_package_cached = true;
  st.parent_package_key = service_key;
  st.parent_package_id = package_id;
  return true;
}

}  // namespace lyx
