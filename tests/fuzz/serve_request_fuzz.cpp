// Fuzz target of what lyxsvc serve makes of a request before any worker
// runs it: the route match, the query and body checks of every API route,
// the idempotency store, the session cookie and bearer token headers, and
// the console's file paths. The input is a method byte, then the path (with
// its query) to the first newline, then a header line, then the body. The
// pool is never started, so a request that passes every check is answered
// 503 (the server is stopping) instead of reaching the database. Every
// answer must be a JSON object with a known status; a refusal must say why;
// a console answer other than 200 or 404 is a fault, and so is a file
// served from outside the folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "tools/lyxsvc/http_api.h"
#include "tools/lyxsvc/sign_in.h"
#include "tools/lyxsvc/static_files.h"
#include "tools/lyxsvc/worker_pool.h"

namespace {

using lyx::cli::ApiRequest;

// Splits text at the first newline: the part before, and text keeps the rest.
std::string Line(std::string& text) {
  const size_t end = text.find('\n');
  std::string line = text.substr(0, end);
  text = end == std::string::npos ? "" : text.substr(end + 1);
  return line;
}

// The query as the HTTP library hands it over: name=value pairs.
void ReadQuery(const std::string& query, ApiRequest& r) {
  size_t at = 0;
  while (at <= query.size()) {
    const size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (!pair.empty()) r.query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
    at = end + 1;
  }
}

void CheckAnswer(const lyx::cli::ApiResponse& a) {
  static const std::set<int> known = {200, 400, 403, 404, 405, 409, 413, 422, 500, 503, 504};
  if (!known.count(a.status) || !a.body.is_object()) std::abort();
  if (a.status != 200 && (!a.body.contains("message") || !a.body["message"].is_string() ||
                          a.body["message"].get<std::string>().empty()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ApiRequest r;
  r.method = kMethods[data[0] % 5];
  const std::string target = Line(text);
  const size_t question = target.find('?');
  r.path = target.substr(0, question);
  if (question != std::string::npos) ReadQuery(target.substr(question + 1), r);
  const std::string header = Line(text);
  r.body = text;
  r.idempotency_key = header.substr(0, 64);
  r.acting_user = "fuzz";

  static lyx::cli::WorkerPool pool;  // never started: every job answers 503
  static lyx::cli::HttpApi api(pool, {std::chrono::milliseconds(1), 100});
  CheckAnswer(api.Handle(r));

  // The credentials' headers are outside input too.
  const std::string cookie = lyx::cli::SessionCookieValue(header);
  const std::string token = lyx::cli::BearerToken(header);
  if (cookie.size() > header.size() || token.size() > header.size()) std::abort();

  if (lyx::cli::IsConsolePath(r.path)) {
    const lyx::cli::StaticAnswer a = lyx::cli::ConsoleFile(LYX_CONSOLE_DIR, r.path);
    if (a.status != 200 && a.status != 404) std::abort();
    if (a.status == 200 && (r.path.find("..") != std::string::npos || a.content_type.empty()))
      std::abort();
  }
  return 0;
}
