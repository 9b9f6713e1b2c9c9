// Reading keys of a settings file by the profile-string rules.
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/settings.h"
#include "interface/thread_state.h"

namespace lyx {
namespace {

// Checks the settings reader at three levels: on text in memory, on a file named by its path, and
// through a path stored once with SetINIFile. One sample text serves most tests; the text tests
// parse it directly, while the fixture writes it to a temporary file before each test and removes
// that file afterwards. Expected results separate a key that is found but empty from one that is
// missing, since only the latter yields the caller's default.
const char* kSample =
    "\xEF\xBB\xBF; settings of the service component\r\n"
    "[CustomerService]\r\n"
    "  AutoNumberServiceID = 1  \r\n"
    "AutoNumberServiceIDFormat=\"[[CUSTOMERID]]-000\"\r\n"
    "Letters=abc\r\n"
    "Half=2.5\r\n"
    "OneAndHalf=3.5\r\n"
    "Minus=-1\r\n"
    "Big=40000\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Quoted=' padded '\r\n"
    "Unquoted=  padded  \r\n"
    "Unbalanced=\"open\r\n"
    "Mixed=\"a'\r\n"
    "Inner=a=b\r\n"
    "Twice=first\r\n"
    "Twice=second\r\n"
    "[ chargeposting ]\n"
    "DiscountPrefix=\" Less \"\n"
    "[Broken\n"
    "Lost=1\n";

std::string Read(std::string_view section, std::string_view key, std::string_view def = "") {
  return ProfileStringFromText(kSample, section, key, def);
}

TEST(ProfileString, ReadingRules) {
  struct Case { const char* section; const char* key; const char* expected; } cases[] = {
      {"CustomerService", "AutoNumberServiceID", "1"},       // blanks trimmed, BOM skipped
      {"customerservice", "autonumberserviceid", "1"},       // names without regard to case
      {"CustomerService", "AutoNumberServiceIDFormat", "[[CUSTOMERID]]-000"},
      {"CustomerService", "Quoted", " padded "},             // one pair of quotes removed
      {"CustomerService", "Unquoted", "padded"},
      {"CustomerService", "Unbalanced", "\"open"},           // no closing partner: kept
      {"CustomerService", "Mixed", "\"a'"},                  // different quotes: kept
      {"CustomerService", "Inner", "a=b"},                   // value after the first "="
      {"CustomerService", "Twice", "first"},                 // the first key wins
      {"CustomerService", "Empty", ""},
      {"ChargePosting", "DiscountPrefix", " Less "},         // header names trimmed too
      {"CustomerService", "NoEquals", "dflt"},               // a line without "=" is no key
      {"CustomerService", "Missing", "dflt"},
      {"Missing", "AutoNumberServiceID", "dflt"},
      {"Broken", "Lost", "dflt"},                            // "[Broken" is no header
  };
  // The default "dflt" differs from every stored value, so the "" expected for Empty proves that
  // the key was found.
  for (const auto& c : cases)
    EXPECT_EQ(Read(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
}

TEST(ProfileString, ValuesAreCutAt511BytesWithoutSplittingACharacter) {
  const std::string text = "[S]\nK=" + std::string(600, 'x') + "\n";
  EXPECT_EQ(ProfileStringFromText(text, "S", "K", "").size(), 511u);
  // 255 two-byte characters then a third: the cut falls before the 256th.
  std::string wide;
  // Makes 600 bytes of two-byte characters. Byte 511 would be the first half of character 256, so
  // the cut falls back to 255 * 2 = 510.
  for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
  const std::string cut = ProfileStringFromText("[S]\nK=" + wide, "S", "K", "");
  EXPECT_EQ(cut.size(), 510u);
  // The default obeys the same limit: 700 bytes come back as 511.
  EXPECT_EQ(ProfileStringFromText("", "S", "K", std::string(700, 'd')).size(), 511u);
}

TEST(ProfileString, JunkNeverBreaksTheReader) {
  std::string junk = "[S]\n";
  // The explicit length 5 keeps the leading NUL; without it the string would end there and add
  // nothing.
  junk += std::string("\0\x01\xFF=\n", 5);
  junk += "K=v\n[\n]\n===\n";
  EXPECT_EQ(ProfileStringFromText(junk, "S", "K", ""), "v");
  EXPECT_EQ(ProfileStringFromText("K=v", "", "K", "d"), "d");  // keys before any section
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing a file.
    path_ = (std::filesystem::temp_directory_path() /
             ("lyx_ini_" + std::to_string(::getpid()) + ".ini")).string();
    // Binary mode keeps the "\r\n" endings as written. The unnamed stream closes at the end of the
    // statement, so the content is on disk before a test reads it.
    std::ofstream(path_, std::ios::binary) << kSample;
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_F(IniFileTest, GetINIStringAnswersFalseOnlyForAnEmptyFileName) {
  std::string value = "old";
  // Without a file name even the default "d" is ignored: the old value is replaced by "".
  EXPECT_FALSE(GetINIString("", "CustomerService", "Letters", value, "d"));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(GetINIString(path_, "CustomerService", "Nope", value));
  EXPECT_EQ(value, "");
  // A file that does not exist still counts as success and gives the default.
  EXPECT_TRUE(GetINIString(path_ + ".missing", "CustomerService", "Letters", value, "d"));
  EXPECT_EQ(value, "d");
  // The quotes go first, then the blanks they protected: "' padded '" becomes "padded".
  EXPECT_TRUE(GetINIStringTrim(path_, "CustomerService", "Quoted", value));
  EXPECT_EQ(value, "padded");
}

TEST_F(IniFileTest, IntegersRoundHalvesToEvenAndFallBackToTheDefault) {
  // 2.5 gives 2 and 3.5 gives 4, where rounding halves up would give 3 and 4. 40000 exceeds the
  // int16_t maximum of 32767, so it fails like text does.
  struct Case { const char* key; std::optional<int16_t> def; bool ok; int16_t expected; } cases[] = {
      {"AutoNumberServiceID", 0, true, 1}, {"Half", 0, true, 2},   {"OneAndHalf", 0, true, 4},
      {"Minus", 0, true, -1},              {"Letters", 7, false, 7}, {"Big", 9, false, 9},
      {"Empty", 3, false, 3},              {"Missing", 1, false, 1},
      {"Letters", std::nullopt, false, 55},  // no default: the caller's value stays
  };
  for (const auto& c : cases) {
    // Set anew for each case, so that a value left untouched shows as 55.
    int16_t value = 55;
    EXPECT_EQ(GetINIInteger(path_, "CustomerService", c.key, value, c.def), c.ok) << c.key;
    EXPECT_EQ(value, c.expected) << c.key;
  }
  int16_t value = 0;
  EXPECT_FALSE(GetINIInteger("", "CustomerService", "Half", value, 4));
  EXPECT_EQ(value, 4);
}

TEST_F(IniFileTest, TheComponentReadersUseTheStoredPath) {
  SetINIFile("  " + path_ + "  ");
  EXPECT_EQ(INIFile(), path_);
  std::string text;
  // The raw reader keeps the blanks inside the quotes; ReadINIString below trims them.
  ReadINIStringRaw("ChargePosting", "DiscountPrefix", text);
  EXPECT_EQ(text, " Less ");
  ReadINIString("ChargePosting", "DiscountPrefix", text);
  EXPECT_EQ(text, "Less");
  // Any nonzero number such as -1 is true; the default 0 shows that the answer came from the file.
  EXPECT_TRUE(ReadINIFlag("CustomerService", "Minus", 0));
  EXPECT_TRUE(ReadINIFlag("CustomerService", "Missing", 1));
  EXPECT_FALSE(ReadINIFlag("CustomerService", "Letters", 0));
  SetINIFile("");
  EXPECT_TRUE(ReadINIFlag("CustomerService", "Minus", 1));  // no file: defaults
}

}  // namespace
}  // namespace lyx
