// The reference caches of one thread, kept in the thread's component state:
// the service catalogue, promotions and offer codes, code tables with the
// current currency, and processing schedules.
#pragma once

#include "reference/code_tables.h"
#include "reference/processing_schedules.h"
#include "reference/promotions.h"
#include "reference/service_catalogue.h"

namespace lyx {

struct ReferenceState {
  ServiceCatalogue catalogue;
  PromotionCache promotions;
  CodeTables codes;
  ScheduleCache schedules;
};

}  // namespace lyx
