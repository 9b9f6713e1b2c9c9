// lyx_schema_gen: writes the schema files of every server, the upgrade steps
// and the version constants from the table description
// (<source tree>/schema/tables.json), or with --check only compares them.
//
//   lyx_schema_gen [--check] [<source tree>]     (default: the current folder)
//
// An upgrade file that no step gives is removed (or, with --check, named).
// Exit status: 0 the files are (now) as the description gives them, 1 a file
// differs (--check) or cannot be written, 2 bad arguments or description.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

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

// Files in an upgrade folder that no step of the description gives (a step
// taken out, or a file written by hand), relative to the source tree.
std::vector<std::string> StaleFiles(const fs::path& dir,
                                    const std::vector<lyx::schema_gen::GeneratedFile>& files) {
  std::set<std::string> generated;
  for (const auto& f : files) generated.insert(f.path);
  std::vector<std::string> stale;
  for (const std::string& folder : lyx::schema_gen::ServerFolders()) {
    std::error_code ec;
    const std::string upgrade = "schema/" + folder + "/upgrade";
    for (const auto& entry : fs::directory_iterator(dir / upgrade, ec)) {
      const std::string path = upgrade + "/" + entry.path().filename().string();
      if (!generated.count(path)) stale.push_back(path);
    }
  }
  return stale;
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
  const std::vector<lyx::schema_gen::GeneratedFile> files = lyx::schema_gen::GeneratedFiles(d);
  for (const std::string& path : StaleFiles(dir, files)) {
    std::error_code ec;
    if (check) {
      std::cout << path << " is no step of the description\n";
      status = 1;
    } else if (!fs::remove(dir / path, ec)) {
      std::cerr << "cannot remove " << path << "\n";
      status = 1;
    } else {
      std::cout << "removed " << path << "\n";
    }
  }
  for (const auto& file : files) {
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
