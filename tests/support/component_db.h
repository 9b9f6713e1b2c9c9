// Test fixture support: a fresh database with the component's schema (and,
// when asked, the sample data and extra rows), a matching INI file, and a
// way to start the component on it from a thread of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interface/main.h"
#include "tests/support/test_db.h"

namespace lyx::test {

struct ComponentDb {
  TestDatabase db;
  std::string prefix;    // table prefix the schema was created with ("" = tbl)
  std::string ini_path;  // absolute path of the INI file written for it
};

struct ComponentDbOptions {
  bool sample_data = true;           // load schema/sample/sample.sql
  std::vector<std::string> sql;      // further statements, run after the data
  std::string ini_text;              // INI contents ("" = the sample data's INI file, or a
                                     // small built-in one without the sample data)
  std::string prefix;                // table prefix
};

// Creates the database; aborts the test program when the schema cannot be
// created (the message says why).
ComponentDb CreateComponentDb(const ComponentDbOptions& options = {});
void DropComponentDb(const ComponentDb& cdb);

// Main.Initialize with the fixture's credentials.
bool InitializeOn(Main& component, const ComponentDb& cdb, const std::string& user = "tester");

// Runs fn on a new thread (a fresh component state) and waits for it.
void OnFreshThread(const std::function<void()>& fn);

// The least catalogue a start-up accepts: period 1M, group NET with its
// map, and the account type DIAL without questions.
std::vector<std::string> MinimalCatalogueRows();

// The event classes the built-in INI names (SVCOPEN, SVCMOD, SVCCLOSE,
// SVCSUSP, SVCUNSUSP): a start-up without them fails.
std::vector<std::string> EventClassRows();

// The repository's schema folder.
std::string SchemaDir();

}  // namespace lyx::test
