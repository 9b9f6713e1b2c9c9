/*
 * Builds two pick lists from the loaded catalogue: one of service types, one of service periods.
 * Both entry points first replace the thread's working list with the caller's services and run the
 * package derivation, then build their list. For types, a set of allowed codes is gathered from
 * the promotions or the parent's package; the catalogue's groups and group maps then decide which
 * of those codes become rows, in what order and under which heading. For periods, the map rows of
 * the type decide, with a fallback when it has none. Catalogue and service positions count from 1,
 * and 0 means not found.
 */
#include "reference/selection_lists.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "customers/working_customer.h"
#include "interface/components.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "reference/promotions.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"
#include "services/package_changes.h"
#include "services/package_derivation.h"
#include "services/service_record.h"

namespace lyx {
namespace {

using TypeSet = std::vector<std::string>;

// Null and Empty both count as no key, so a service with either as its parent is treated as
// top-level.
bool NoKey(const Variant& key) { return key.IsNull() || key.IsEmpty(); }

bool Contains(const TypeSet& set, std::string_view code) {
  return std::find(set.begin(), set.end(), code) != set.end();
}

// Keeps first-seen order and drops repeats, so a type offered by two promotions or two item groups
// is held once.
void Add(TypeSet& set, const std::string& code) {
  if (!Contains(set, code)) set.push_back(code);
}

// The text in the working customer's language; an error of the language
// component is reported and the text is used as the component left it.
std::string Translate(std::string text) {
  LanguageComponent* language = State().components.language.get();
  if (language == nullptr) return text;
  std::string code = WorkingCustomer().LanguageCode;
  const std::string error = language->SubstituteLanguageResource(code, text);
  if (!error.empty()) AddMessage(error);
  return text;
}

// The package of the first working service with the key whose type is in
// the catalogue; "" when there is none.
std::string ParentPackage(const Variant& parent_key) {
  const std::string key = KeyText(parent_key);
  for (const WorkingService& w : Services().working) {
    if (KeyText(w.vntServiceKey) != key) continue;
    // A match whose type is unknown does not end the search; a later service with the same key can
    // still supply the package.
    const int32_t t = FindServiceType(w.strServiceType);
    if (t != 0) return ServiceTypeAt(t).package;
  }
  return "";
}

// A group with a Null key owns no items, not even items whose own group key is Null.
bool InGroup(const PackageItemEntry& item, const PackageItemGroupEntry& group) {
  return !group.key.IsNull() && CompareValues(item.group_key, group.key) == 0;
}

// Below the maximum; 9999999 never limits.
bool HasRoom(int32_t count, const Variant& max_quantity) {
  // A maximum that yields no number counts as unlimited. With a maximum of 3, a count of 2 has
  // room and a count of 3 has none.
  const int32_t max = max_quantity.ToLong().value_or(kNoUpperLimit);
  return max >= kNoUpperLimit || count < max;
}

// The stored children of the parent in the group's items, read afresh.
bool CountGroup(const Variant& parent_key, const PackageItemGroupEntry& group, int32_t& total) {
  int32_t count = 0;
  // Only the success of this call matters here: the loop below overwrites count for each item.
  if (!CountChildServicesOfType(true, parent_key, "", count)) return false;
  total = 0;
  for (const PackageItemEntry& item : Catalogue().items) {
    if (!InGroup(item, group)) continue;
    if (!CountChildServicesOfType(false, parent_key, item.service_type, count)) return false;
    total += count;
  }
  return true;
}

// The items of the group that still have room (group counted first).
bool AddItemsWithRoom(const Variant& parent_key, const PackageItemGroupEntry& group,
                      TypeSet& allowed) {
  int32_t total = 0;
  if (!CountGroup(parent_key, group, total)) return false;
  // A full group adds nothing but is still a success; false is kept for a count that failed.
  if (!HasRoom(total, group.max_quantity)) return true;
  for (const PackageItemEntry& item : Catalogue().items) {
    if (!InGroup(item, group)) continue;
    int32_t count = 0;
    if (!CountChildServicesOfType(false, parent_key, item.service_type, count)) return false;
    // The item's own maximum applies on top of the group's: with a group maximum of 5 and 4
    // stored, an item limited to 1 that already has 1 is left out, while others in the group may
    // still be added.
    if (HasRoom(count, item.max_quantity)) Add(allowed, item.service_type);
  }
  return true;
}

bool TypesWithRoom(const Variant& parent_key, TypeSet& allowed) {
  const std::string package = ParentPackage(parent_key);
  for (const PackageItemGroupEntry& group : Catalogue().item_groups)
    if (group.package == package && !AddItemsWithRoom(parent_key, group, allowed)) return false;
  return true;
}

bool GroupHolds(const PackageItemGroupEntry& group, std::string_view service_type) {
  for (const PackageItemEntry& item : Catalogue().items)
    if (InGroup(item, group) && item.service_type == service_type) return true;
  return false;
}

// Every type of the item groups of the parent's package that hold the type.
void TypesOfOwnGroups(const Variant& parent_key, std::string_view service_type,
                      TypeSet& allowed) {
  // Quantities are not checked on this path, so a child whose group is already full still finds
  // its current type in the list.
  const std::string package = ParentPackage(parent_key);
  for (const PackageItemGroupEntry& group : Catalogue().item_groups) {
    if (group.package != package || !GroupHolds(group, service_type)) continue;
    for (const PackageItemEntry& item : Catalogue().items)
      if (InGroup(item, group)) Add(allowed, item.service_type);
  }
}

void PromotionTypes(const Array<std::string>& promotion_ids, TypeSet& allowed) {
  for (long i = 1; i <= promotion_ids.UBound(); ++i)
    for (const PromotionServiceTypeMapEntry& m : Promotions().promotion_types)
      if (m.promotion == promotion_ids(i)) Add(allowed, m.service_type);
}

bool AllowedTypes(const WorkingService& service, const Array<std::string>& promotion_ids,
                  TypeSet& allowed) {
  const Variant& parent = service.vntParentServiceKey;
  if (NoKey(parent)) {
    PromotionTypes(promotion_ids, allowed);
    return true;
  }
  // A child without a type is a new one and must fit into the remaining room; a child with a type
  // already takes up its place.
  if (service.strServiceType.empty()) return TypesWithRoom(parent, allowed);
  TypesOfOwnGroups(parent, service.strServiceType, allowed);
  return true;
}

// The package whose groups are shown: "" for a top-level service, the
// parent's package for a child, none when the parent or its type is unknown.
std::optional<std::string> ShownPackage(const WorkingService& service) {
  // The empty string is a real answer here, matching groups stored without a package, whereas
  // nullopt makes the caller show no groups at all.
  if (NoKey(service.vntParentServiceKey)) return std::string();
  const int32_t p = FindServiceIndex(service.vntParentServiceKey);
  if (p == 0) return std::nullopt;
  const int32_t t = FindServiceType(WorkingAt(p).strServiceType);
  if (t == 0) return std::nullopt;
  return ServiceTypeAt(t).package;
}

std::string TypeDescription(const std::string& service_type) {
  const int32_t t = FindServiceType(service_type);
  return t == 0 ? std::string() : ServiceTypeAt(t).description;
}

void AppendGroupRows(const ServiceTypeGroupEntry& group, const TypeSet& allowed,
                     std::vector<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& rows) {
  const std::string heading = Translate(group.description);
  // Rows follow the order of the group maps, not the order in which types were added to the
  // allowed set. An allowed type that no map row names gets no row.
  for (const ServiceTypeGroupMapEntry& m : Catalogue().group_maps) {
    if (m.group != group.group || !Contains(allowed, m.service_type)) continue;
    rows.push_back({heading, m.service_type, Translate(TypeDescription(m.service_type))});
  }
}

// A period type that yields no number counts as 0.
bool IsPeriodTypeZero(const ServicePeriodEntry& period) {
  return period.period_type.ToLong().value_or(0) == 0;
}

}  // namespace

bool TakeServicesForLists(const Array<Z1_SERVICE_TYPE>& services) {
  ServiceState& s = Services();
  s.working.assign(static_cast<size_t>(std::max<long>(0, services.UBound())), WorkingService{});
  for (long i = 1; i <= services.UBound(); ++i)
    ToWorkingRecord(services(i), s.working[static_cast<size_t>(i - 1)]);
  // On failure the working list has already been replaced, while the snapshot still holds its
  // former content.
  if (!PackageDerivation()) return false;
  s.snapshot = s.working;
  return true;
}

bool BuildServiceTypeList(int32_t index, const Array<std::string>& promotion_ids,
                          Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& rows) {
  // The blank list is set first, so each early return below, failed or not, leaves the caller with
  // it and not with old rows.
  rows = ClientArray<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>({});
  if (index < 1 || index > WorkingCount()) return true;  // element 0 is no service
  const WorkingService& service = WorkingAt(index);
  TypeSet allowed;
  if (!AllowedTypes(service, promotion_ids, allowed)) return false;
  const std::optional<std::string> package = ShownPackage(service);
  if (!package) return true;
  std::vector<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> out;
  for (const ServiceTypeGroupEntry& group : Catalogue().groups)
    if (group.package == *package) AppendGroupRows(group, allowed, out);
  rows = ClientArray(std::move(out));
  return true;
}

bool BuildServicePeriodList(std::string_view service_type, Array<std::string>& periods) {
  std::vector<std::string> out;
  bool mapped = false;
  for (const ServicePeriodMapEntry& m : Catalogue().period_maps) {
    if (m.service_type != service_type) continue;
    // Set before the period is looked up: a type whose map rows all name unknown periods ends with
    // an empty list, not with the fallback below.
    mapped = true;
    const int32_t p = FindServicePeriod(m.service_period);
    if (p == 0) continue;
    const std::string& code = ServicePeriodAt(p).service_period;
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  }
  if (!mapped)
    for (const ServicePeriodEntry& period : Catalogue().periods)
      if (IsPeriodTypeZero(period)) out.push_back(period.service_period);
  periods = ClientArray(std::move(out));
  return true;
}

bool GetServiceTypeComboBoxValues(const Array<Z1_SERVICE_TYPE>& services, int32_t index,
                                  const Array<std::string>& promotion_ids,
                                  Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& rows) {
  (void)services(index);  // throws std::out_of_range outside the bounds
  // Both argument checks come before the services are taken, so a bad call leaves the working list
  // untouched.
  if (promotion_ids.Count() == 0) throw std::out_of_range("The promotion array has no elements");
  if (!TakeServicesForLists(services)) return false;
  return BuildServiceTypeList(index, promotion_ids, rows);
}

bool GetServicePeriodComboBoxValues(const Array<Z1_SERVICE_TYPE>& services, int32_t index,
                                    Array<std::string>& periods) {
  // The type is copied from the caller's array, so whatever the derivation does to the working
  // list cannot change which periods are listed.
  const std::string service_type = services(index).strServiceType;  // throws outside the bounds
  if (!TakeServicesForLists(services)) return false;
  return BuildServicePeriodList(service_type, periods);
}

}  // namespace lyx
