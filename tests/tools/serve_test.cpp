// lyxsvc serve over real HTTP on loopback (the program run as a child on a
// free port, httplib's client): every route's main path, bad input
// (malformed JSON, wrong types, an oversized body, a body without its
// length, unknown routes), the refusals as 409 and 422, a preview that
// writes nothing, the idempotent retry of a posting that posts once, and
// SIGTERM during a running call leaving no lock mark; and docs/openapi.json
// against the routes the server registers. Runs on SQLite, PostgreSQL and
// MariaDB.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/schema_setup.h"
#include "tests/support/component_db.h"
#include "tests/tools/generated_customers.h"
#include "tests/tools/lyxsvc_run.h"
#include "tests/tools/serve_process.h"
#include "tests/tools/tool_options.h"
#include "tools/lyxsvc/customer_list.h"
#include "tools/lyxsvc/http_api.h"
#include "tools/lyxsvc/json_records.h"
#include "tools/lyxsvc/sign_in.h"
#include "tools/lyxsvc/users.h"
#include "tools/lyxsvc/worker_pool.h"

namespace lyx {
namespace {

using cli::Json;
using test::ComponentDb;
using test::QueryScalar;


// The sample catalogue with n generated customers (each with ordered services).
ComponentDb GeneratedDb(int n) {
  // The connection is local to this function, so it goes out of scope at the return, before a test
  // starts a server on the database.
  ComponentDb cdb = test::CreateComponentDb();
  cli::SqlConnection db;
  std::string error;
  // EXPECT and not ASSERT: gtest's fatal assertions return without a value and compile only in
  // functions that return void. After a failure the test goes on with whatever the database holds.
  EXPECT_TRUE(test::OpenReader(db, cdb, error)) << error;
  EXPECT_TRUE(db.ExecuteInTransaction(test::GenerateCustomers(n).statements, error)) << error;
  return cdb;
}

using Server = test::ServeProcess;
// The tests sign in with this one password for clerk, berit and vera alike.
constexpr const char* kPassword = test::kServePassword;

// What a test looks at in an answer. Status 0 means that no answer came at all, a null body that
// it was not JSON, and set_cookie is the whole header with its attributes, or empty when there was
// none.
struct Reply {
  int status = 0;
  Json body;
  std::string set_cookie;
};

// The request with exactly these headers.
Reply SendAs(const Server& s, const std::string& method, const std::string& path,
             const std::string& body, const httplib::Headers& headers) {
  // Each request has its own client, so no connection or cookie is carried from one to the next:
  // what the server learns about the caller is only what stands in headers.
  httplib::Client client("127.0.0.1", s.port());
  // Some answers are held back on purpose: the SIGTERM test keeps its posting waiting for about
  // 1.4 s. The limit must stay well above that.
  client.set_read_timeout(120);
  // A method other than GET and DELETE is sent as POST, and the body of a GET is ignored.
  httplib::Result r = method == "GET"      ? client.Get(path.c_str(), headers)
                      : method == "DELETE" ? client.Delete(path.c_str(), headers, body,
                                                           "application/json")
                                           : client.Post(path.c_str(), headers, body,
                                                         "application/json");
  // No answer (refused connection, time limit) gives status 0 and a null body, so the caller's
  // check of the status fails and no exception is thrown here.
  if (!r) return {};
  Reply out{r->status, Json(), r->get_header_value("Set-Cookie")};
  try {
    // Errors must be JSON too, so a body is parsed whatever the status. One that does not parse
    // fails the test, but the status and the cookie are still returned.
    out.body = cli::ParseJson(r->body);
  } catch (const std::exception& e) {
    ADD_FAILURE() << path << " answered no JSON: " << r->body;
  }
  return out;
}

// The request as the clerk with the bearer token.
Reply Send(const Server& s, const std::string& method, const std::string& path,
           const std::string& body = "", httplib::Headers headers = {}) {
  // headers is taken by value: the token is added to a copy, and a caller can send the same set
  // again, as the posting test does with its Idempotency-Key.
  headers.insert({"Authorization", "Bearer " + s.token()});
  return SendAs(s, method, path, body, headers);
}

// A session: its cookie header and CSRF token.
struct Signed {
  // Holds a single Cookie entry with the name and value only; enough for a GET, while a POST or
  // DELETE also needs csrf.
  httplib::Headers cookie;
  std::string csrf;
};
// Signs in over the API as a browser would and keeps what later requests must send back. A failed
// sign-in is reported here but still returns, with an empty csrf if the answer had none.
Signed SignInAs(const Server& s, const std::string& name) {
  const Reply r = SendAs(s, "POST", "/api/v1/session",
                         Json{{"name", name}, {"password", kPassword}}.dump(), {});
  EXPECT_EQ(r.status, 200) << r.body.dump();
  // Only the part before the first semicolon goes back to the server: "lyxsvc_session=abc;
  // HttpOnly; ..." becomes "lyxsvc_session=abc". Without a semicolon the whole header is kept.
  const std::string cookie = r.set_cookie.substr(0, r.set_cookie.find(';'));
  return {{{"Cookie", cookie}}, r.body.value("csrf", "")};
}
// The headers a signed-in user's write needs. They are a copy, so s.cookie can still be sent alone
// to test a request that lacks the token.
httplib::Headers WithCsrf(const Signed& s) {
  httplib::Headers h = s.cookie;
  h.insert({"X-CSRF-Token", s.csrf});
  return h;
}

// An error answer: the status, and {"result": false, "message": "..."}.
void ExpectError(const Reply& r, int status, const std::string& in_message) {
  EXPECT_EQ(r.status, status) << r.body.dump();
  // value() below throws on anything but an object, such as the null body of a missing answer. The
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(r.body.is_object()) << r.body.dump();
  // The default is true, so an answer that has no "result" fails as well as one that says true.
  EXPECT_EQ(r.body.value("result", true), false) << r.body.dump();
  const std::string message = r.body.value("message", "");
  // An empty in_message is found in every text, so a caller passing "" checks the status and the
  // shape but has to check the message itself.
  EXPECT_NE(message.find(in_message), std::string::npos) << message;
}

TEST(Serve, TheReadsAnswerTheCustomerTheirRecordServicesJournalAndBalance) {
  ComponentDb cdb = GeneratedDb(3);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();

  // The search ignores case, "g0000" finding G00001 to G00003. The total counts all three matches,
  // while offset 1 and limit 2 leave G00002 and G00003 on the page.
  Reply list = Send(server, "GET", "/api/v1/customers?search=g0000&limit=2&offset=1");
  ASSERT_EQ(list.status, 200) << list.body.dump();
  EXPECT_EQ(list.body["total"], 3);
  ASSERT_EQ(list.body["customers"].size(), 2u);
  EXPECT_EQ(list.body["customers"][0]["CustomerID"], "G00002");
  EXPECT_EQ(Send(server, "GET", "/api/v1/customers?search=G00003").body["total"], 1);
  // An offset equal to the number of matches leaves an empty page. The total must still be 3,
  // although a COUNT(*) OVER () column, as in CustomersQuery, gives no value when no row is left.
  Reply past = Send(server, "GET", "/api/v1/customers?search=g0000&limit=2&offset=3");
  EXPECT_EQ(past.body["total"], 3) << past.body.dump();
  EXPECT_TRUE(past.body["customers"].empty());

  // The record as call takes it: the same as `lyxsvc customer --json`.
  Reply record = Send(server, "GET", "/api/v1/customers/G00002");
  ASSERT_EQ(record.status, 200);
  auto args = test::ToolArguments(test::ToolOptions(cdb));
  // The command and its own arguments are put in front of the connection options that
  // ToolArguments made.
  args.insert(args.begin(), {"customer", "G00002", "--json"});
  EXPECT_EQ(record.body, cli::ParseJson(test::RunLyxsvc(args).out));
  // Integers come wrapped with their type, as {"Long": n}; the bare number is what the path takes
  // in place of a CustomerID.
  const std::string key = std::to_string(record.body["CustomerKey"]["Long"].get<int>());

  // By key too; the services as loaded, the password hidden.
  Reply services = Send(server, "GET", "/api/v1/customers/" + key + "/services");
  ASSERT_EQ(services.status, 200) << services.body.dump();
  ASSERT_EQ(services.body.size(), 2u);
  EXPECT_EQ(services.body[0]["strServiceID"], "G00002-001");
  EXPECT_EQ(services.body[0]["strPassword"], Json({{"Hidden", true}}));
  // The search runs over the whole answer, so the text would be found in any other field, or in
  // the other service, too.
  EXPECT_EQ(services.body.dump().find("pw-G00002"), std::string::npos);

  Reply journal = Send(server, "GET", "/api/v1/customers/G00002/journal");
  ASSERT_EQ(journal.status, 200);
  // A customer without postings has an empty list, not null and not a 404.
  EXPECT_EQ(journal.body, Json::array());
  Reply balance = Send(server, "GET", "/api/v1/customers/G00002/balance");
  ASSERT_EQ(balance.status, 200);
  EXPECT_EQ(balance.body["CustomerID"], "G00002");
  // Amounts are strings with four decimals, so they are compared as text and not as floating-point
  // numbers.
  EXPECT_EQ(balance.body["PreviousBalance"], "0.0000");

  ExpectError(Send(server, "GET", "/api/v1/customers/NOSUCH/services"), 404, "NOSUCH");
}

// Sends one input by both ways, over HTTP and through the command line, and wants equal JSON, so
// the two ways cannot drift apart unnoticed.
TEST(Serve, ACallAnswersAsLyxsvcCallDoes) {
  ComponentDb cdb = GeneratedDb(1);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  const std::string input = R"({"udtCustomer": "G00001"})";
  Reply r = Send(server, "POST", "/api/v1/call/LoadAllServices", input);
  ASSERT_EQ(r.status, 200) << r.body.dump();

  // The command reads its input from a file. The temporary stream below is destroyed at the end of
  // its statement, so the file is written and closed before RunLyxsvc starts the program.
  const std::string file = test::ScratchDir() + "/serve_call_input.json";
  std::ofstream(file) << input;
  // The command acts as clerk, the user whose bearer token Send used above, so that both answers
  // are made for the same user.
  auto args = test::ToolArguments(test::ToolOptions(cdb, "clerk"));
  args.insert(args.begin(), {"call", "LoadAllServices", "--input", file});
  const test::ProgramRun call = test::RunLyxsvc(args);
  ASSERT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(r.body, cli::ParseJson(call.out));
}

TEST(Serve, BadInputAndUnknownRoutesAreAnsweredWithTheirStatus) {
  ComponentDb cdb = GeneratedDb(1);
  // A limit of 2000 lets the body with 3000 letters go past it, while the bodies of the other
  // cases stay far below and reach the checks they are meant for.
  Server server(cdb, {"--max-body", "2000"});
  ASSERT_GT(server.port(), 0) << server.Log();
  // One bad request with the status it must get and a piece of the message. The piece names the
  // culprit where there is one, such as the argument, so that a 400 for another reason does not
  // pass.
  struct Case {
    const char* method;
    std::string path, body;
    int status;
    const char* message;
  } cases[] = {
      {"POST", "/api/v1/call/LoadAllServices", "{\"udtCustomer\": ", 400, "malformed JSON"},
      {"POST", "/api/v1/call/LoadAllServices", "[1]", 400, "JSON object"},
      {"POST", "/api/v1/call/LoadAllServices", R"({"udtCustomer": true})", 400, "udtCustomer"},
      {"POST", "/api/v1/call/CloseService",
       R"({"udtServices": [], "lngServiceIndex": "one", "datEndDate": "2027-01-01",
           "udtCustomer": "G00001"})", 400, "lngServiceIndex"},
      {"POST", "/api/v1/call/LoadAllServices", R"({"udtCustomer": "G00001", "x": 1})", 400,
       "x: not an argument"},
      {"POST", "/api/v1/call/LoadAllServices", R"({"udtCustomer": ")" + std::string(3000, 'a') +
       "\"}", 413, "size limit"},
      {"POST", "/api/v1/call/Initialize", "{}", 400, "Initialize"},
      {"POST", "/api/v1/call/NoSuchOperation", "{}", 404, "NoSuchOperation"},
      {"GET", "/api/v1/nothing/here", "", 404, "no such route"},
      {"GET", "/api/v1/customers/G00001/charges", "", 405, "GET"},
      {"GET", "/api/v1/customers?limit=abc", "", 400, "limit"},
      {"GET", "/api/v1/customers?colour=red", "", 400, "colour"},
  };
  // One server takes the cases in turn, so a bad request must also leave it able to answer the
  // next. A failing case does not stop the loop, as ExpectError's ASSERT returns only from the
  // helper.
  for (const Case& c : cases) {
    // The body is cut to 80 characters because one of them has more than 3000.
    SCOPED_TRACE(c.path + " " + c.body.substr(0, 80));
    ExpectError(Send(server, c.method, c.path, c.body), c.status, c.message);
  }
}

// The server's first answer to raw request text on a connection kept open:
// read until its headers and Content-Length bytes of body have come, or
// nothing comes for wait_ms.
std::string RawExchange(const Server& s, const std::string& request, int wait_ms) {
  // The request goes out by hand through a socket because an HTTP client fills in the length by
  // itself, and the test needs a request without one.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(s.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // True once the headers and the announced body are there. With the blank line at 100 and a
  // length of 50, that is at 100 + 4 + 50 = 154 bytes. The length must stand before the blank
  // line: its header line has then come in full, and a match inside the body does not count. The
  // 16 skips "Content-Length: " itself, and stoul stops at the line end.
  const auto complete = [&answer] {
    const size_t end = answer.find("\r\n\r\n");
    const size_t length = answer.find("Content-Length: ");
    return end != std::string::npos && length != std::string::npos && length < end &&
           answer.size() >= end + 4 + std::stoul(answer.substr(length + 16));
  };
  // If the connection fails or the request is not written whole, the answer stays empty and the
  // caller's check of the status line fails.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    // wait_ms bounds each single wait for data, not the whole exchange.
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    ssize_t n = 0;
    // complete() is asked first: the connection stays open after the answer, so one more poll
    // would last the full wait_ms. Otherwise the loop ends at the time limit, at the end of the
    // stream or on a read error.
    while (!complete() && poll(&p, 1, wait_ms) > 0 && (n = read(fd, buffer, sizeof buffer)) > 0)
      answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

// A body without its length (curl -X POST with no data) is answered 411
// before the server's read time limit (5 s), not left to wait for a body.
TEST(Serve, ABodyWithoutItsLengthIsAnswered411AtOnce) {
  ComponentDb cdb = GeneratedDb(1);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  // The blank line that ends the headers is left off, so each request below can add Content-Length
  // before it or not.
  const std::string headers = "Host: 127.0.0.1\r\nAuthorization: Bearer " + server.token() +
                              "\r\n";
  // 3000 ms is less than the server's 5 s: a server that waited for the body would leave the
  // answer empty here and fail the checks.
  const std::string answer = RawExchange(
      server, "POST /api/v1/customers/G00001/charges HTTP/1.1\r\n" + headers + "\r\n", 3000);
  // rfind from position 0 can match only at the start, so this asks whether the answer begins with
  // the status line.
  EXPECT_EQ(answer.rfind("HTTP/1.1 411", 0), 0u) << answer;
  EXPECT_NE(answer.find("Content-Length (0 for no body)"), std::string::npos) << answer;
  // With its length, even 0, the same request runs.
  const std::string ran = RawExchange(
      server,
      "POST /api/v1/customers/G00001/charges/preview HTTP/1.1\r\n" + headers +
          "Content-Length: 0\r\n\r\n",
      3000);
  EXPECT_EQ(ran.rfind("HTTP/1.1 200", 0), 0u) << ran;
  // Neither request may have posted: the first was refused before it ran and the second is a
  // preview.
  EXPECT_EQ(QueryScalar(cdb, "SELECT COUNT(*) FROM tblJournal"), "0");
}

TEST(Serve, RefusalsAnswer409ForAHeldCustomerAnd422ForValidation) {
  ComponentDb cdb = GeneratedDb(2);
  // The mark is written straight into the table for a user other than the clerk, so the customer
  // counts as held by someone else. Only G00002 is marked; G00001 stays free for the validation
  // part below.
  ASSERT_EQ(test::ExecuteSql(cdb.db, schema::ApplyTablePrefix(
                                         "UPDATE tblCustomer SET LockUserID = 'mallory', "
                                         "LockDateTime = '2026-12-01 08:00:00' WHERE "
                                         "CustomerID = 'G00002'", cdb.prefix)),
            "");
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  ExpectError(Send(server, "POST", "/api/v1/customers/G00002/charges"), 409,
              "Customer is already locked by another user.");

  // A service of a type the catalogue does not have fails validation.
  Reply loaded = Send(server, "GET", "/api/v1/customers/G00001/services");
  ASSERT_EQ(loaded.status, 200);
  // The old services go back exactly as loaded and one field of the new ones differs, so the
  // refusal can come only from the unknown type and not from a change by another user.
  Json changed = loaded.body;
  changed[0]["strServiceType"] = "NOSUCHTYPE";
  const Json input = {{"udtOldServices", loaded.body}, {"udtNewServices", changed},
                      {"udtCustomer", "G00001"}};
  Reply r = Send(server, "POST", "/api/v1/call/UpdateServices", input.dump());
  // The empty text matches any message. The checks below look at it instead: it must equal the
  // Message of the component's answer and must not be empty.
  ExpectError(r, 422, "");
  EXPECT_EQ(r.body["answer"]["Result"], false);
  EXPECT_EQ(r.body["message"], r.body["answer"]["Message"]);
  EXPECT_FALSE(r.body["message"].get<std::string>().empty());
  // The refused update must have left the stored type as it was.
  EXPECT_EQ(QueryScalar(cdb, "SELECT ServiceType FROM tblService WHERE ServiceID = 'G00001-001'"),
            "EMAIL");
}

TEST(Serve, APreviewWritesNothingAndARetriedPostingPostsOnce) {
  ComponentDb cdb = GeneratedDb(2);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  const std::string journal = "SELECT COUNT(*) FROM tblJournal";

  Reply preview = Send(server, "POST", "/api/v1/customers/G00001/charges/preview");
  ASSERT_EQ(preview.status, 200) << preview.body.dump();
  EXPECT_EQ(preview.body["DryRun"], true);
  EXPECT_EQ(preview.body["Outcome"], "charged");
  ASSERT_FALSE(preview.body["Journal"].empty());
  // The preview answered with journal lines, yet none is in the table, and the next check finds
  // the ordered services still ordered.
  EXPECT_EQ(QueryScalar(cdb, journal), "0");
  EXPECT_EQ(QueryScalar(cdb, "SELECT COUNT(*) FROM tblService WHERE Status = 'R'"), "3");

  const httplib::Headers key = {{"Idempotency-Key", "retry-1"}};
  Reply first = Send(server, "POST", "/api/v1/customers/G00001/charges", "", key);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_EQ(first.body["Outcome"], "charged");
  // The preview has to forecast the real posting, so both must come to the same total.
  EXPECT_EQ(first.body["Total"], preview.body["Total"]);
  // The number of lines after the first posting is kept, because the retry must leave exactly this
  // many.
  const std::string posted = QueryScalar(cdb, journal);
  EXPECT_NE(posted, "0");
  // The work orders of the posting name the server's acting user.
  EXPECT_EQ(QueryScalar(cdb, "SELECT COUNT(*) FROM tblEvent WHERE EntryUserID <> 'clerk'"), "0");
  EXPECT_NE(QueryScalar(cdb, "SELECT COUNT(*) FROM tblEvent WHERE EntryUserID = 'clerk'"), "0");

  // The retry answers the first result; the services are no longer ordered,
  // so a second posting would have answered "nothing to charge".
  Reply retry = Send(server, "POST", "/api/v1/customers/G00001/charges", "", key);
  EXPECT_EQ(retry.status, 200);
  EXPECT_EQ(retry.body, first.body);
  EXPECT_EQ(QueryScalar(cdb, journal), posted);
  // Without a key the request is run anew and finds nothing left to charge, which shows that the
  // equal answer to the retry came from the key.
  Reply again = Send(server, "POST", "/api/v1/customers/G00001/charges");
  EXPECT_EQ(again.body["Outcome"], "nothing to charge");
  // Another user's same key is that user's own request, not the clerk's answer.
  const Signed berit = SignInAs(server, "berit");
  // A session's write with the clerk's Idempotency-Key added. If answers were kept by key alone,
  // berit would be given the clerk's "charged".
  httplib::Headers berit_key = WithCsrf(berit);
  berit_key.insert(*key.begin());
  Reply other = SendAs(server, "POST", "/api/v1/customers/G00001/charges", "", berit_key);
  EXPECT_EQ(other.status, 200) << other.body.dump();
  EXPECT_EQ(other.body["Outcome"], "nothing to charge");
  // A key belongs to the request it was first sent with. Used again for another customer it is
  // refused; answering the stored result would tell the clerk that G00002 had been charged.
  ExpectError(Send(server, "POST", "/api/v1/customers/G00002/charges", "", key), 422,
              "Idempotency-Key");
  // Three services were ordered before the posting and it took one, so 3 - 1 = 2 are left. A lower
  // count would mean that the refused request for G00002 had posted.
  EXPECT_EQ(QueryScalar(cdb, "SELECT COUNT(*) FROM tblService WHERE Status = 'R'"), "2");
}

// Makes the others' inserts into the journal wait until Release: on
// SQLite a transaction holding a write, on PostgreSQL one holding a table
// lock, on MariaDB a table lock of the connection.
void HoldJournalInserts(cli::SqlConnection& db, const ComponentDb& cdb) {
  // The lock lives in db, so the caller must keep this connection open and hand the same one to
  // ReleaseJournalInserts.
  std::string error;
  ASSERT_TRUE(test::OpenReader(db, cdb, error)) << error;
  const std::string backend = test::Backend();
  int64_t changed = 0;
  // No transaction on MariaDB: LOCK TABLES commits an open one by itself, and its lock belongs to
  // the connection until UNLOCK TABLES.
  if (backend != "mariadb") ASSERT_TRUE(db.Begin(error)) << error;
  // EXCLUSIVE MODE on PostgreSQL keeps out writers but still lets others read the table. The
  // SQLite update sets each date to itself: it takes the write lock, even on an empty table, and
  // changes no data.
  const std::string sql = backend == "mariadb"    ? "LOCK TABLES tblJournal WRITE"
                          : backend == "postgres" ? "LOCK TABLE tblJournal IN EXCLUSIVE MODE"
                                                  : "UPDATE tblJournal SET PostDate = PostDate";
  ASSERT_TRUE(db.Execute(schema::ApplyTablePrefix(sql, cdb.prefix), {}, 0, changed, error))
      << error;
}

// Undoes the hold in the way it was made: a table lock is released by its own statement, a
// transaction by its end. Committing is harmless since the held statement changed no values.
void ReleaseJournalInserts(cli::SqlConnection& db) {
  std::string error;
  int64_t changed = 0;
  if (test::Backend() == "mariadb")
    ASSERT_TRUE(db.Execute("UNLOCK TABLES", {}, 0, changed, error)) << error;
  else
    ASSERT_TRUE(db.End(true, error)) << error;
}

// SIGTERM while a posting waits to write its journal: the server takes no
// new request, the posting ends and is answered, the components are
// terminated and no lock mark stays.
TEST(Serve, SigtermDuringARunningCallFinishesItAndLeavesNoLockMark) {
  ComponentDb cdb = GeneratedDb(1);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  cli::SqlConnection holder;
  // The lock must be held before the posting starts, or the posting could finish before the signal
  // comes.
  HoldJournalInserts(holder, cdb);
  // std::launch::async starts the request at once on its own thread. A deferred call would run
  // only in get(), after the server has been told to stop.
  auto posting = std::async(std::launch::async, [&] {
    return Send(server, "POST", "/api/v1/customers/G00001/charges");
  });
  // Gives the posting time to reach its insert and wait there, so that the signal meets a running
  // call.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  server.Stop();
  // The journal stays locked for a while after the signal, so the server has to stop with the call
  // still unfinished. Releasing first would let the posting end before the stop began.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ReleaseJournalInserts(holder);

  const Reply r = posting.get();
  EXPECT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["Outcome"], "charged") << r.body.dump();
  EXPECT_EQ(server.Wait(), 0);
  // The log is read after Wait, when the process has ended and writes no more to it.
  const std::string log = server.Log();
  // The order of the two entries proves the timing: "stopping" before the answer of 200 means the
  // call really was running when the signal came. In the other order the test would have shown
  // nothing.
  const size_t stopping = log.find("stopping"), answered = log.find("/charges 200");
  EXPECT_TRUE(stopping != std::string::npos && answered != std::string::npos &&
              stopping < answered)
      << log;
  // Both NULL and an empty user mean that nobody holds the customer.
  EXPECT_EQ(QueryScalar(cdb, "SELECT COUNT(*) FROM tblCustomer WHERE LockUserID IS NOT NULL AND "
                        "LockUserID <> ''"),
            "0");
}

// The pool's bounds, without sockets: a job that runs too long is left
// running (504 to its caller), one that no worker takes in time is dropped
// unrun (503), and a stopped pool takes nothing.
TEST(ServeWorkerPool, ACallsWaitIsBoundedAndAStoppedPoolTakesNothing) {
  ComponentDb cdb = GeneratedDb(1);
  cli::WorkerPool pool;
  std::string error;
  // A single worker, so that one job that blocks occupies the whole pool.
  ASSERT_TRUE(pool.Start(test::ToolOptions(cdb, "clerk"), cdb.db.password, 1, error)) << error;
  std::promise<void> release;
  // The future is shared so that the job can hold a copy of its own; a promise or a plain future
  // cannot be copied.
  std::shared_future<void> released = release.get_future().share();
  const auto limit = std::chrono::milliseconds(200);
  // The job blocks until release is set. Run gives up after 200 ms, but the worker stays occupied,
  // which the next steps rely on.
  EXPECT_EQ(pool.Run([released](cli::Worker&) { released.wait(); }, limit),
            cli::JobOutcome::kTimedOut);
  // Set only if the dropped job runs after all. It is checked after Stop, so a late run once the
  // worker is free would be seen too.
  bool dropped_ran = false;
  EXPECT_EQ(pool.Run([&dropped_ran](cli::Worker&) { dropped_ran = true; }, limit),
            cli::JobOutcome::kBusy);
  // The API works on the same occupied pool with the same 200 ms, so its request is not taken in
  // time and becomes a 503.
  cli::HttpApi api(pool, {limit, 10});
  const cli::ApiResponse busy = api.Handle({"GET", "/api/v1/customers/G00001", {}, "", "", ""});
  ExpectError({busy.status, busy.body}, 503, "busy");
  // Frees the worker. The next Run has a limit of 30 s because the worker must first finish the
  // blocked job, and its kDone shows that the worker outlived the time limit.
  release.set_value();
  std::string user;
  EXPECT_EQ(pool.Run([&user](cli::Worker& w) { user = w.component.ActiveUser(); },
                     std::chrono::seconds(30)),
            cli::JobOutcome::kDone);
  EXPECT_EQ(user, "clerk");
  // The same request that was answered busy now succeeds: being busy is a passing state.
  const cli::ApiResponse found = api.Handle({"GET", "/api/v1/customers/G00001", {}, "", "", ""});
  EXPECT_EQ(found.status, 200) << found.body.dump();
  pool.Stop();
  EXPECT_FALSE(dropped_ran);
  EXPECT_EQ(pool.Run([](cli::Worker&) {}, limit), cli::JobOutcome::kStopping);
}

TEST(ServeSignIn, ASessionOrABearerTokenIsNeededAndEndsWhenRevoked) {
  ComponentDb cdb = GeneratedDb(1);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  const std::string customers = "/api/v1/customers";

  // A wrong password and an unknown name get the same answer.
  for (const char* name : {"clerk", "nobody"}) {
    const Reply bad = SendAs(server, "POST", "/api/v1/session",
                             Json{{"name", name}, {"password", "wrong password"}}.dump(), {});
    // One message for both names, so the answer does not tell which users exist.
    ExpectError(bad, 401, "the name or the password is wrong");
    EXPECT_EQ(bad.set_cookie, "");
  }
  ExpectError(SendAs(server, "GET", customers, "", {}), 401, "sign in");
  ExpectError(SendAs(server, "GET", customers, "", {{"Cookie", "lyxsvc_session=forged"}}), 401,
              "sign in");

  const Reply good = SendAs(server, "POST", "/api/v1/session",
                            Json{{"name", "clerk"}, {"password", kPassword}}.dump(), {});
  ASSERT_EQ(good.status, 200) << good.body.dump();
  EXPECT_EQ(good.body["user"], "clerk");
  EXPECT_EQ(good.body["role"], "clerk");
  EXPECT_EQ(good.body["csrf"].get<std::string>().size(), 43u);
  EXPECT_NE(good.set_cookie.find("; HttpOnly; SameSite=Strict; Path=/"), std::string::npos);
  // Another cookie stands in front, as a browser may send it, so the server has to pick its own
  // out of the list.
  const httplib::Headers cookie = {
      {"Cookie", "other=1; " + good.set_cookie.substr(0, good.set_cookie.find(';'))}};
  EXPECT_EQ(SendAs(server, "GET", customers, "", cookie).status, 200);
  EXPECT_EQ(SendAs(server, "GET", "/api/v1/session", "", cookie).body["user"], "clerk");

  // Signing out needs the CSRF token too, and ends the session.
  EXPECT_EQ(SendAs(server, "DELETE", "/api/v1/session", "", cookie).status, 403);
  // The same session with its token added; the DELETE above lacked it, got 403 and must have left
  // the session alive.
  httplib::Headers out = cookie;
  out.insert({"X-CSRF-Token", good.body["csrf"].get<std::string>()});
  EXPECT_EQ(SendAs(server, "DELETE", "/api/v1/session", "", out).status, 200);
  // The same cookie is sent again, so the session must have ended in the server and not merely in
  // the browser's cookie.
  ExpectError(SendAs(server, "GET", customers, "", cookie), 401, "sign in");

  // The bearer token works until the users file forgets it; a disabled
  // user's session ends.
  EXPECT_EQ(Send(server, "GET", customers).status, 200);
  const Signed berit = SignInAs(server, "berit");
  EXPECT_EQ(SendAs(server, "GET", customers, "", berit.cookie).status, 200);
  // The users file is changed while the server runs. Both changes must take effect without a
  // restart, on a token and a session that worked a moment ago.
  cli::UserStore store;
  std::string error;
  ASSERT_TRUE(cli::LoadUsers(server.users_file(), store, error)) << error;
  ASSERT_TRUE(cli::RevokeToken(store, "clerk"));
  // berit has just signed in, so she is in the file and FindUser's pointer can be used unchecked.
  cli::FindUser(store, "berit")->disabled = true;
  ASSERT_TRUE(cli::SaveUsers(server.users_file(), store, error)) << error;
  ExpectError(Send(server, "GET", customers), 401, "sign in");
  ExpectError(SendAs(server, "GET", customers, "", berit.cookie), 401, "sign in");
}

TEST(ServeSignIn, WritesNeedTheCsrfTokenAndAViewerOnlyReads) {
  ComponentDb cdb = GeneratedDb(1);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  // LoadAllServices only reads, but it is a POST, so a session needs the CSRF token for it all the
  // same. The bearer requests made by Send carry none and are accepted.
  const std::string load = "/api/v1/call/LoadAllServices", input = R"({"udtCustomer": "G00001"})";
  const Signed clerk = SignInAs(server, "clerk");
  httplib::Headers wrong = clerk.cookie;
  // As long as the real token, so that it is refused for its content and not for its length.
  wrong.insert({"X-CSRF-Token", std::string(clerk.csrf.size(), 'A')});
  ExpectError(SendAs(server, "POST", load, input, clerk.cookie), 403, "X-CSRF-Token");
  ExpectError(SendAs(server, "POST", load, input, wrong), 403, "X-CSRF-Token");
  EXPECT_EQ(SendAs(server, "POST", load, input, WithCsrf(clerk)).status, 200);

  const Signed vera = SignInAs(server, "vera");
  const httplib::Headers viewer = WithCsrf(vera);
  EXPECT_EQ(SendAs(server, "GET", "/api/v1/customers/G00001/services", "", viewer).status, 200);
  EXPECT_EQ(SendAs(server, "POST", load, input, viewer).status, 200);
  // 400 and not 403: the check of the role let this call through, although its name is in lower
  // case, and a later check refused it.
  EXPECT_EQ(SendAs(server, "POST", "/api/v1/call/getservicecharge", "{}", viewer).status, 400);
  EXPECT_EQ(SendAs(server, "POST", "/api/v1/customers/G00001/charges/preview", "", viewer).status,
            200);
  // The last two paths only resemble the preview, one containing its path and the other ending
  // like it. A check by prefix or suffix alone would let them pass. They get 403 and not 404, so
  // the role is checked before the route is looked up.
  for (const char* write : {"/api/v1/customers/G00001/charges", "/api/v1/call/SaveAllServices",
                            "/api/v1/customers/G00001/charges/preview/x",
                            "/api/v1/customers/G00001/x/charges/preview"})
    ExpectError(SendAs(server, "POST", write, "{}", viewer), 403, "a viewer may only read");
  EXPECT_EQ(QueryScalar(cdb, "SELECT COUNT(*) FROM tblJournal"), "0");
}

TEST(ServeSignIn, TheSignedInUserActsAndNoSecretReachesTheLog) {
  ComponentDb cdb = GeneratedDb(1);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  // berit is not the user the server was started with, so the work orders can tell whose name was
  // written.
  const Signed berit = SignInAs(server, "berit");
  const Reply posted =
      SendAs(server, "POST", "/api/v1/customers/G00001/charges", "", WithCsrf(berit));
  ASSERT_EQ(posted.status, 200) << posted.body.dump();
  EXPECT_EQ(posted.body["Outcome"], "charged");
  // The server runs with --as clerk; the work orders name who signed in.
  EXPECT_NE(QueryScalar(cdb, "SELECT COUNT(*) FROM tblEvent"), "0");
  EXPECT_EQ(QueryScalar(cdb, "SELECT COUNT(*) FROM tblEvent WHERE EntryUserID <> 'berit'"), "0");
  // The bearer token still means the clerk while berit's session is open on the same server.
  EXPECT_EQ(Send(server, "GET", "/api/v1/session").body["user"], "clerk");

  server.Stop();
  EXPECT_EQ(server.Wait(), 0);
  const std::string log = server.Log();
  // The sign-in itself must be in the log; otherwise an empty log would pass the search for
  // secrets below.
  EXPECT_NE(log.find("POST /api/v1/session 200"), std::string::npos) << log;
  // The value after the equals sign is the session's secret; the cookie's name may appear in the
  // log.
  const std::string cookie = berit.cookie.begin()->second;
  for (const std::string& secret : {std::string(kPassword), server.token(), berit.csrf,
                                    cookie.substr(cookie.find('=') + 1)})
    EXPECT_EQ(log.find(secret), std::string::npos);
}

// The reads the console's forms need: a type's questions in the order of
// its answers with their offered answers, the promotions, and the open
// work orders as show has them.
TEST(Serve, TheQuestionsOfATypeThePromotionsAndTheOpenWorkOrdersAreRead) {
  ComponentDb cdb = GeneratedDb(1);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  // The type is given in lower case on purpose; it is found regardless of case.
  const Reply web = Send(server, "GET", "/api/v1/service-types/webhost/questions");
  ASSERT_EQ(web.status, 200) << web.body.dump();
  ASSERT_EQ(web.body.size(), 2u);
  EXPECT_EQ(web.body[0], Json::parse(R"({"Position": 1, "ServiceInfoCode": "SITEPLAN",
      "Description": "Hosting plan", "Required": true, "Locked": false, "AllowInput": true,
      "Quantity": false, "Choices": ["Starter", "Business", "Commerce"]})"));
  EXPECT_EQ(web.body[1]["ServiceInfoCode"], "DOMAINNAME");
  EXPECT_EQ(web.body[1]["Locked"], true);
  EXPECT_EQ(web.body[1]["Choices"], Json::array());
  const Reply mail = Send(server, "GET", "/api/v1/service-types/EMAIL/questions");
  ASSERT_EQ(mail.body.size(), 1u);
  EXPECT_EQ(mail.body[0]["Quantity"], true);
  ExpectError(Send(server, "GET", "/api/v1/service-types/NOSUCH/questions"), 404, "NOSUCH");
  // The path decodes to x' OR '1'='1. It must reach the query as one plain value, which names no
  // type. As part of the SQL text it would match every type and answer 200.
  ExpectError(Send(server, "GET", "/api/v1/service-types/x'%20OR%20'1'='1/questions"), 404,
              "OR");

  const Reply promotions = Send(server, "GET", "/api/v1/promotions");
  ASSERT_EQ(promotions.status, 200);
  EXPECT_EQ(promotions.body.size(),
            std::stoul(QueryScalar(cdb, "SELECT COUNT(*) FROM tblPromotion")));
  EXPECT_EQ(promotions.body[0]["PromotionID"], "BIZ");  // in PromotionID order
  for (const Json& p : promotions.body)
    if (p["PromotionID"] == "SPRING23") {
      EXPECT_EQ(p["StartDate"], "2023-03-01");
      EXPECT_EQ(p["EndDate"], "2023-05-31");
    }

  // The posting creates the work orders that are read next, so it has to succeed first.
  ASSERT_EQ(Send(server, "POST", "/api/v1/customers/G00001/charges").status, 200);
  const Reply orders = Send(server, "GET", "/api/v1/customers/G00001/work-orders");
  ASSERT_EQ(orders.status, 200) << orders.body.dump();
  ASSERT_FALSE(orders.body.empty());
  EXPECT_EQ(orders.body[0]["EntryUserID"], "clerk");
  auto args = test::ToolArguments(test::ToolOptions(cdb, "clerk"));
  args.insert(args.begin(), {"show", "G00001", "--json"});
  // The command runs after the posting and reads the same database, so its WorkOrders must equal
  // the route's answer field by field.
  EXPECT_EQ(orders.body, cli::ParseJson(test::RunLyxsvc(args).out)["WorkOrders"]);
  ExpectError(Send(server, "GET", "/api/v1/customers/NOSUCH/work-orders"), 404, "NOSUCH");
}

// GET / and /console/... answer the console's files without signing in,
// with the security headers; the API still needs its credentials.
TEST(Serve, TheConsolesFilesAreServedWithTheirSecurityHeaders) {
  ComponentDb cdb = GeneratedDb(1);
  Server server(cdb);
  ASSERT_GT(server.port(), 0) << server.Log();
  // A plain client and not SendAs, which would report a page or script as a failure because it is
  // not JSON.
  httplib::Client client("127.0.0.1", server.port());
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(page->body.find("/console/app.js"), std::string::npos);
  auto script = client.Get("/console/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // Two paths that climb out of the console's folder, one of them with its dots percent-encoded,
  // then the folder without a file name and a file that does not exist. All are simply not found.
  for (const char* path : {"/console/../CMakeLists.txt", "/console/%2e%2e/CMakeLists.txt",
                           "/console/", "/console/nothing.js"}) {
    auto missing = client.Get(path);
    ASSERT_TRUE(missing) << path;
    EXPECT_EQ(missing->status, 404) << path;
  }
  // The files need no sign-in, but that must not open the API on the same port.
  ExpectError(SendAs(server, "GET", "/api/v1/customers", "", {}), 401, "sign in");
}

// A refusal is a conflict when another user holds or changed what the call
// needed (load again and repeat), else the request itself is at fault.
TEST(Serve, ARefusalsStatusComesFromItsMessage) {
  // RefusalStatus is given nothing but the text, so rewording a component's message can turn a 409
  // into a 422. The wording of these messages is therefore part of what is tested.
  const std::vector<std::pair<std::string, int>> cases = {
      {"Customer is already locked by another user.", 409},
      {"Service C1001-001 has been changed by another user since it was loaded.", 409},
      {"An ordered service has been charged or changed by another user.", 409},
      {"Service period is missing.", 422},
      {"Discount account code is missing.", 422},
  };
  for (const auto& [message, status] : cases)
    EXPECT_EQ(cli::RefusalStatus(message), status) << message;
}

// The page is cut by the database in its own syntax; the total comes with it.
TEST(Serve, TheCustomersPageIsCutInEachDatabasesSyntax) {
  // A page of 20 rows after the first 40, so the third one. SQL Server names the offset first and
  // has no LIMIT; the other three share one form.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sqlite", " LIMIT 20 OFFSET 40"}, {"postgres", " LIMIT 20 OFFSET 40"},
      {"mariadb", " LIMIT 20 OFFSET 40"}, {"sqlserver", " OFFSET 40 ROWS FETCH NEXT 20 ROWS ONLY"}};
  for (const auto& [backend, tail] : cases) {
    std::vector<client::Param> params;
    const std::string sql =
        cli::CustomersQuery({}, "tbl", params, {20, 40, true, backend});
    // The comparison is with the end of the statement, since the cut must be its last clause.
    EXPECT_EQ(sql.substr(sql.size() - tail.size()), tail) << backend << ": " << sql;
    EXPECT_NE(sql.find(", COUNT(*) OVER () AS Total FROM"), std::string::npos) << sql;
  }
  std::vector<client::Param> params;
  // Without a page the query has no LIMIT and lists every match.
  EXPECT_EQ(cli::CustomersQuery({}, "tbl", params).find("LIMIT"), std::string::npos);
}

// Every route the server registers is described in docs/openapi.json, and
// every path and method described there is routed.
TEST(Serve, TheOpenApiDescriptionListsExactlyTheRoutes) {
  const Json doc = cli::ParseJson(test::WholeFile(LYX_SOURCE_DIR "/docs/openapi.json"));
  ASSERT_EQ(doc["openapi"].get<std::string>().substr(0, 2), "3.");
  // Pairs of method and path. Comparing the two sets finds a route that is missing on either side,
  // and the paths must be spelled alike, placeholders included.
  std::set<std::pair<std::string, std::string>> described, routed;
  for (const auto& [path, methods] : doc["paths"].items())
    for (const auto& [method, operation] : methods.items()) {
      // The document writes methods in lower case and the routes in upper case, so "get" becomes
      // "GET". Every key under a path is taken as a method, so shared entries such as "parameters"
      // at that level would fail the comparison.
      std::string upper = method;
      // toupper is undefined for negative values, which a plain char can have, hence the cast to
      // unsigned char.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      described.insert({upper, path});
      EXPECT_TRUE(operation.contains("responses")) << method << " " << path;
    }
  for (const cli::Route& r : cli::ApiRoutes()) routed.insert({r.method, r.pattern});
  for (const cli::Route& r : cli::SessionRoutes()) routed.insert({r.method, r.pattern});
  EXPECT_EQ(described, routed);
}

// A self-signed certificate for 127.0.0.1 and its key, made by openssl in
// the scratch folder; a second key that is not the certificate's.
struct TlsPair {
  std::string cert, key, other_key;
};
TlsPair MakeTlsPair() {
  // The process number keeps test programs that run at the same time from overwriting each other's
  // files in the scratch folder.
  const std::string base = test::ScratchDir() + "/tls_" + std::to_string(getpid());
  TlsPair p{base + ".cert.pem", base + ".key.pem", base + ".other.pem"};
  // The certificate carries the address as subjectAltName because the client below connects by IP
  // address and verifies it. -nodes leaves the key unencrypted, as the server demands. The second
  // key is made only if the first command succeeded.
  const std::string made =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " + p.key + " -out " +
      p.cert + " 2>/dev/null && openssl genpkey -algorithm ec -pkeyopt "
      "ec_paramgen_curve:P-256 -out " + p.other_key + " 2>/dev/null";
  EXPECT_EQ(std::system(made.c_str()), 0) << made;
  return p;
}

// With --cert and --key the API answers over TLS only, the session cookie
// is Secure, and a pair that cannot serve is refused before anything starts.
TEST(ServeHttps, TheApiAnswersOverTlsWithASecureCookieAndABadPairIsRefused) {
  ComponentDb cdb = GeneratedDb(1);
  const TlsPair tls = MakeTlsPair();
  Server server(cdb, {"--cert", tls.cert, "--key", tls.key});
  ASSERT_GT(server.port(), 0) << server.Log();

  httplib::SSLClient client("127.0.0.1", server.port());
  // A self-signed certificate is its own issuer, so it serves as the list of authorities. With
  // verification on, the client refuses a server that shows another certificate.
  client.set_ca_cert_path(tls.cert.c_str());
  client.enable_server_certificate_verification(true);
  const auto signed_in = client.Post("/api/v1/session",
                                     Json{{"name", "clerk"}, {"password", kPassword}}.dump(),
                                     "application/json");
  ASSERT_TRUE(signed_in) << httplib::to_string(signed_in.error()) << server.Log();
  EXPECT_EQ(signed_in->status, 200);
  EXPECT_NE(signed_in->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  const auto list =
      client.Get("/api/v1/customers", {{"Authorization", "Bearer " + server.token()}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  // One generated customer and the three of the sample catalogue.
  EXPECT_EQ(cli::ParseJson(list->body)["total"], 4) << list->body;
  // A result without an answer converts to false: on this port a request without TLS gets no HTTP
  // response, not even a redirect.
  EXPECT_FALSE(httplib::Client("127.0.0.1", server.port()).Get("/api/v1/session"))
      << "plain HTTP was answered";

  struct Case {
    std::vector<std::string> files;
    std::string says;
  };
  // Each case gets one step further than the one before: an option missing, a file missing, the
  // wrong kind of file for each option, and at last two valid files that do not belong together.
  const std::vector<Case> bad = {
      {{"--cert", tls.cert}, "--cert and --key go together"},
      {{"--cert", tls.cert + ".missing", "--key", tls.key}, "cannot be read"},
      {{"--cert", tls.key, "--key", tls.key}, "is not a PEM certificate"},
      {{"--cert", tls.cert, "--key", tls.cert}, "is not an unencrypted PEM private key"},
      {{"--cert", tls.cert, "--key", tls.other_key}, "is not the key of --cert"},
  };
  for (const Case& c : bad) {
    // Port 0 asks for any free port, so the server still running above cannot be the reason for a
    // refusal.
    std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--users",
                                     server.users_file()};
    args.insert(args.end(), c.files.begin(), c.files.end());
    for (const auto& a : test::ToolArguments(test::ToolOptions(cdb, "clerk"))) args.push_back(a);
    const test::ProgramRun run = test::RunLyxsvc(args);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Exactly one line of explanation, so no second message follows the first.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Nothing on standard output shows that the server had not announced itself as started.
    EXPECT_EQ(run.out, "") << "started: " << run.out;
  }
}

}  // namespace
}  // namespace lyx
