// Start-up and the version of the database tables: tables newer than the
// component knows stop it with both versions named, a database made before
// the version table existed counts as version 1, an unreadable version stops
// it with the database error, and the prefix names the table that is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/db_schema_version.h"
#include "database/schema_version.h"
#include "interface/main.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;

std::pair<bool, std::string> StartWith(const std::vector<std::string>& sql,
                                       const std::string& prefix = "") {
  test::ComponentDbOptions o;
  o.sample_data = false;
  o.prefix = prefix;
  o.sql = test::MinimalCatalogueRows();
  for (auto& s : test::EventClassRows()) o.sql.push_back(s);
  for (const std::string& s : sql) o.sql.push_back(s);
  ComponentDb cdb = test::CreateComponentDb(o);
  std::pair<bool, std::string> out;
  test::OnFreshThread([&] {
    Main component;
    out.first = test::InitializeOn(component, cdb);
    out.second = component.Message();
  });
  test::DropComponentDb(cdb);
  return out;
}

TEST(SchemaVersion, StartUpChecksTheVersionOfTheTables) {
  const std::string newer = std::to_string(db::kSchemaVersion + 1);
  const std::string newer_row =
      "INSERT INTO tblSchemaVersion (Version, Description) VALUES (" + newer + ", 'later')";
  const std::string refused = "The database tables are version " + newer +
                              ", newer than version " + std::to_string(db::kSchemaVersion) +
                              " that this component knows.";
  struct Case {
    const char* what;
    std::vector<std::string> sql;
    std::string prefix;
    bool ok;
    std::string message;  // the whole message, or its start when it ends in "["
  };
  const std::vector<Case> cases = {
      {"as created", {}, "", true, ""},
      {"newer", {newer_row}, "", false, refused},
      {"newer, prefixed", {newer_row}, "acme", false, refused},
      {"made before the version table", {"DROP TABLE tblSchemaVersion"}, "", true, ""},
      {"no version row", {"DELETE FROM tblSchemaVersion"}, "", false,
       "Unable to read the version of the database tables.\r\n["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [ok, message] = StartWith(c.sql, c.prefix);
    EXPECT_EQ(ok, c.ok) << message;
    if (!c.message.empty() && c.message.back() == '[')
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    else
      EXPECT_EQ(message, c.message);
  }
}

TEST(SchemaVersion, TheProblemOfAVersionNamesBothVersions) {
  struct Case {
    int32_t version, known, oldest;
    const char* problem;
  };
  const Case cases[] = {
      {2, 2, 1, ""},
      {1, 2, 1, ""},
      {3, 3, 3, ""},
      {4, 3, 1, "The database tables are version 4, newer than version 3 that this component "
                "knows"},
      {1, 3, 2, "The database tables are version 1, older than version 2 that this component "
                "needs; lyxsvc upgrade brings them up to date"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(db::SchemaVersionProblem(c.version, c.known, c.oldest), c.problem) << c.version;
}

}  // namespace
}  // namespace lyx
