// The table description and the files made from it: every committed schema
// file, upgrade step and the version constants are what the description
// gives (a hand edit of a generated file fails here), a faulty description
// is refused with the place named, and each server's rules for an added
// column and index.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "database/schema_version.h"
#include "tools/schema_gen/schema_model.h"
#include "tools/schema_gen/schema_render.h"

namespace lyx {
namespace {

using schema_gen::Description;

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(LYX_SOURCE_DIR) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "line n: <committed> / <generated>" at the first line that differs.
std::string FirstDifference(const std::string& committed, const std::string& generated) {
  std::istringstream a(committed), b(generated);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "same lines, different line ends";
    // One text may run out first; its side then reads "(end)". Both running out together has to be
    // tested before this, or the loop would go on reporting a difference past the end.
    if (!more_a || !more_b || la != lb)
      return "line " + std::to_string(n) + ":\n  committed: " + (more_a ? la : "(end)") +
             "\n  generated: " + (more_b ? lb : "(end)");
  }
}

TEST(SchemaFiles, CommittedFilesAreWhatTheDescriptionGives) {
  Description d;
  std::string error;
  ASSERT_TRUE(schema_gen::ParseDescription(SourceFile("schema/tables.json"), d, error)) << error;
  const std::vector<schema_gen::GeneratedFile> files = schema_gen::GeneratedFiles(d);
  // Four server folders each get one schema file and one file per upgrade step, and the version
  // header comes on top: with one step, 4 * (1 + 1) + 1 = 9. A fifth server or another kind of
  // generated file changes this sum.
  ASSERT_EQ(files.size(), 4 * (1 + d.upgrades.size()) + 1);
  for (const schema_gen::GeneratedFile& f : files) {
    SCOPED_TRACE(f.path);
    const std::string committed = SourceFile(f.path);
    // Compared as a bool so that a failure prints the first differing line and not two whole
    // files. The streamed text is evaluated on failure alone, so FirstDifference is handed texts
    // that do differ.
    EXPECT_TRUE(committed == f.text)
        << FirstDifference(committed, f.text)
        << "\nrun build/tools/lyx_schema_gen in the source tree to write the files again";
  }
  // No upgrade file stands there that no step gives.
  for (const std::string& folder : schema_gen::ServerFolders()) {
    const std::string upgrade = "schema/" + folder + "/upgrade";
    // The loop above finds missing and altered files; this one goes the other way and finds
    // leftovers. directory_iterator throws when a server has no upgrade folder, which fails the
    // test too.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(LYX_SOURCE_DIR) + "/" + upgrade)) {
      // Built with forward slashes and relative to the source tree, the form in which
      // GeneratedFile holds its path, because the two are compared as plain strings.
      const std::string path = upgrade + "/" + entry.path().filename().string();
      EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                              [&](const schema_gen::GeneratedFile& f) { return f.path == path; }))
          << path << " is no step of the description";
    }
  }
  // The constants compiled into this program are those of the header.
  EXPECT_EQ(db::kSchemaVersion, d.version);
  EXPECT_LE(db::kOldestUsableSchemaVersion, db::kSchemaVersion);
}

// A small description: one table, and a step that adds a column and an index.
std::string SmallDescription(const std::string& table_extra, const std::string& upgrades) {
  // The delimiter j is needed because the stored forms contain )" themselves, which would end a
  // plain raw string. table_extra lands inside the object of tblThing after its indexes, so it
  // must start with a comma; upgrades is the inside of the array and may be empty.
  return R"j({"version": 2, "version_table": "tblV",
    "stored_forms": {"date": "{c} IS date({c})", "datetime": "{c} IS datetime({c})",
                     "currency": "{c} GLOB '*'"},
    "upgrades": [)j" + upgrades + R"j(],
    "tables": [
      {"table": "tblV", "about": "Versions.",
       "columns": [{"name": "Version", "type": "long", "null": false},
                   {"name": "Description", "type": "string", "width": 255}],
       "key": ["Version"]},
      {"table": "tblThing", "about": "Things.",
       "columns": [{"name": "ThingKey", "type": "key"},
                   {"name": "Code", "type": "string", "width": 20, "nocase": true},
                   {"name": "Seen", "type": "date"},
                   {"name": "Count", "type": "long", "default": "0"}],
       "indexes": [{"name": "tblThing_Seen", "columns": ["Seen", {"name": "Code",
                    "null_as_empty": true}]}])j" + table_extra + R"j(}
    ]})j";
}

// The column and the index named here also stand in the table itself, as the tables describe the
// newest version and a step just points at what it added.
const char* kAddStep =
    R"({"version": 2, "about": "Adds Seen.", "component_needs": true,
        "add_columns": [{"table": "tblThing", "column": "Seen"}],
        "add_indexes": [{"table": "tblThing", "index": "tblThing_Seen"}]})";

TEST(SchemaFiles, AFaultyDescriptionIsRefusedWithThePlaceNamed) {
  struct Case {
    std::string json;
    const char* error;
  };
  // Each entry spoils one thing and leaves the rest valid: the table faults keep the good step,
  // the step faults keep the good table. The expected text is a part of the message, not the
  // whole.
  const std::vector<Case> cases = {
      {"{", "not valid JSON"},
      {SmallDescription(R"(, "key": ["Missing"])", kAddStep), "table tblThing: no column Missing"},
      {SmallDescription(R"(, "unique": [{"name": "u", "columns": ["Nope"]}])", kAddStep),
       "no column Nope"},
      {SmallDescription("", R"({"version": 3, "about": "x", "component_needs": false})"),
       "from 2 up one version at a time"},
      {SmallDescription("", R"({"version": 2, "about": "x", "component_needs": false,
                                "add_columns": [{"table": "tblThing", "column": "Gone"}]})"),
       "upgrade to 2: no column tblThing.Gone"},
      {SmallDescription("", R"({"version": 2, "about": "x", "component_needs": false,
                                "add_indexes": [{"table": "tblThing", "index": "tblX"}]})"),
       "upgrade to 2: no index tblThing.tblX"},
      {SmallDescription("", ""), "the last upgrade must lead to version 2"},
      {SmallDescription("", R"({"version": 2, "about": "x"})"), "wrong kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Description d;
    std::string error;
    EXPECT_FALSE(schema_gen::ParseDescription(c.json, d, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  Description d;
  std::string error;
  const std::string typo = SmallDescription("", kAddStep);
  std::string bad_type = typo;
  // The closing brace in the search text skips the "date" key of stored_forms, which a colon
  // follows, and finds the type of column Seen. Six characters, the word with its quotes, are
  // replaced, so the brace stays.
  bad_type.replace(bad_type.find("\"date\"}"), 6, "\"dat\"");
  EXPECT_FALSE(schema_gen::ParseDescription(bad_type, d, error));
  EXPECT_NE(error.find("table tblThing: column Seen: unknown type dat"), std::string::npos)
      << error;
  // The unspoiled text is accepted, so the refusals above come from the changes made to it.
  EXPECT_TRUE(schema_gen::ParseDescription(typo, d, error)) << error;
}

TEST(SchemaFiles, AnAddedColumnAndIndexFollowEachServersRules) {
  Description d;
  std::string error;
  // Must stop the test on failure, because upgrades[0] is read below.
  ASSERT_TRUE(schema_gen::ParseDescription(SmallDescription("", kAddStep), d, error)) << error;
  struct Case {
    const char* folder;
    std::vector<std::string> wanted;
  };
  // For sqlite the stored form "{c} IS date({c})" becomes a CHECK with {c} replaced by Seen; the
  // other three use their date type without one. Code is marked null_as_empty, which gives a
  // COALESCE expression in sqlite and postgres, the column CodeLookup in mariadb and plain Code in
  // sqlserver.
  const std::vector<Case> cases = {
      {"sqlite",
       {"ALTER TABLE tblThing ADD COLUMN Seen DATE CHECK (Seen IS date(Seen));",
        "CREATE INDEX tblThing_Seen ON tblThing (Seen, (COALESCE(Code, '')));"}},
      {"postgres",
       {"ALTER TABLE tblThing ADD COLUMN Seen date;",
        "CREATE INDEX tblThing_Seen ON tblThing (Seen, (COALESCE(Code, '')));"}},
      {"mariadb",
       {"ALTER TABLE tblThing ADD COLUMN Seen date;",
        "CREATE INDEX tblThing_Seen ON tblThing (Seen, CodeLookup);"}},
      {"sqlserver",
       {"ALTER TABLE tblThing ADD Seen date;",
        "CREATE INDEX tblThing_Seen ON tblThing (Seen, Code);"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string sql = schema_gen::RenderUpgrade(d, d.upgrades[0], c.folder);
    for (const std::string& w : c.wanted) EXPECT_NE(sql.find(w), std::string::npos) << sql;
    // The step records itself in the version table, with its "about" text as the description.
    EXPECT_NE(sql.find("INSERT INTO tblV (Version, Description) VALUES (2, 'Adds Seen.');"),
              std::string::npos)
        << sql;
    // A database created new gets a row for version 2 as well, so both ways of reaching the
    // version leave its number in the table.
    const std::string schema = schema_gen::RenderSchema(d, c.folder);
    EXPECT_NE(schema.find("VALUES (2, 'Created at version 2.');"), std::string::npos);
  }
  // A step the component needs makes its version the oldest one it starts on.
  const std::vector<schema_gen::GeneratedFile> files = schema_gen::GeneratedFiles(d);
  // Relies on the version header being the last generated file. The value is 2 because kAddStep
  // sets component_needs to true.
  EXPECT_NE(files.back().text.find("kOldestUsableSchemaVersion = 2;"), std::string::npos);
  // An unknown server folder gives an empty text, not an error.
  EXPECT_EQ(schema_gen::RenderSchema(d, "oracle"), "");
}

}  // namespace
}  // namespace lyx
