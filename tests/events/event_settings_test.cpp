// The five event classes of section Event: each must be given and must name
// a class of tblEventClass, checked in their order, empties first; a
// missing one stops start-up with its message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "config/settings.h"
#include "events/event_state.h"
#include "events/service_events.h"
#include "interface/messages.h"
#include "tests/events/event_fixture.h"

namespace lyx {
namespace {

// The process id keeps test programs that run at the same time out of one another's files. The
// temporary stream is closed at the end of its statement, so the text is on disk before the path
// is returned. The same name written twice replaces the file.
std::string WriteIni(const std::string& name, const std::string& text) {
  const std::string path =
      test::ScratchDir() + "/" + name + "-" + std::to_string(getpid()) + ".ini";
  std::ofstream(path) << text;
  return path;
}

// One line per class, each ended by a newline, so that the start-up test can cut out a whole line
// and leave the others readable.
const char* const kAllClasses =
    "ServiceOpen=SVCOPEN\nServiceModify=SVCMOD\nServiceClose=SVCCLOSE\n"
    "ServiceSuspend=SVCSUSP\nServiceUnsuspend=SVCUNSUSP\n";

TEST(EventSettings, EachClassMustBeGivenAndDefined) {
  // Two cases hold two faults to pin the order of the checks: a blank unsuspend class is reported
  // ahead of the undefined close class NOPE, and of the undefined SVCUN and NOPE the suspend class
  // is named first.
  struct Case {
    const char* name;
    std::string event_section;
    const char* message;  // "" when the settings are accepted
  } cases[] = {
      {"no section", "", "Service open event class is not specified."},
      {"modify missing",
       "ServiceOpen=SVCOPEN\nServiceClose=SVCCLOSE\nServiceSuspend=SVCSUSP\n"
       "ServiceUnsuspend=SVCUNSUSP\n",
       "Service modify event class is not specified."},
      {"blanks only count as empty; empties are checked before definitions",
       "ServiceOpen=SVCOPEN\nServiceModify=SVCMOD\nServiceClose=NOPE\nServiceSuspend=SVCSUSP\n"
       "ServiceUnsuspend=   \n",
       "Service unsuspend event class is not specified."},
      {"close unknown",
       "ServiceOpen=SVCOPEN\nServiceModify=SVCMOD\nServiceClose=NOPE\nServiceSuspend=SVCSUSP\n"
       "ServiceUnsuspend=SVCUNSUSP\n",
       "Service close event class is not defined."},
      {"suspend unknown",
       "ServiceOpen=SVCOPEN\nServiceModify=SVCMOD\nServiceClose=SVCCLOSE\nServiceSuspend=SVCUN\n"
       "ServiceUnsuspend=NOPE\n",
       "Service suspend event class is not defined."},
      {"case and blanks do not matter for the check",
       "ServiceOpen=  svcopen \nServiceModify=SvcMod\nServiceClose=SVCCLOSE\n"
       "ServiceSuspend=SVCSUSP\nServiceUnsuspend=\"SVCUNSUSP\"\n",
       ""},
  };
  evt::OnComponent([&] {
    int n = 0;
    for (const Case& c : cases) {
      SetINIFile(WriteIni("event_settings_" + std::to_string(++n), "[Event]\n" + c.event_section));
      ClearMessage();
      // Success is expected exactly where the case has no message.
      EXPECT_EQ(LoadServiceEventSettings(), *c.message == '\0') << c.name;
      EXPECT_EQ(MessageText(), c.message) << c.name;
    }
    // The accepted classes are kept as read (trimmed), for exact comparison
    // with stored work orders.
    EXPECT_EQ(Events().classes.open, "svcopen");
    // These values come from the last case, the accepted one, so it has to stay last. Letter case
    // is kept as typed, while outer blanks and quotes are gone.
    EXPECT_EQ(Events().classes.modify, "SvcMod");
    EXPECT_EQ(Events().classes.unsuspend, "SVCUNSUSP");
  });
}

TEST(EventSettings, AMissingClassStopsStartUp) {
  // A copy, so that the ini path set below does not reach the database record the other tests
  // share.
  test::ComponentDb cdb = evt::EventsDb();
  std::string text = kAllClasses;
  text.erase(text.find("ServiceSuspend"), std::string("ServiceSuspend=SVCSUSP\n").size());
  cdb.ini_path = WriteIni("event_settings_startup", "[Event]\n" + text);
  test::OnFreshThread([&] {
    Main component;
    EXPECT_FALSE(test::InitializeOn(component, cdb));
    EXPECT_EQ(component.Message(), "Service suspend event class is not specified.");
  });
  // Overwrites the same file with all five lines. The second start shows that the missing line,
  // and nothing else in the set-up, stopped the first.
  cdb.ini_path = WriteIni("event_settings_startup", std::string("[Event]\n") + kAllClasses);
  test::OnFreshThread([&] {
    Main component;
    EXPECT_TRUE(test::InitializeOn(component, cdb)) << component.Message();
    EXPECT_EQ(Events().classes.suspend, "SVCSUSP");
  });
}

}  // namespace
}  // namespace lyx
