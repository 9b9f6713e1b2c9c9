// The SQL of each database server for the table description: the whole
// schema file of a server and the file of one upgrade step. Pure text from
// plain data; never touches files or connections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/schema_gen/schema_model.h"

namespace lyx::schema_gen {

// The server folders of schema/, in the order the files are written.
const std::vector<std::string>& ServerFolders();

// schema/<folder>/schema.sql; "" for an unknown folder.
std::string RenderSchema(const Description& d, std::string_view folder);

// schema/<folder>/upgrade/<version>.sql for one step; "" for an unknown folder.
std::string RenderUpgrade(const Description& d, const Upgrade& step, std::string_view folder);

struct GeneratedFile {
  // Relative to the source tree: "schema/sqlite/schema.sql", "schema/sqlite/upgrade/002.sql",
  // "database/schema_version.h".
  std::string path;
  std::string text;
};

// Every file the description gives: schema files, upgrade steps, the version constants.
std::vector<GeneratedFile> GeneratedFiles(const Description& d);

// "002.sql" for version 2: the name of a step's file, which sorts in order.
std::string UpgradeFileName(int version);

}  // namespace lyx::schema_gen
