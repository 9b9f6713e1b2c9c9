/*
 * Drives a headless Chromium by sending JSON commands over HTTP to a chromedriver child process.
 * Start picks a port, launches the driver, waits for it to answer and opens a session; the
 * session's id is part of every later request, so Start must succeed before the other calls. Send
 * carries all commands and turns a failure into null with the reason in error_, which the public
 * methods reduce to a bool, a string or the JSON itself. The destructor undoes Start in reverse:
 * session, driver, profile folder.
 */
#include "tests/tools/webdriver.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <httplib.h>
#include <sodium.h>

#include "tests/support/test_db.h"

namespace lyx::test {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kChromeDriver = "/usr/bin/chromedriver";
// The fixed key under which the W3C WebDriver protocol wraps an element's id, both in answers and
// in script arguments.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// A loopback port that was free a moment ago.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  // The address holds port 0, so the kernel chooses a free one and getsockname reads it back. On
  // failure the answer stays 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Decodes the standard base64 of a screenshot; false when it is not base64.
bool Base64Decode(const std::string& text, std::string& out) {
  // Four characters decode to three bytes, and the extra three cover a remainder: 10 characters
  // reserve 2 * 3 + 3 = 9 bytes. The real length is set after decoding.
  out.resize(text.size() / 4 * 3 + 3);
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(length);
  return true;
}

}  // namespace

bool BrowserAvailable(std::string& why) {
  for (const char* program : {kChromium, kChromeDriver})
    if (access(program, X_OK) != 0) {
      why = std::string(program) + " is not installed (Debian: chromium chromium-driver)";
      return false;
    }
  return true;
}

cli::Json ElementArgument(const std::string& element) { return {{kElementKey, element}}; }

WebDriver::~WebDriver() {
  // The session ends while the driver still runs, since the driver is what closes the browser.
  if (!session_.empty()) Send("DELETE", "/session/" + session_, nullptr);
  // Excludes 0 (never started) and -1 (fork failed); kill would take those as a process group or
  // as every process it may signal.
  if (driver_ > 0) {
    kill(driver_, SIGTERM);
    waitpid(driver_, nullptr, 0);
  }
  if (!profile_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
  }
}

cli::Json WebDriver::Send(const std::string& method, const std::string& path,
                          const cli::Json& body) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60);
  // A POST needs a JSON object even when a command has no parameters, so null goes out as "{}".
  const std::string text = body.is_null() ? "{}" : body.dump();
  httplib::Result r = method == "GET"    ? client.Get(path.c_str())
                      : method == "DELETE" ? client.Delete(path.c_str())
                                           : client.Post(path.c_str(), text, "application/json");
  if (!r) {
    error_ = method + " " + path + ": no answer from chromedriver";
    return nullptr;
  }
  cli::Json answer;
  try {
    answer = cli::ParseJson(r->body);
  } catch (const std::exception&) {
    error_ = method + " " + path + ": " + r->body.substr(0, 200);
    return nullptr;
  }
  if (r->status != 200) {
    error_ = method + " " + path + ": " + answer["value"].value("message", r->body);
    return nullptr;
  }
  cli::Json value = answer["value"];
  return value.is_null() ? cli::Json(true) : value;  // null answers of success read as true
}

bool WebDriver::Start(int width, int height, std::string& error) {
  port_ = FreePort();
  profile_ = ScratchDir() + "/chromium_" + std::to_string(getpid()) + "_" + std::to_string(port_);
  const std::string port_arg = "--port=" + std::to_string(port_);
  driver_ = fork();
  if (driver_ == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(kChromeDriver, kChromeDriver, port_arg.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves without running the exit handlers copied from
    // the test program.
    _exit(127);
  }
  // Up to 100 tries with 50 ms between them, so at least five seconds. If the driver never
  // answers, the session request below fails and supplies the error.
  for (int i = 0; i < 100; ++i) {
    httplib::Client probe("127.0.0.1", port_);
    if (auto r = probe.Get("/status"); r && r->status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string size = "--window-size=" + std::to_string(width) + "," + std::to_string(height);
  cli::Json chrome = cli::Json::object();
  chrome["binary"] = kChromium;
  chrome["args"] = {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-extensions",
                    "--no-first-run", "--user-data-dir=" + profile_, size};
  cli::Json caps = cli::Json::object();
  caps["capabilities"]["alwaysMatch"]["browserName"] = "chrome";
  caps["capabilities"]["alwaysMatch"]["goog:chromeOptions"] = std::move(chrome);
  const cli::Json s = Send("POST", "/session", caps);
  if (!s.is_object() || !s.contains("sessionId")) {
    error = "no browser session: " + error_;
    return false;
  }
  session_ = s["sessionId"].get<std::string>();
  return true;
}

bool WebDriver::Go(const std::string& url) {
  return !Send("POST", "/session/" + session_ + "/url", {{"url", url}}).is_null();
}

std::string WebDriver::Find(const std::string& css) {
  // Asks for the list of elements because no match is then an empty array; the single-element
  // command would report an error.
  const cli::Json found = Send("POST", "/session/" + session_ + "/elements",
                               {{"using", "css selector"}, {"value", css}});
  if (!found.is_array() || found.empty()) return "";
  return found[0][kElementKey].get<std::string>();
}

bool WebDriver::Click(const std::string& element) {
  // An empty id, Find's answer for no match, fails here without a request, so the result of Find
  // can be passed straight in. error_ is then left as it was.
  return !element.empty() &&
         !Send("POST", "/session/" + session_ + "/element/" + element + "/click", {}).is_null();
}

bool WebDriver::Type(const std::string& element, const std::string& text) {
  return !element.empty() && !Send("POST", "/session/" + session_ + "/element/" + element +
                                                "/value", {{"text", text}}).is_null();
}

cli::Json WebDriver::Run(const std::string& script, const cli::Json& arguments) {
  return Send("POST", "/session/" + session_ + "/execute/sync",
              {{"script", script}, {"args", arguments}});
}

bool WebDriver::WaitFor(const std::string& script, std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  do {
    // The double negation makes any truthy value a plain true. A script that fails answers null,
    // which counts as not yet and is tried again. The condition is checked at least once, even
    // with a time of zero.
    if (Run("return !!(" + script + ");") == cli::Json(true)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  } while (std::chrono::steady_clock::now() < end);
  error_ = "timed out waiting for " + script;
  return false;
}

bool WebDriver::Screenshot(const std::string& png_path) {
  const cli::Json shot = Send("GET", "/session/" + session_ + "/screenshot", nullptr);
  std::string png;
  if (!shot.is_string() || !Base64Decode(shot.get<std::string>(), png)) return false;
  std::ofstream(png_path, std::ios::binary) << png;
  return true;
}

bool WebDriver::SetWindow(int width, int height) {
  return !Send("POST", "/session/" + session_ + "/window/rect",
               {{"width", width}, {"height", height}}).is_null();
}

}  // namespace lyx::test
