// Start-up and shut-down of the component on the calling thread: the
// stored credentials, the start-up settings, and the order of the loading
// steps. The steps themselves belong to the units that own them.
#pragma once

#include <string>

namespace lyx {

struct StartupArguments {
  std::string db_user_id;
  std::string db_password;
  std::string db_server;
  std::string db_driver;
  std::string db_database;
  std::string db_table_prefix;
  std::string ini_file;
  std::string active_user_id;
  void** env = nullptr;  // caller's ODBC environment handle, optional
  void** con = nullptr;  // caller's ODBC connection handle, optional
};

// What Initialize keeps for the thread.
struct StartupState {
  std::string db_user_id;
  std::string db_password;
  std::string db_server;
  std::string db_driver;
  std::string db_database;
  bool auto_number_service_id = false;
  bool auto_number_top_level_service_id = true;
  std::string auto_number_service_id_format;
  bool unsuspend_charge = true;
};

bool InitializeComponent(const StartupArguments& args);
bool TerminateComponent();

}  // namespace lyx
