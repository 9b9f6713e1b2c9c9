/*
 * Keeps the service settings inside the thread state: the loader overwrites them in place through
 * ServiceRules, and ServiceSettingsNow gives readers a read-only view of that same object.
 */
#include "services/service_settings.h"

#include "config/settings.h"
#include "database/db_query.h"
#include "interface/thread_state.h"

namespace lyx {

ServiceRulesState& ServiceRules() { return State().service_rules; }
// A reference, not a copy: a caller that holds on to it sees the fields change when the settings
// are loaded again.
const ServiceSettings& ServiceSettingsNow() { return ServiceRules().settings; }

bool LoadServiceSettings() {
  const std::string section = SettingsSection();
  ServiceSettings& s = ServiceRules().settings;
  // Cleared first so that a repeated load cannot keep the earlier delay, even if the read leaves
  // the field untouched.
  s.login_reuse_delay = 0;
  ReadINIInteger(section, "LoginReuseDelay", s.login_reuse_delay, int16_t{0});
  s.auto_number_service_id = ReadINIFlag(section, "AutoNumberServiceID", 0);
  ReadINIString(section, "AutoNumberServiceIDFormat", s.auto_number_service_id_format, "");
  ReadINIString(section, "EndIntervalCancelReasonCode", s.end_interval_cancel_reason_code, "");
  ReadINIString(section, "TrialServiceTypeSuffix", s.trial_service_type_suffix, "");
  ReadINIString(section, "TrialCancelReasonCode", s.trial_cancel_reason_code, "");
  return true;
}

}  // namespace lyx
