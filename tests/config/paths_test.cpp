// Joining settings paths onto the component's directory.
#include "config/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lyx {
namespace {

// Checks how a settings path is joined to a base directory, how a path loses its last directory,
// and where the component finds its own directory. A leading "../" in a joined path takes one
// directory off the base, under the same limit that RemoveLastDir shows: "/app/bin" shrinks to
// "/app", which shrinks no further.
TEST(Paths, JoinPath) {
  struct Case { const char* base; const char* relative; const char* expected; } cases[] = {
      {"/app/bin", "settings.ini", "/app/bin/settings.ini"},
      {"/app/bin/", "settings.ini", "/app/bin/settings.ini"},
      {" /app/bin ", " settings.ini ", "/app/bin/settings.ini"},
      {"/app/bin", "../settings.ini", "/app/settings.ini"},
      // A directory right under the root is never removed; the second "../" stays.
      {"/app/bin", "../../settings.ini", "/app/../settings.ini"},
      {"/app/bin", "/etc/lyx/settings.ini", "/etc/lyx/settings.ini"},
      {"/app/bin", "conf/settings.ini", "/app/bin/conf/settings.ini"},
      {"/app/bin", "", "/app/bin/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.base, c.relative), c.expected) << c.base << " + " << c.relative;
}

TEST(Paths, RemoveLastDir) {
  struct Case { const char* in; bool ok; const char* out; } cases[] = {
      {"/app/bin", true, "/app"}, {"/app", false, "/app"}, {"/", false, "/"},
      {"", false, ""},            {"a/b", true, "a"},      {"a", false, "a"},
  };
  for (const auto& c : cases) {
    // A copy is needed because RemoveLastDir edits its argument in place. When it returns false,
    // as for "a" with no separator, the text must stay unchanged.
    std::string path = c.in;
    EXPECT_EQ(RemoveLastDir(path), c.ok) << c.in;
    EXPECT_EQ(path, c.out) << c.in;
  }
}

// The folder of the file that holds the component's code, wherever the
// process stands: this program carries the component itself (the static
// library); a client of the shared library gets the library's folder (the
// packaging test starts one with a settings file named relative to it).
TEST(Paths, TheComponentDirectoryHoldsTheFileOfTheComponentsCode) {
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  const std::filesystem::path dir = ComponentDirectory();
  std::filesystem::current_path(before);
  EXPECT_TRUE(dir.is_absolute());
  EXPECT_EQ(dir, program.parent_path());
}

}  // namespace
}  // namespace lyx
