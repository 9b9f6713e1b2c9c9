// The console's files as lyxsvc serve answers them (static_files.h): the
// page and its files by name with their content types and the security
// headers, and nothing outside the folder: no "..", no hidden file, no
// subfolder, no link out of the folder, no unknown kind of file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/support/test_db.h"
#include "tools/lyxsvc/static_files.h"

namespace lyx {
namespace {

namespace fs = std::filesystem;

// A console folder with a page, a script, a hidden file, a subfolder, a
// link inside and a link out of it; and a file beside the folder.
std::string ConsoleFolder() {
  const fs::path root = fs::path(test::ScratchDir()) / ("static_files_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "console" / "sub");
  std::ofstream(root / "console" / "index.html") << "<!doctype html><title>page</title>";
  std::ofstream(root / "console" / "app.js") << "export const x = 1;";
  std::ofstream(root / "console" / ".hidden.js") << "hidden";
  std::ofstream(root / "console" / "notes.txt") << "notes";
  std::ofstream(root / "console" / "sub" / "deep.js") << "deep";
  std::ofstream(root / "secret.js") << "outside";
  fs::create_symlink(root / "secret.js", root / "console" / "out.js");
  fs::create_symlink(root / "console" / "app.js", root / "console" / "same.js");
  return (root / "console").string();
}

TEST(StaticFiles, OnlyTheFilesOfTheFolderAreAnsweredWithTheirTypeAndTheSecurityHeaders) {
  const std::string folder = ConsoleFolder();
  struct Case {
    const char* path;
    int status;
    const char* type;
    const char* body;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<!doctype html><title>page</title>"},
      {"/console/app.js", 200, "text/javascript; charset=utf-8", "export const x = 1;"},
      {"/console/same.js", 200, "text/javascript; charset=utf-8", "export const x = 1;"},
      {"/console/index.html", 200, "text/html; charset=utf-8", nullptr},
      {"/console/out.js", 404, nullptr, nullptr},       // a link out of the folder
      {"/console/../secret.js", 404, nullptr, nullptr},
      {"/console/..", 404, nullptr, nullptr},
      {"/console/", 404, nullptr, nullptr},              // no listing
      {"/console/sub", 404, nullptr, nullptr},
      {"/console/sub/deep.js", 404, nullptr, nullptr},
      {"/console/.hidden.js", 404, nullptr, nullptr},
      {"/console/notes.txt", 404, nullptr, nullptr},     // not a kind the console serves
      {"/console/missing.js", 404, nullptr, nullptr},
      {"/console/app.js%00", 404, nullptr, nullptr},
      {"/index.html", 404, nullptr, nullptr},            // not a console path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const cli::StaticAnswer a = cli::ConsoleFile(folder, c.path);
    EXPECT_EQ(a.status, c.status);
    if (c.type) EXPECT_EQ(a.content_type, c.type);
    if (c.body) EXPECT_EQ(a.body, c.body);
    if (c.status == 404) EXPECT_EQ(a.body, "not found\n");
    std::map<std::string, std::string> headers(a.headers.begin(), a.headers.end());
    EXPECT_NE(headers["Content-Security-Policy"].find("default-src 'self'"), std::string::npos);
    EXPECT_NE(headers["Content-Security-Policy"].find("frame-ancestors 'none'"),
              std::string::npos);
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
  }
  EXPECT_EQ(cli::ConsoleFile(folder + "/nowhere", "/").status, 404);
}

// The console's own files are all of a kind it serves, and the page loads
// them only from its own folder, with no inline script or style.
TEST(StaticFiles, TheConsolesOwnFilesAreServedAndThePageHasNoInlineCode) {
  const std::string folder = LYX_SOURCE_DIR "/tools/lyxsvc/console";
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    EXPECT_EQ(cli::ConsoleFile(folder, std::string(cli::kConsolePrefix) + name).status, 200);
  }
  const std::string page = cli::ConsoleFile(folder, "/").body;
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("style="), std::string::npos);
  EXPECT_EQ(page.find("<style"), std::string::npos);
  for (const char* handler : {" onclick=", " onsubmit=", " onload=", " onchange="})
    EXPECT_EQ(page.find(handler), std::string::npos) << handler;
  // No script builds markup from text.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".js") continue;
    std::ifstream in(entry.path());
    const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    for (const char* risky : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write"})
      EXPECT_EQ(code.find(risky), std::string::npos) << risky;
  }
}

}  // namespace
}  // namespace lyx
