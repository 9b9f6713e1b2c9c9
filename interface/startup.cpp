#include "interface/startup.h"

#include "config/paths.h"
#include "config/settings.h"
#include "interface/messages.h"
#include "interface/thread_state.h"

namespace lyx {
namespace {

// Steps 1 to 4: the INI path, the credentials and the start-up settings.
void ReadStartupSettings(const StartupArguments& args) {
  SetINIFile(JoinPath(ComponentDirectory(), args.ini_file));
  SetSettingsSection("ServiceObject");
  ThreadState& state = State();
  StartupState& s = state.startup;
  s.db_user_id = args.db_user_id;
  s.db_password = args.db_password;
  s.db_server = args.db_server;
  s.db_driver = args.db_driver;
  s.db_database = args.db_database;
  state.active_user = args.active_user_id;

  SetSettingsSection("CustomerService");
  s.auto_number_service_id = ReadINIFlag("CustomerService", "AutoNumberServiceID", 0);
  s.auto_number_top_level_service_id =
      ReadINIFlag("CustomerService", "AutoNumberTopLevelServiceID", 1);
  ReadINIString("CustomerService", "AutoNumberServiceIDFormat",
                s.auto_number_service_id_format, "");
  SetSettingsSection("ServiceObject");
  s.unsuspend_charge = ReadINIFlag("ChargePosting", "UnSuspendCharge", 1);
}

}  // namespace

bool InitializeComponent(const StartupArguments& args) {
  ReadStartupSettings(args);
  // Steps 5 onwards (database, caches, standing queries, sibling
  // components) are added by the units that own them.
  AddMessage("The database layer is not available in this build");
  SetSettingsSection("ServiceObject");
  return false;
}

bool TerminateComponent() { return true; }

}  // namespace lyx
