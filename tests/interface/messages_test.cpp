// The message text: entry form, separators and the database bracket line.
#include "interface/messages.h"

#include <gtest/gtest.h>

#include <thread>

#include "interface/main.h"

namespace lyx {
namespace {

class MessagesTest : public ::testing::Test {
 protected:
  // Message and last error live as long as the thread, and the tests share one, so each test has
  // to start by resetting both.
  void SetUp() override {
    ClearMessage();
    SetLastError(0, "");
  }
};

// A period is added unless the entry already ends in one. Other punctuation does not count, hence
// "Really?.", and an empty entry still yields ".".
TEST_F(MessagesTest, EntriesGetOnePeriodAndABlankLineBetweenThem) {
  AddMessage("");
  EXPECT_EQ(MessageText(), ".");
  ClearMessage();
  AddMessage("The offer code is invalid.");
  AddMessage("Unable to begin transaction");
  AddMessage("Really?");
  EXPECT_EQ(MessageText(),
            "The offer code is invalid.\r\n\r\nUnable to begin transaction.\r\n\r\nReally?.");
}

// The bracket line follows its entry after a single line break, while entries are a blank line
// apart. Without any error set it still appears, as "[0: ]".
TEST_F(MessagesTest, DatabaseEntriesCarryTheLastErrorInBrackets) {
  AddDbMessage("Unable to begin transaction");
  EXPECT_EQ(MessageText(), "Unable to begin transaction.\r\n[0: ]");
  ClearMessage();
  SetLastError(-241, "Record locked");
  AddDbMessage("Unable to lock customer record.");
  AddDbMessage("Unable to save services");
  EXPECT_EQ(MessageText(),
            "Unable to lock customer record.\r\n[-241: Record locked]\r\n\r\n"
            "Unable to save services.\r\n[-241: Record locked]");
  // Adding entries does not use up the last error, which is why both entries above carry -241.
  EXPECT_EQ(LastErrorNumber(), -241);
  EXPECT_EQ(LastErrorText(), "Record locked");
}

// The number 5 and the source name are accepted but do not appear in the text.
TEST_F(MessagesTest, ReportErrorAppendsLikeAddMessage) {
  ReportError("Sibling failed", 5, "LyxRating63.Main");
  EXPECT_EQ(MessageText(), "Sibling failed.");
}

// The join comes before seen_there is read, so the two threads never touch it at the same time.
TEST_F(MessagesTest, StateIsPerThread) {
  AddMessage("On the main thread");
  std::string seen_there = "unset";
  std::thread([&] {
    seen_there = MessageText();
    AddMessage("On another thread");
  }).join();
  EXPECT_EQ(seen_there, "");
  EXPECT_EQ(MessageText(), "On the main thread.");
}

}  // namespace
}  // namespace lyx
