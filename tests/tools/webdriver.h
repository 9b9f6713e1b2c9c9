// A small W3C WebDriver client for the browser tests: starts chromedriver
// on a free loopback port with a headless Chromium session of its own
// (a scratch profile), and drives it over httplib's client (navigate, find
// by CSS, click, type, run a script, wait for a condition, take a
// screenshot). Owns the chromedriver child and its session; no test logic.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "tools/lyxsvc/json_records.h"

namespace lyx::test {

// The programs the tests drive, when both are installed; otherwise false
// with the reason.
bool BrowserAvailable(std::string& why);

class WebDriver {
 public:
  WebDriver() = default;
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;
  ~WebDriver();

  // Starts chromedriver and a session with a window of width x height.
  bool Start(int width, int height, std::string& error);

  bool Go(const std::string& url);
  // The element the CSS selector finds first; "" when none.
  std::string Find(const std::string& css);
  bool Click(const std::string& element);
  // Types the text (WebDriver key codes such as kEnter included).
  bool Type(const std::string& element, const std::string& text);
  // Runs the script (a function body; arguments as "arguments[i]") and
  // answers its value; null when it failed (error() says why).
  cli::Json Run(const std::string& script, const cli::Json& arguments = cli::Json::array());
  // Waits until the script answers true; false after the time.
  bool WaitFor(const std::string& script,
               std::chrono::milliseconds time = std::chrono::seconds(15));
  bool Screenshot(const std::string& png_path);
  bool SetWindow(int width, int height);
  const std::string& error() const { return error_; }

  static constexpr const char* kEnter = "\xee\x80\x87";  // U+E007
  static constexpr const char* kTab = "\xee\x80\x84";    // U+E004

 private:
  cli::Json Send(const std::string& method, const std::string& path, const cli::Json& body);
  pid_t driver_ = 0;
  int port_ = 0;
  std::string session_, profile_, error_;
};

// A found element as the script arguments take it.
cli::Json ElementArgument(const std::string& element);

}  // namespace lyx::test
