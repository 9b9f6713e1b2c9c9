// The service settings read from the settings section at start-up, and the
// per-thread state of the new-service, validation and package-change units
// (their standing queries and caches). Never touches the service lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx {

namespace db { struct QueryRecord; }

struct ServiceSettings {
  int16_t login_reuse_delay = 0;  // days a login stays reserved after its end date
  bool auto_number_service_id = false;
  std::string auto_number_service_id_format;
  std::string end_interval_cancel_reason_code;
  std::string trial_service_type_suffix;  // "" switches the free-trial rule off
  std::string trial_cancel_reason_code;
};

// One service type among the stored children of a parent, with its count.
struct ChildTypeCount {
  std::string service_type;
  int32_t count = 0;
};

struct ServiceRulesState {
  ServiceSettings settings;
  // Standing queries, each built on first use.
  std::shared_ptr<db::QueryRecord> login_query;        // login check
  std::shared_ptr<db::QueryRecord> children_query;     // children of a parent
  std::shared_ptr<db::QueryRecord> parent_type_query;  // service type of a parent
  // Child types of the parent last read, in the order of first appearance.
  std::vector<ChildTypeCount> child_type_counts;
  // The last parent asked for and its package.
  bool parent_package_cached = false;
  Variant parent_package_key;
  std::string parent_package_id;
};

ServiceRulesState& ServiceRules();
const ServiceSettings& ServiceSettingsNow();

// Reads the service settings from the settings section (start-up step,
// run with the section set to "CustomerService"). Reads again on every
// call; a missing key takes its default. Always True.
bool LoadServiceSettings();


}  // namespace lyx
