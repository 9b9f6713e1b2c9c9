// lyx_schema_gen: writes the schema files of every server, the upgrade steps
// and the version constants from the table description
// (<source tree>/schema/tables.json), or with --check only compares them.
//
//   lyx_schema_gen [--check] [<source tree>]     (default: the current folder)
//
// Exit status: 0 the files are (now) as the description gives them, 1 a file
// differs (--check) or cannot be written, 2 bad arguments or description.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/schema_gen/schema_model.h"
#include "tools/schema_gen/schema_render.h"

namespace {

namespace fs = std::filesystem;

bool ReadFile(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  fs::path dir = ".";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (!arg.empty() && arg[0] != '-') {
      dir = arg;
    } else {
      std::cerr << "usage: lyx_schema_gen [--check] [<source tree>]\n";
      return 2;
    }
  }
  std::string json;
  lyx::schema_gen::Description d;
  std::string error;
  if (!ReadFile(dir / "schema" / "tables.json", json)) {
    std::cerr << "cannot read " << (dir / "schema" / "tables.json").string() << "\n";
    return 2;
  }
  if (!lyx::schema_gen::ParseDescription(json, d, error)) {
    std::cerr << (dir / "schema" / "tables.json").string() << ": " << error << "\n";
    return 2;
  }
  int status = 0;
  for (const auto& file : lyx::schema_gen::GeneratedFiles(d)) {
    std::string current;
    bool same = ReadFile(dir / file.path, current) && current == file.text;
    if (same) continue;
    if (check) {
      std::cout << file.path << " differs from the description\n";
      status = 1;
    } else if (!WriteFile(dir / file.path, file.text)) {
      std::cerr << "cannot write " << (dir / file.path).string() << "\n";
      status = 1;
    } else {
      std::cout << "wrote " << file.path << "\n";
    }
  }
  return status;
}
