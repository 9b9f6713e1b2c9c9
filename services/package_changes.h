// Package steps of a save (a changed parent handed down to its children, the
// initial children of a new package service), a child's period, and two
// look-ups about stored parents. Reads tblService, never writes a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interface/value.h"

namespace lyx {

// For working record `index` (at most the snapshot count) whose package
// parent changed its period, offer code or promotion: gives every child
// in the snapshot range the parent's offer code, promotion and purchase
// order and a period chosen anew, then does the same below each child.
void PropagatePackageChange(int32_t index);

// For working record `index` without a key whose type is a package:
// appends its initial children (and theirs, for children that are
// packages themselves).
void AddPackageChildren(int32_t index);

// Appends one new child ("R") of the record at parent_index, which has no
// key yet; answers the new record's index.
int32_t AddChildService(std::string_view service_type, std::string_view parent_period,
                        std::string_view offer_code, std::string_view promotion_id,
                        const Variant& purchase_order_key, int32_t parent_index,
                        std::string_view item_period);

// The period of a child of the type: the item's period when it is known,
// else the parent's period when the type may take it, else the first
// period of period type 0 ("" when there is none).
std::string ChooseChildPeriod(std::string_view service_type, std::string_view parent_period,
                              std::string_view item_period);

// How many stored children of the parent (status other than "I") have the
// type (exact); with reload False the children read by the last reload
// are counted. False after a reported database failure.
bool CountChildServicesOfType(bool reload, const Variant& parent_key, std::string_view service_type,
                              int32_t& count);

// The PackageID of the type of the stored service with the key ("" for a
// Null key). The last answer is kept. False after a reported failure.
bool GetParentPackageID(const Variant& service_key, std::string& package_id);

}  // namespace lyx
