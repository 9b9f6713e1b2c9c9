// Test support of the lyxsvc tests: a pseudo-terminal whose name a test
// gives as a program's standard input, so that the program sees a terminal,
// and whose other end the test types into. Owns both ends; runs nothing.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace lyx::test {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    // Held open so that what is typed stays readable until the program runs.
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  const std::string& name() const { return name_; }  // the terminal's path
  // Writes text as typed; true when all of it was taken.
  bool Type(const std::string& text) const {
    return write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string name_;
};

}  // namespace lyx::test
