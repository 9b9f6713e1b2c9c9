// The service catalogue: the in-memory copy of the tables that describe
// what can be sold (questions and offered answers, service types, periods,
// period maps, type groups, packages with item groups and items), loaded
// once per thread, with its case-insensitive lookups. Never writes a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/value.h"
#include "reference/code_index.h"

namespace lyx {

inline constexpr int32_t kNoUpperLimit = 9999999;
inline constexpr int16_t kNotInPackage = 20000;

struct ServiceInfoEntry {
  std::string code;
  std::string description;
  bool required = false;
  bool locked = false;
  bool allow_input = false;
  bool modify_event = false;
  bool quantity = false;
  std::vector<std::string> items;  // offered answers in Sequence order
};

struct ServiceInfoRef {
  std::string code;
  int32_t info_index = 0;  // 1-based index of the ServiceInfoEntry
};

struct ServiceTypeEntry {
  std::string service_type;
  bool account_flag = false;
  std::string description;
  std::string notes;
  std::string switch_operation;
  std::string switch_service_type;
  std::string switch_service_period;
  std::string switch_promotion;
  bool switch_charge_flag = false;
  std::string open_assignment_type;
  std::string open_assignee;
  std::string modify_assignment_type;
  std::string modify_assignee;
  std::string close_assignment_type;
  std::string close_assignee;
  std::string server_group;
  std::string package;
  std::vector<ServiceInfoRef> info;  // the questions, in the order of a service's answers
};

struct ServicePeriodEntry {
  std::string service_period;
  Variant interval;       // 16-bit, never Null after loading
  std::string interval_unit;
  Variant period_type;    // Null becomes 0
  Variant end_interval_count;  // Null becomes 0
  Variant credit_interval;     // stays Null
  std::string credit_interval_unit;
};

struct ServicePeriodMapEntry {
  std::string service_type;
  std::string service_period;
};

struct ServiceTypeGroupEntry {
  std::string group;
  std::string package;
  Variant sequence;
  std::string description;
  std::string notes;
};

struct ServiceTypeGroupMapEntry {
  std::string group;
  Variant sequence;
  std::string service_type;
};

struct PackageEntry {
  std::string package;
  std::string service_period;
  std::string description;
  std::string notes;
  std::vector<std::string> types;  // derived: item types by group then item sequence
};

struct PackageItemGroupEntry {
  Variant key;
  std::string package;
  Variant sequence;
  std::string description;
  std::string notes;
  Variant min_quantity;  // Null becomes 0
  Variant max_quantity;  // Null becomes 9999999
};

struct PackageItemEntry {
  Variant group_key;
  Variant sequence;
  std::string service_type;
  std::string service_period;
  Variant initial_quantity;  // Null becomes 0
  Variant min_quantity;      // Null becomes 0
  Variant max_quantity;      // Null becomes 9999999
};

// The catalogue of one thread. Arrays are in query order; the Find
// functions answer 1-based indexes (entry i is array[i - 1]).
struct ServiceCatalogue {
  bool loaded = false;
  std::vector<ServiceInfoEntry> infos;
  std::vector<ServiceTypeEntry> types;
  std::vector<ServicePeriodEntry> periods;
  std::vector<ServicePeriodMapEntry> period_maps;
  std::vector<ServiceTypeGroupEntry> groups;
  std::vector<ServiceTypeGroupMapEntry> group_maps;
  std::vector<PackageEntry> packages;
  std::vector<PackageItemGroupEntry> item_groups;
  std::vector<PackageItemEntry> items;
  CodeIndex info_index, type_index, period_index, package_index;
};

// Loads the whole catalogue once per thread; True at once when loaded.
bool LoadServiceCatalogue();
const ServiceCatalogue& Catalogue();

int32_t FindServiceType(std::string_view code);
int32_t FindServicePeriod(std::string_view code);
int32_t FindServiceInfo(std::string_view code);
int32_t FindPackage(std::string_view package);
// Position (1-based) of the first element of the package's type list equal
// to the type (exact), or 20000 when the package or the type is not there.
int16_t GetPackageTypePosition(std::string_view package, std::string_view service_type);

// The entries by 1-based index (the index must come from a Find).
const ServiceTypeEntry& ServiceTypeAt(int32_t index);
const ServicePeriodEntry& ServicePeriodAt(int32_t index);
const ServiceInfoEntry& ServiceInfoAt(int32_t index);
const PackageEntry& PackageAt(int32_t index);

}  // namespace lyx
