#include "interface/startup.h"

#include <functional>
#include <memory>
#include <string>

#include "charging/journal.h"
#include "charging/service_charges.h"
#include "charging/taxes.h"
#include "config/paths.h"
#include "config/settings.h"
#include "customers/db_customer.h"
#include "customers/db_customer_balance.h"
#include "customers/db_purchase_order.h"
#include "database/cdatabase.h"
#include "database/db_connection.h"
#include "database/db_schema_version.h"
#include "database/schema_version.h"
#include "events/db_event.h"
#include "events/service_events.h"
#include "interface/components.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "reference/code_tables.h"
#include "reference/processing_schedules.h"
#include "reference/promotions.h"
#include "reference/service_catalogue.h"
#include "services/service_settings.h"

namespace lyx {
namespace {

// One loading step of start-up; customer_service: the settings section is
// "CustomerService" while it runs.
struct LoadingStep {
  bool customer_service;
  // Returning false ends the start-up.
  std::function<bool()> run;
};

// The loading steps in their order.
std::vector<LoadingStep> LoadingSteps() {
  // The lambdas bring differing signatures to one bool form. InitJournal and LoadTaxes signal
  // failure with a negative number, so a result of zero still counts as success.
  return {
      {true, [] { return LoadAccounts(); }},
      {false, [] { return LoadCurrencies(); }},
      {false, [] { return BuildCustomerQueries(); }},
      {false, [] { return BuildCustomerBalanceQuery(); }},
      {true, [] { return InitEventQueries(); }},
      {true, [] { return LoadEventClasses(); }},
      {true, [] { return LoadProcessingSchedules(); }},
      {true, [] { return LoadPromotions(false); }},
      {false, [] { return BuildPurchaseOrderQueries(); }},
      {true, [] { return LoadResellers(); }},
      {true, [] { return LoadServiceSettings(); }},
      {true, [] { return LoadServiceEventSettings(); }},
      {true, [] { return LoadServiceCatalogue(); }},
      {false, [] { return InitJournal() >= 0; }},
      {false, [] { return LoadTaxes() >= 0; }},
      {true, [] { return LoadChargeSettings(); }},
  };
}

// Steps 1 to 4: the INI path, the credentials and the start-up settings.
void ReadStartupSettings(const StartupArguments& args) {
  // Comes before the ReadINI calls below, which are given a section and a key but no file.
  SetINIFile(JoinPath(ComponentDirectory(), args.ini_file));
  SetSettingsSection("ServiceObject");
  ThreadState& state = State();
  StartupState& s = state.startup;
  // OpenDatabase reads the credentials back from this state, so they must be stored before it
  // runs.
  s.db_user_id = args.db_user_id;
  s.db_password = args.db_password;
  s.db_server = args.db_server;
  s.db_driver = args.db_driver;
  s.db_database = args.db_database;
  state.active_user = args.active_user_id;

  SetSettingsSection("CustomerService");
  // The last arguments here and below, 0, 1 and 1, agree with the initial values of the flags in
  // StartupState.
  s.auto_number_service_id = ReadINIFlag("CustomerService", "AutoNumberServiceID", 0);
  s.auto_number_top_level_service_id =
      ReadINIFlag("CustomerService", "AutoNumberTopLevelServiceID", 1);
  ReadINIString("CustomerService", "AutoNumberServiceIDFormat",
                s.auto_number_service_id_format, "");
  SetSettingsSection("ServiceObject");
  s.unsuspend_charge = ReadINIFlag("ChargePosting", "UnSuspendCharge", 1);
}

bool OpenDatabase(const StartupArguments& args) {
  const StartupState& s = State().startup;
  // env and con point at the caller's handles, so each pointer is tested before it is read; an
  // omitted one is passed on as nullptr. A negative result means failure.
  if (db::SetDefaultConnectParams(s.db_user_id, s.db_password, s.db_server, s.db_driver,
                                  s.db_database, args.env ? *args.env : nullptr,
                                  args.con ? *args.con : nullptr) < 0) {
    // Called straight after the failure, because the entry quotes whatever error is stored last.
    AddDbMessage("Unable to set database environment");
    return false;
  }
  if (db::InitDatabase(true, args.db_table_prefix) < 0) {
    AddDbMessage("Unable to initialize database");
    return false;
  }
  return true;
}

// Right after the connection opens, before anything is read: the tables
// must not be newer than this component knows, nor older than the oldest
// version that holds everything it reads and writes (lyxsvc upgrade brings
// older tables up to date).
bool CheckSchemaVersion() {
  int32_t version = 0;
  if (db::ReadSchemaVersion(0, version) < 0) {
    AddDbMessage("Unable to read the version of the database tables");
    return false;
  }
  const std::string problem =
      db::SchemaVersionProblem(version, db::kSchemaVersion, db::kOldestUsableSchemaVersion);
  if (!problem.empty()) {
    AddMessage(problem);
    return false;
  }
  return true;
}

bool RunLoadingSteps() {
  for (const LoadingStep& step : LoadingSteps()) {
    if (step.customer_service) SetSettingsSection("CustomerService");
    // The result is held back so that the section is restored before a failed step leaves the
    // loop. No message is added here for such a step.
    const bool ok = step.run();
    SetSettingsSection("ServiceObject");
    if (!ok) return false;
  }
  return true;
}

// Steps 8 and 9: each sibling gets a CDatabase of its own and the INI file
// name as the client passed it. A name without a factory throws to the client.
bool StartSiblings(const StartupArguments& args) {
  ComponentState& c = State().components;
  // Stored before Initialize runs, so a component whose Initialize reports an error stays in the
  // state and TerminateComponent still calls its Terminate.
  c.language = CreateLanguageComponent(kLanguageComponentName);
  std::string error =
      c.language->Initialize(std::make_shared<CDatabase>(), args.ini_file, State().active_user);
  // Initialize reports failure through its text; an empty string means success.
  if (!error.empty()) {
    AddMessage(error);
    return false;
  }
  c.rating = CreateRatingComponent(kRatingComponentName);
  error = c.rating->Initialize(std::make_shared<CDatabase>(), args.ini_file, State().active_user);
  if (!error.empty()) {
    AddMessage(error);
    return false;
  }
  return true;
}

}  // namespace

bool InitializeComponent(const StartupArguments& args) {
  ReadStartupSettings(args);
  const bool ok =
      OpenDatabase(args) && CheckSchemaVersion() && RunLoadingSteps() && StartSiblings(args);
  SetSettingsSection("ServiceObject");
  return ok;
}

// Stops the siblings in the reverse of their start order. Each pointer is tested and then reset,
// so the call also works after a partial start, and a second call does nothing. The stored
// settings and credentials are left as they are.
bool TerminateComponent() {
  ComponentState& c = State().components;
  if (c.rating) {
    c.rating->Terminate();
    c.rating.reset();
  }
  if (c.language) {
    c.language->Terminate();
    c.language.reset();
  }
  return true;
}

}  // namespace lyx
