/*
 * Answers API requests: HttpApi::Handle finds the path and method in two route tables, and the
 * handler builds a response of a status and a JSON body. Database and component work runs as a job
 * on a pool worker through OnWorker, which waits within a time limit and turns a missing answer
 * into 503 or 504. A job can outlive the request that started it, so it owns copies of the request
 * data it needs. A charge posting with an idempotency key claims the key before its job starts,
 * stores the answer from inside the job, and gives the key up if the job was not run.
 */
#include "tools/lyxsvc/http_api.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "database/rollback_only.h"
#include "tools/lyxsvc/call_operation.h"
#include "tools/lyxsvc/catalogue_reads.h"
#include "tools/lyxsvc/charge_report.h"
#include "tools/lyxsvc/charge_run.h"
#include "tools/lyxsvc/customer_list.h"
#include "tools/lyxsvc/show.h"

namespace lyx::cli {
namespace {

using Params = std::vector<std::string>;  // the {...} segments of a matched path

// Splits at each slash and keeps empty parts: "/a/b" gives "", "a", "b", and "/a/" gives "", "a",
// "". A trailing slash therefore makes a different path, which does not match the pattern without
// it.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  size_t at = 0;
  // The comparison is <= so that the empty part after a final slash is still added. When no slash
  // is left, end is the path's length, and the step past it ends the loop.
  while (at <= path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    out.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Segments are compared one by one and case counts. "/api/v1/customers/{id}/journal" matches
// "/api/v1/customers/1042/journal" and puts "1042" in params. params is written only on a full
// match, so a failed attempt leaves it as it was.
bool Match(const std::string& pattern, const std::string& path, Params& params) {
  const auto want = Segments(pattern), have = Segments(path);
  if (want.size() != have.size()) return false;
  Params found;
  for (size_t i = 0; i < want.size(); ++i) {
    if (!want[i].empty() && want[i].front() == '{') {
      // A placeholder needs some text, so "/api/v1/customers//journal" does not match with an
      // empty id.
      if (have[i].empty()) return false;
      found.push_back(have[i]);
    } else if (want[i] != have[i]) {
      return false;
    }
  }
  params = std::move(found);
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The body as a JSON object; an empty body reads as {}.
bool ReadBody(const ApiRequest& r, Json& body, ApiResponse& error) {
  // all_of is true for an empty range, so this covers a body of no bytes as well as one of blanks
  // only.
  if (std::all_of(r.body.begin(), r.body.end(), [](unsigned char c) { return std::isspace(c); })) {
    body = Json::object();
    return true;
  }
  try {
    body = ParseJson(r.body);
  } catch (const std::exception& e) {
    error = ErrorResponse(400, e.what());  // names the place of the syntax error
    return false;
  }
  // An array or a bare number is valid JSON and parses, but the operations take their input by
  // member name.
  if (!body.is_object()) {
    error = ErrorResponse(400, "the body must be a JSON object");
    return false;
  }
  return true;
}

// A whole number from the query, within [low, high]; the default when absent.
bool QueryNumber(const ApiRequest& r, const std::string& name, long fallback, long low,
                 long high, long& value, ApiResponse& error) {
  // Only digits are accepted, so "-1", "+5" and an empty value are refused, and nine digits at
  // most keep std::stol from overflowing. For a range of 1 to 1000, "5000" converts but fails the
  // range check and gives the same 400. After a refusal value is not to be used.
  auto found = r.query.find(name);
  value = fallback;
  if (found == r.query.end()) return true;
  const std::string& text = found->second;
  const bool digits = !text.empty() && text.size() <= 9 &&
                      std::all_of(text.begin(), text.end(), [](unsigned char c) {
                        return std::isdigit(c);
                      });
  if (digits) value = std::stol(text);
  if (!digits || value < low || value > high) {
    error = ErrorResponse(400, name + ": a whole number from " + std::to_string(low) + " to " +
                                   std::to_string(high));
    return false;
  }
  return true;
}

// The customer the path names, by key or CustomerID, on the worker's reader.
bool FindRow(Worker& w, const std::string& id, SqlRow& row, ApiResponse& error) {
  std::string reason;
  if (FindCustomer(w.reader, w.options->prefix, id, row, reason)) return true;
  error = ErrorResponse(404, reason);
  return false;
}

// The page the database cuts, with the filter's total in the same scan; a
// page past the end has no row to carry it, so then it is counted apart.
bool PageOfCustomers(Worker& w, const CustomerFilter& filter, long limit, long offset,
                     std::vector<SqlRow>& rows, long& total, std::string& reason) {
  std::vector<client::Param> params;
  const CustomerPage page{limit, offset, true, w.options->Backend()};
  // QueryWith takes params by reference, so it sees the values CustomersQuery writes there,
  // although both stand in the same argument list.
  if (!w.reader.QueryWith(CustomersQuery(filter, w.options->prefix, params, page), rows, reason,
                          params))
    return false;
  // No rows at offset 0 already proves a total of 0. With 150 matches and an offset of 200 there
  // are no rows either, but the total is 150, and only the count query below can tell.
  if (!rows.empty() || offset == 0) {
    total = rows.empty() ? 0 : CellLong(rows[0], "Total").ToLong().value_or(0);
    return true;
  }
  std::vector<SqlRow> count;
  // The values of the page query must go, because the count statement has markers of its own and
  // parameters are bound by position.
  params.clear();
  if (!w.reader.QueryWith(CustomersCountQuery(filter, w.options->prefix, params), count, reason,
                          params))
    return false;
  total = count.empty() ? 0 : CellLong(count[0], "Total").ToLong().value_or(0);
  return true;
}

// An error answer that also carries the full detail, under the name given in member, so the client
// sees more than the message.
ApiResponse Refused(const std::string& message, const char* member, Json detail) {
  ApiResponse out = ErrorResponse(RefusalStatus(message), message);
  out.body[member] = std::move(detail);
  return out;
}

// Only kRefused becomes an error status. Every other outcome is answered with 200, and the client
// has to read it from the body.
ApiResponse ChargeAnswer(const CustomerCharge& c, bool dry_run) {
  Json body = CustomerChargeToJson(c, dry_run);
  if (c.outcome == ChargeOutcome::kRefused) return Refused(c.message, "charge", std::move(body));
  return {200, std::move(body)};
}

}  // namespace

// Gives errors one shape, {"result": false, "message": ...}, to which Refused adds its detail.
ApiResponse ErrorResponse(int status, const std::string& message) {
  Json body = Json::object();
  body["result"] = false;
  body["message"] = message;
  return {status, std::move(body)};
}

// The status is chosen from the wording: a message containing "is already locked by another user"
// gives 409, a conflict that may pass, and one with none of these phrases gives 422. The search is
// case-sensitive, so a change to the wording of such a message has to be made here too.
int RefusalStatus(const std::string& message) {
  for (const char* held : {"is already locked by another user", "could not be locked",
                           "is in use and cannot be updated", "changed by another user"})
    if (message.find(held) != std::string::npos) return 409;
  return 422;
}

// The handlers, with the pool and the store of their HttpApi.
struct ApiHandlers {
  using Handler = ApiResponse (*)(HttpApi&, const ApiRequest&, const Params&);
  struct Entry {
    Route route;
    Handler handler;
  };
  static const std::vector<Entry>& Table();

  // Runs work on a worker as the request's acting user; 503 when no worker
  // took it in time or the server is stopping, 504 when it ran too long.
  static ApiResponse OnWorker(HttpApi& api, const ApiRequest& r,
                              std::function<ApiResponse(Worker&)> work,
                              JobOutcome* outcome = nullptr) {
    // The answer lives on the heap, shared with the job. After a timeout this function returns
    // while the job may still write its result, and a local variable would be gone by then.
    auto answer = std::make_shared<ApiResponse>();
    const std::string user = r.acting_user;
    const JobOutcome done = api.pool_.Run(
        [answer, user, work = std::move(work)](Worker& w) {
          // Set at the start of every job, because a worker's component serves one request after
          // another and would otherwise keep the previous request's user. An empty name falls back
          // to the user from the options.
          w.component.ActiveUser(user.empty() ? w.options->ActiveUser() : user);
          *answer = work(w);
        },
        api.limits_.call_time);
    if (outcome) *outcome = done;
    switch (done) {
      // The answer is read only in this case; in the others the job has not run or may still be
      // writing to it.
      case JobOutcome::kDone: return std::move(*answer);  // the job has ended
      case JobOutcome::kBusy: return ErrorResponse(503, "every worker is busy; try again");
      case JobOutcome::kStopping: return ErrorResponse(503, "the server is stopping");
      case JobOutcome::kTimedOut: break;
    }
    return ErrorResponse(504, "the call did not end within the time limit; it goes on running");
  }

  // The operation name is matched without regard to case. Wrong names and bad bodies are refused
  // before OnWorker is called, so they take up no worker.
  static ApiResponse Call(HttpApi& api, const ApiRequest& r, const Params& p) {
    const std::string name = Lower(p[0]);
    // A worker's component is already started and is used again by later requests, so no single
    // request may start or end it.
    if (name == "initialize" || name == "terminate")
      return ErrorResponse(400, p[0] + ": the server starts and ends each worker's component");
    const auto names = BusinessOperationNames();
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return Lower(n) == name; }))
      return ErrorResponse(404, "unknown operation \"" + p[0] + "\"");
    Json input;
    ApiResponse error;
    if (!ReadBody(r, input, error)) return error;
    return OnWorker(api, r, [name, input = std::move(input)](Worker& w) -> ApiResponse {
      CallAnswer a =
          CallStartedOperation(w.component, *w.options, *w.password, name, input, &w.reader);
      switch (a.status) {
        case CallStatus::kDone: break;
        case CallStatus::kBadInput: return ErrorResponse(400, a.error);
        case CallStatus::kUnknownOperation: return ErrorResponse(404, a.error);
        case CallStatus::kFailed: return ErrorResponse(500, a.error);
      }
      // The operation ran but reported failure. Its whole answer goes back beside the message,
      // with 409 or 422 chosen from the text.
      if (!a.result) return Refused(a.out["Message"].get<std::string>(), "answer", a.out);
      return {200, std::move(a.out)};
    });
  }

  static ApiResponse Customers(HttpApi& api, const ApiRequest& r, const Params&) {
    static const std::vector<std::string> known = {"search", "status", "currency", "limit",
                                                   "offset"};
    // Unknown names are refused rather than ignored, so a misspelt "stauts=..." gives 400 and not
    // a list that was silently left unfiltered.
    for (const auto& [name, value] : r.query)
      if (std::find(known.begin(), known.end(), name) == known.end())
        return ErrorResponse(400, name + ": not a parameter (search, status, currency, limit, "
                                         "offset)");
    long limit = 0, offset = 0;
    ApiResponse error;
    // The limit must be from 1 to 1000, so the 0 that means all on the command line is refused
    // here.
    if (!QueryNumber(r, "limit", 100, 1, 1000, limit, error) ||
        !QueryNumber(r, "offset", 0, 0, 999999999, offset, error))
      return error;
    CustomerFilter filter;
    // A parameter that is absent and one given with an empty value are treated alike.
    auto text = [&](const char* name) {
      auto found = r.query.find(name);
      return found == r.query.end() ? std::string() : found->second;
    };
    filter.search = text("search");
    filter.status = text("status");
    filter.currency = text("currency");
    return OnWorker(api, r, [filter, limit, offset](Worker& w) -> ApiResponse {
      long total = 0;
      std::vector<SqlRow> rows;
      std::string reason;
      if (!PageOfCustomers(w, filter, limit, offset, rows, total, reason))
        return ErrorResponse(500, reason);
      Json list = Json::array();
      for (const SqlRow& row : rows) list.push_back(CustomerListEntry(row));
      Json body = Json::object();
      body["total"] = total;
      body["offset"] = offset;
      body["limit"] = limit;
      body["customers"] = std::move(list);
      return {200, std::move(body)};
    });
  }

  // The row goes through CustomerFromRow before it becomes JSON, so the result has the same form
  // as the udtCustomer that Services passes to the component.
  static ApiResponse Customer(HttpApi& api, const ApiRequest& r, const Params& p) {
    const std::string id = p[0];
    return OnWorker(api, r, [id](Worker& w) -> ApiResponse {
      SqlRow row;
      ApiResponse error;
      if (!FindRow(w, id, row, error)) return error;
      return {200, CustomerToJson(CustomerFromRow(row))};
    });
  }

  static ApiResponse Services(HttpApi& api, const ApiRequest& r, const Params& p) {
    const std::string id = p[0];
    return OnWorker(api, r, [id](Worker& w) -> ApiResponse {
      SqlRow row;
      ApiResponse error;
      if (!FindRow(w, id, row, error)) return error;
      Json input = {{"udtCustomer", CustomerToJson(CustomerFromRow(row))}};
      CallAnswer a =
          CallStartedOperation(w.component, *w.options, *w.password, "LoadAllServices", input);
      // The input was built here and not by the client, so any status other than kDone counts as a
      // server error.
      if (a.status != CallStatus::kDone) return ErrorResponse(500, a.error);
      if (!a.result) return Refused(a.out["Message"].get<std::string>(), "answer", a.out);
      return {200, std::move(a.out["udtServices"])};
    });
  }

  // One member of what show reads of the customer ("Journal", "Balance").
  static ApiResponse ShownPart(HttpApi& api, const ApiRequest& r, const std::string& id,
                               const char* member) {
    // member is captured as a bare pointer and the job may outlive the request, so callers must
    // pass a string literal, as the three below do.
    return OnWorker(api, r, [id, member](Worker& w) -> ApiResponse {
      SqlRow row;
      ApiResponse error;
      if (!FindRow(w, id, row, error)) return error;
      ShownCustomer shown;
      std::string reason;
      // The whole shown customer is loaded even though one member is returned. A failure to load
      // gets 409 or 422 from its text, as a refusal does.
      if (!LoadShownCustomer(w.component, w.reader, w.options->prefix, row, shown, reason))
        return ErrorResponse(RefusalStatus(reason), reason);
      return {200, ShownCustomerToJson(shown)[member]};
    });
  }
  static ApiResponse Journal(HttpApi& api, const ApiRequest& r, const Params& p) {
    return ShownPart(api, r, p[0], "Journal");
  }
  static ApiResponse Balance(HttpApi& api, const ApiRequest& r, const Params& p) {
    return ShownPart(api, r, p[0], "Balance");
  }
  static ApiResponse WorkOrders(HttpApi& api, const ApiRequest& r, const Params& p) {
    return ShownPart(api, r, p[0], "WorkOrders");
  }
  static ApiResponse Read(HttpApi& api, const ApiRequest& r, const Params& p,
                          decltype(ReadRoute::read) read) {
    // The path parameters are copied into the job, because the vector in Handle is gone once the
    // request has been answered.
    return OnWorker(api, r, [p, read](Worker& w) { return read(w, p); });
  }

  // The customer's posting, or with dry_run its rehearsal that rolls back.
  static ApiResponse RunCharges(HttpApi& api, const ApiRequest& r, const std::string& id,
                                bool dry_run, const std::string& key, JobOutcome* outcome) {
    // The job keeps this pointer into the HttpApi, so the HttpApi must outlive its jobs, including
    // those still running after a 504.
    IdempotencyStore* store = key.empty() ? nullptr : &api.answers_;
    return OnWorker(
        api, r,
        [id, dry_run, key, store](Worker& w) -> ApiResponse {
          SqlRow row;
          ApiResponse out;
          if (FindRow(w, id, row, out)) {
            // Rollback-only mode is on just for the charge call. It has to be off again before the
            // worker takes its next job, or a real posting there would be rolled back.
            if (dry_run) db::SetRollbackOnly(true);
            const CustomerCharge c = ChargeCustomer(w.component, row, *w.password);
            if (dry_run) db::SetRollbackOnly(false);
            out = ChargeAnswer(c, dry_run);
          }
          // Stored from inside the job, not after the wait, so a posting that ended after its
          // request got a 504 still leaves its answer for a retry with the same key. The 404 for
          // an unknown customer is stored as well.
          if (store) store->Finish(key, {out.status, out.body});
          return out;
        },
        outcome);
  }
  // The body is read only to refuse one that is not a JSON object; nothing in it is used. No key
  // is passed on, since a rehearsal leaves no posting that a retry could repeat.
  static ApiResponse Preview(HttpApi& api, const ApiRequest& r, const Params& p) {
    Json body;
    ApiResponse error;
    if (!ReadBody(r, body, error)) return error;
    return RunCharges(api, r, p[0], true, "", nullptr);
  }
  // Without a key each request posts anew, so only a client that sends one can repeat a request
  // without risking a second posting.
  static ApiResponse Post(HttpApi& api, const ApiRequest& r, const Params& p) {
    Json body;
    ApiResponse error;
    if (!ReadBody(r, body, error)) return error;
    if (r.idempotency_key.empty()) return RunCharges(api, r, p[0], false, "", nullptr);
    // Keys are the user's own: another user's same key is another request,
    // and never hands back what the first user was answered.
    const std::string key = r.acting_user + '\n' + r.idempotency_key;
    StoredAnswer stored;
    // The method and path identify the request, so the same key used for another customer gives
    // 422. The body is not part of the comparison. Only kNew goes on to run the charges.
    switch (api.answers_.Claim(key, r.method + " " + r.path, stored)) {
      case KeyState::kAnswered: return {stored.status, stored.body};
      case KeyState::kRunning:
        return ErrorResponse(409, "a request with this Idempotency-Key is still running");
      case KeyState::kOtherUse:
        return ErrorResponse(422, "this Idempotency-Key was given with another request");
      case KeyState::kNew: break;
    }
    JobOutcome outcome = JobOutcome::kDone;
    ApiResponse out = RunCharges(api, r, p[0], false, key, &outcome);
    // In these two outcomes the job was not run, so the key is released for a retry. After a
    // timeout it must stay claimed: the job is still running, and a retry under a released key
    // could post the charges twice.
    if (outcome == JobOutcome::kBusy || outcome == JobOutcome::kStopping) api.answers_.Forget(key);
    return out;
  }
};

// Handlers read p[0] without a check, so a pattern tied to one that does so must contain a {...}
// segment. Customers has none and ignores its parameters.
const std::vector<ApiHandlers::Entry>& ApiHandlers::Table() {
  static const std::vector<Entry> table = {
      {{"POST", "/api/v1/call/{operation}"}, &ApiHandlers::Call},
      {{"GET", "/api/v1/customers"}, &ApiHandlers::Customers},
      {{"GET", "/api/v1/customers/{id}"}, &ApiHandlers::Customer},
      {{"GET", "/api/v1/customers/{id}/services"}, &ApiHandlers::Services},
      {{"GET", "/api/v1/customers/{id}/journal"}, &ApiHandlers::Journal},
      {{"GET", "/api/v1/customers/{id}/balance"}, &ApiHandlers::Balance},
      {{"GET", "/api/v1/customers/{id}/work-orders"}, &ApiHandlers::WorkOrders},
      {{"POST", "/api/v1/customers/{id}/charges/preview"}, &ApiHandlers::Preview},
      {{"POST", "/api/v1/customers/{id}/charges"}, &ApiHandlers::Post},
  };
  return table;
}

// Joins the routes of both tables, this file's first, in a list that is built once on first use.
// Handle does not use it but searches the tables themselves.
const std::vector<Route>& ApiRoutes() {
  static const std::vector<Route> routes = [] {
    std::vector<Route> out;
    for (const auto& e : ApiHandlers::Table()) out.push_back(e.route);
    for (const auto& e : CatalogueReads()) out.push_back(e.route);
    return out;
  }();
  return routes;
}

// A path that matches under the wrong method does not end the search, since a later entry may have
// the same path with the right one. path_known remembers it, so the result is 405 for a known path
// and 404 for an unknown one.
ApiResponse HttpApi::Handle(const ApiRequest& request) {
  bool path_known = false;
  for (const auto& e : ApiHandlers::Table()) {
    Params params;
    if (!Match(e.route.pattern, request.path, params)) continue;
    path_known = true;
    if (e.route.method == request.method) return e.handler(*this, request, params);
  }
  // Searched second, so an entry of the first table wins if both have the same method and path.
  for (const auto& e : CatalogueReads()) {
    Params params;
    if (!Match(e.route.pattern, request.path, params)) continue;
    path_known = true;
    if (e.route.method == request.method) return ApiHandlers::Read(*this, request, params, e.read);
  }
  if (path_known) return ErrorResponse(405, request.method + " is not allowed on " + request.path);
  return ErrorResponse(404, "no such route: " + request.method + " " + request.path);
}

}  // namespace lyx::cli
