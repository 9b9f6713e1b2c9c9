// The JSON API of lyxsvc serve: its routes, and each route's handler as a
// plain function of a request (method, path, query, body, headers that
// matter) answering an HTTP status and a JSON body, so that it runs with or
// without sockets. The work of every route runs on a worker of the pool
// (worker_pool.h). Owns the idempotency store of postings; no socket, no
// sign-in here (the acting user comes in with the request).
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tools/lyxsvc/idempotency.h"
#include "tools/lyxsvc/json_records.h"
#include "tools/lyxsvc/worker_pool.h"

namespace lyx::cli {

struct ApiRequest {
  std::string method;  // "GET", "POST"
  std::string path;    // decoded, without the query
  std::map<std::string, std::string> query;
  std::string body;
  std::string idempotency_key;  // the Idempotency-Key header, "" when none
  std::string acting_user;      // the component's ActiveUser for this request
};

struct ApiResponse {
  int status = 200;
  Json body;
};

// A route as registered: method and path pattern ("/api/v1/customers/{id}").
struct Route {
  std::string method;
  std::string pattern;
};
const std::vector<Route>& ApiRoutes();

struct ApiLimits {
  std::chrono::milliseconds call_time{30000};  // a request's wait for its worker's answer
  size_t idempotency_answers = 10000;          // posting answers kept by key
};

// {"result": false, "message": message} with the status.
ApiResponse ErrorResponse(int status, const std::string& message);

// The status of an operation that answered False, from its Message: 409 for
// a customer or work order held by another user, or a service another user
// changed since the caller loaded it; else 422.
int RefusalStatus(const std::string& message);

class HttpApi {
 public:
  HttpApi(WorkerPool& pool, ApiLimits limits)
      : pool_(pool), limits_(limits), answers_(limits.idempotency_answers) {}

  // Routes the request: 404 for a path no route has, 405 for a route's
  // path with another method.
  ApiResponse Handle(const ApiRequest& request);

 private:
  friend struct ApiHandlers;
  WorkerPool& pool_;
  ApiLimits limits_;
  IdempotencyStore answers_;
};

}  // namespace lyx::cli
