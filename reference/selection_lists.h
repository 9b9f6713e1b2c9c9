// The two selection lists of the service form: the service types a service
// may take (grouped under translated headings) and the periods a type may be
// sold with. Reads the catalogue, the promotion map and stored child counts;
// never writes a table, the caller's services or the caller's customer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interface/records.h"
#include "interface/vb_array.h"

namespace lyx {

// Main.GetServiceTypeComboBoxValues: the services taken into the working
// list, then the type list of service `index`. An index outside the
// services, or a promotion array without elements, throws
// std::out_of_range. False when taking the services or a child count fails.
bool GetServiceTypeComboBoxValues(const Array<Z1_SERVICE_TYPE>& services, int32_t index,
                                  const Array<std::string>& promotion_ids,
                                  Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& rows);

// Main.GetServicePeriodComboBoxValues: the services taken into the working
// list, then the period list of the type of the caller's service `index`.
// An index outside the services throws std::out_of_range.
bool GetServicePeriodComboBoxValues(const Array<Z1_SERVICE_TYPE>& services, int32_t index,
                                    Array<std::string>& periods);

// The caller's services 1..n as the working list, with the package
// derivation; on success the snapshot becomes a copy of the working list.
bool TakeServicesForLists(const Array<Z1_SERVICE_TYPE>& services);

// The type list of working service `index`: a top-level service takes the
// types of the promotions (elements 1..n), a new child the types of its
// package that still have room, an existing child the types of its own
// item groups. Rows 1..n, or 0..0 with one blank row.
bool BuildServiceTypeList(int32_t index, const Array<std::string>& promotion_ids,
                          Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& rows);

// The periods mapped to the type (exact code), shortest first within each
// unit; a type without map rows gets every period of period type 0.
// Codes 1..n, or 0..0 with one blank code.
bool BuildServicePeriodList(std::string_view service_type, Array<std::string>& periods);

}  // namespace lyx
