// lyxsvc serve: the JSON API (http_api.h) and the web console (static_files.h)
// over HTTP, or HTTPS with a certificate (tls.h), on a fixed pool of workers
// that each hold their own started component (worker_pool.h). Every API
// request is signed in (sign_in.h); a non-loopback address is taken only
// when the users file has a user. SIGTERM or SIGINT stops it gracefully: no
// new connection is taken, running calls end, every component is
// terminated, and so no customer lock mark stays. One line per request goes
// to stderr (method, path, status): never a body, a header or a password.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include <httplib.h>

#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/http_api.h"
#include "tools/lyxsvc/installed_folders.h"
#include "tools/lyxsvc/sign_in.h"
#include "tools/lyxsvc/tls.h"
#include "tools/lyxsvc/static_files.h"
#include "tools/lyxsvc/users.h"
#include "tools/lyxsvc/worker_pool.h"

namespace lyx::cli {
namespace {

// Requests on one keep-alive connection before the server closes it, so
// that a client holding many connections lets the others have their turn.
constexpr size_t kRequestsPerConnection = 100;

struct ServeOptions {
  ConnectionOptions connection;
  std::string listen = "127.0.0.1:8080";
  int threads = 4;
  size_t max_body = 1 << 20;  // bytes
  int call_seconds = 30;
  std::string users_file;
  TlsFiles tls;
  std::string console_dir;  // "" finds the installed or the source tree's
};

// "HOST:PORT" with a port from 0 (any free one) to 65535.
bool SplitListen(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  const std::string digits = text.substr(colon + 1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  port = std::stoi(digits);
  return port <= 65535;
}

// A loopback address: the default, so that other machines are answered
// only when asked for and only once someone can sign in.
bool Loopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  unsigned a = 0, b = 0, c = 0, d = 0;
  char rest = 0;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a == 127 &&
         b <= 255 && c <= 255 && d <= 255;
}

ApiRequest ToApiRequest(const httplib::Request& req) {
  ApiRequest r;
  r.method = req.method;
  r.path = req.path;
  for (const auto& [name, value] : req.params) r.query[name] = value;
  r.body = req.body;
  r.idempotency_key = req.get_header_value("Idempotency-Key");
  return r;
}

Credentials ToCredentials(const httplib::Request& req) {
  return {SessionCookieValue(req.get_header_value("Cookie")),
          BearerToken(req.get_header_value("Authorization")),
          req.get_header_value("X-CSRF-Token")};
}

void Answer(httplib::Response& res, const ApiResponse& answer) {
  res.status = answer.status;
  // Compact: the answers are for programs, and pretty printing is a fair
  // part of a call's cost.
  res.set_content(answer.body.dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json");
}

// The status's own error form, for the answers the library makes itself
// (413 for a body over the limit, 400 for a request it cannot read).
httplib::Server::HandlerResponse LibraryError(const httplib::Request&, httplib::Response& res) {
  if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  const std::string what = res.status == 413 ? "the request body is over the size limit"
                                             : "the request cannot be read (a body needs "
                                               "its Content-Length)";
  Answer(res, ErrorResponse(res.status, what));
  return httplib::Server::HandlerResponse::Handled;
}

// A POST, PUT or PATCH without Content-Length (nor a chunked body), such as
// curl -X POST without data sends: the library would wait for the
// connection's end to read its body, and answer 400 only at the read time
// limit. It is answered 411 at once.
httplib::Server::HandlerResponse LengthRequired(const httplib::Request& req,
                                                httplib::Response& res) {
  const bool has_body_method = req.method == "POST" || req.method == "PUT" ||
                               req.method == "PATCH";
  if (!has_body_method || req.has_header("Content-Length") ||
      req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos)
    return httplib::Server::HandlerResponse::Unhandled;
  Answer(res, ErrorResponse(411, "the request needs its Content-Length (0 for no body)"));
  return httplib::Server::HandlerResponse::Handled;
}

// The session routes answer for themselves; any other API route runs as
// its signed-in user, whose name becomes the component's ActiveUser.
void Serve(HttpApi& api, SignIn& sign_in, const std::string& console,
           const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET" && IsConsolePath(req.path)) {
    const StaticAnswer file = ConsoleFile(console, req.path);
    for (const auto& [name, value] : file.headers) res.set_header(name, value);
    res.status = file.status;
    res.set_content(file.body, file.content_type);
    return;
  }
  ApiRequest r = ToApiRequest(req);
  const Credentials c = ToCredentials(req);
  if (r.path == kSessionPath) {
    SessionAnswer a = sign_in.Session(r, c);
    if (!a.set_cookie.empty()) res.set_header("Set-Cookie", a.set_cookie);
    Answer(res, a.response);
    return;
  }
  ApiResponse refusal;
  if (r.path.rfind("/api/", 0) == 0 && !sign_in.Admit(r, c, r.acting_user, refusal)) {
    Answer(res, refusal);
    return;
  }
  Answer(res, api.Handle(r));
}

void Configure(httplib::Server& server, HttpApi& api, SignIn& sign_in,
               const ServeOptions& options) {
  // A connection holds one of these threads while it is open, most of the
  // time waiting for its next request (an idle one at most 5 seconds), while
  // the calls run on the workers: so there are many more of them.
  const int connections = std::max(32, options.threads * 8);
  server.new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
  // The library's default closes a connection after 5 requests, which made
  // every fifth request a new TCP (and TLS) handshake.
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.set_payload_max_length(options.max_body);
  // An answer goes out as its headers and then its body: without this the
  // body waits for the client's delayed acknowledgement (about 40 ms).
  server.set_tcp_nodelay(true);
  server.set_error_handler(httplib::Server::HandlerWithResponse(LibraryError));
  server.set_pre_routing_handler(httplib::Server::HandlerWithResponse(LengthRequired));
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // One write per line: stderr is not buffered.
    std::cerr << (req.method + " " + req.path + " " + std::to_string(res.status) + "\n");
  });
  auto handler = [&api, &sign_in, console = FindConsoleFolder(options.console_dir)](
                     const httplib::Request& req, httplib::Response& res) {
    Serve(api, sign_in, console, req, res);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
}

// Waits for SIGTERM or SIGINT (blocked in every thread, so only this one
// takes them) and stops the server; SIGUSR1 only ends the wait.
std::thread SignalWatcher(httplib::Server& server) {
  return std::thread([&server] {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&set, s);
    int received = 0;
    sigwait(&set, &received);
    if (received != SIGUSR1) std::cerr << "stopping: finishing the running calls\n";
    server.stop();
  });
}

int RunServe(const ServeOptions& o) {
  const std::string prefix = "lyxsvc serve: ";
  std::string host, error, password;
  int port = 0;
  if (!SplitListen(o.listen, host, port)) {
    std::cerr << prefix << "--listen: HOST:PORT, such as 127.0.0.1:8080\n";
    return 2;
  }
  if (o.threads < 1 || o.threads > 64 || o.call_seconds < 1 || o.max_body < 1) {
    std::cerr << prefix << "--threads from 1 to 64, --call-time and --max-body at least 1\n";
    return 2;
  }
  if (!CheckConnection(o.connection, false, error) ||
      !ReadPassword(o.connection, password, error)) {
    std::cerr << prefix << error << "\n";
    return 2;
  }
  const std::string users_path = UsersFilePath(o.users_file, o.connection.ini_file);
  UserStore users;
  if (!std::filesystem::exists(users_path)) {
    std::cerr << prefix << "the users file " << users_path
              << " does not exist (lyxsvc user add NAME --role clerk)\n";
    return 2;
  }
  if (!LoadUsers(users_path, users, error)) {
    std::cerr << prefix << error << "\n";
    return 2;
  }
  if (!Loopback(host) && users.users.empty()) {
    std::cerr << prefix << "--listen: a non-loopback address needs a users file with a user "
                           "(lyxsvc user add), " << users_path << " has none\n";
    return 2;
  }
  // The certificate is checked before any component starts.
  std::unique_ptr<httplib::Server> server = MakeServer(o.tls, error);
  if (!server) {
    std::cerr << prefix << error << "\n";
    return 2;
  }
  // Before any thread starts, so that every one inherits the mask.
  sigset_t set, previous;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &previous);

  WorkerPool pool;
  if (!pool.Start(o.connection, password, o.threads, error)) {
    std::cerr << prefix << "cannot start the component: " << error << "\n";
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return 2;
  }
  int status = 0;
  {
    HttpApi api(pool, {std::chrono::seconds(o.call_seconds), 10000});
    SignIn sign_in(users_path, std::move(users), o.tls.enabled());
    Configure(*server, api, sign_in, o);
    const int bound = port == 0 ? server->bind_to_any_port(host)
                                : (server->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
      std::cerr << prefix << "cannot listen on " << o.listen << "\n";
      status = 2;
    } else {
      std::cout << "listening on " << host << ":" << bound << " with " << o.threads
                << " workers" << (o.tls.enabled() ? ", over HTTPS" : "") << std::endl;
      std::thread watcher = SignalWatcher(*server);
      if (!server->listen_after_bind()) status = 1;
      pthread_kill(watcher.native_handle(), SIGUSR1);
      watcher.join();
    }
    pool.Stop();  // the queued and running calls end, then every component
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (status == 0) std::cerr << "stopped\n";
  return status;
}

}  // namespace

void AddServeCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App* command = app.add_subcommand(
      "serve", "serve the component's JSON API over HTTP (docs/http.md)");
  command->add_option("--listen", options->listen,
                      "HOST:PORT to listen on (port 0: any free one); another than a loopback "
                      "address needs a user in the users file")
      ->capture_default_str();
  command->add_option("--threads", options->threads,
                      "worker threads, each with its own component")
      ->capture_default_str();
  command->add_option("--max-body", options->max_body,
                      "largest request body in bytes (larger ones get 413)")
      ->capture_default_str();
  command->add_option("--call-time", options->call_seconds,
                      "seconds a request waits for its call (then 503 or 504)")
      ->capture_default_str();
  command->add_option("--cert", options->tls.certificate,
                      "serve HTTPS with this PEM certificate (and its chain); needs --key");
  command->add_option("--key", options->tls.key,
                      "the PEM private key of --cert (unencrypted; keep it mode 0600)");
  command->add_option("--console", options->console_dir,
                      "folder of the web console's files (default: the installed one)");
  AddUsersOption(*command, options->users_file);
  AddConnectionOptions(*command, options->connection);
  command->callback([options, &status] { status = RunServe(*options); });
}

}  // namespace lyx::cli
