// What HTTP adds to a save and a posting: the same UpdateServices and
// PostNewServiceCharges timed on a component started in this process and
// through a running `lyxsvc serve` (one keep-alive connection, one request at
// a time), round by round, on generated customers (bench/generated_db.sh),
// each customer used once. Prints the median and 99th percentile of each and
// the ratio HTTP / in-process (target: at most 1.3). Run by
// `bench/http_load.sh --overhead`; asserts nothing. Then the floor: the
// save's request and answer bytes exchanged with a bare server.
//
//   lyx_http_overhead --url http://127.0.0.1:PORT --token-file FILE
//                     --first KEY --rounds N <connection options of lyxsvc>
//
// The customers used: KEY .. KEY + 6N - 1 (six sets of N, one per timing).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "interface/main.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/db_reader.h"
#include "tools/lyxsvc/json_records.h"

namespace lyx::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  ConnectionOptions connection;
  std::string url, token_file;
  int first = 1001;
  int rounds = 100;
  std::string only;  // "save", "post" or "charges": that timing alone (to profile it)
};

struct Timings {
  std::string name;
  std::vector<double> in_process, http;  // milliseconds
  int failed = 0;
};

// The last save's request and answer, for the floor (EchoFloor).
struct Exchange {
  std::string body, answer;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * v.size()))];
}

template <class F>
double TimeMs(F&& f, bool& ok) {
  const auto start = Clock::now();
  ok = f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Id(int key) { return "G" + std::to_string(key); }

// The component's side: the customer as stored and its loaded services.
bool LoadInProcess(Main& m, SqlConnection& reader, const std::string& prefix, int key,
                   Z1_CUSTOMER_TYPE& customer, ServiceArray& services) {
  SqlRow row;
  std::string reason;
  if (!FindCustomer(reader, prefix, Id(key), row, reason)) return false;
  customer = CustomerFromRow(row);
  return m.LoadAllServices(services, customer);
}

// The client's side: what GET .../services and GET .../customers/{id} answer.
bool LoadOverHttp(httplib::Client& http, int key, Json& customer, Json& services) {
  auto c = http.Get("/api/v1/customers/" + Id(key));
  auto s = http.Get("/api/v1/customers/" + Id(key) + "/services");
  if (!c || !s || c->status != 200 || s->status != 200) return false;
  customer = ParseJson(c->body);
  services = ParseJson(s->body);
  return true;
}

// Read after the clock stops: what the client makes of the answer is not
// the server's cost.
bool Answered(const httplib::Result& r, const char* member, const Json& want) {
  return r && r->status == 200 && ParseJson(r->body).value(member, Json()) == want;
}

// One round of each timing, on the six customers of round i.
void Round(Main& m, SqlConnection& reader, httplib::Client& http, const Options& o, int i,
           std::vector<Timings>& t, Exchange& save) {
  const std::string& prefix = o.connection.prefix;
  const auto key = [&](int set) { return o.first + set * o.rounds + i; };
  bool ok = false;
  Z1_CUSTOMER_TYPE c;
  ServiceArray loaded;
  Json jc, js;
  const auto skip = [&](const char* name) { return !o.only.empty() && o.only != name; };
  httplib::Result answer{nullptr, httplib::Error::Unknown};
  // UpdateServices: the first service renamed.
  if (!skip("save") && LoadInProcess(m, reader, prefix, key(0), c, loaded)) {
    ServiceArray old = loaded, renamed = loaded;
    renamed(renamed.LBound()).strName += " renamed";
    t[0].in_process.push_back(TimeMs([&] { return m.UpdateServices(old, renamed, c); }, ok));
    t[0].failed += !ok;
  }
  if (!skip("save") && LoadOverHttp(http, key(1), jc, js)) {
    Json renamed = js;
    renamed[0]["strName"] = renamed[0]["strName"].get<std::string>() + " renamed";
    const std::string body = DumpJson(
        {{"udtOldServices", js}, {"udtNewServices", renamed}, {"udtCustomer", jc}});
    t[0].http.push_back(TimeMs([&] {
      answer = http.Post("/api/v1/call/UpdateServices", body, "application/json");
      return true;
    }, ok));
    t[0].failed += !Answered(answer, "Result", true);
    if (answer) save = {body, answer->body};
  }
  // PostNewServiceCharges of the loaded array.
  if (!skip("post") && LoadInProcess(m, reader, prefix, key(2), c, loaded)) {
    t[1].in_process.push_back(TimeMs([&] { return m.PostNewServiceCharges(loaded, c); }, ok));
    t[1].failed += !ok;
  }
  if (!skip("post") && LoadOverHttp(http, key(3), jc, js)) {
    const std::string body = DumpJson({{"udtServices", js}, {"udtCustomer", jc}});
    t[1].http.push_back(TimeMs([&] {
      answer = http.Post("/api/v1/call/PostNewServiceCharges", body, "application/json");
      return true;
    }, ok));
    t[1].failed += !Answered(answer, "Result", true);
  }
  // The posting route: its own load and posting against the same two calls.
  if (skip("charges")) return;
  t[2].in_process.push_back(TimeMs([&] {
    return LoadInProcess(m, reader, prefix, key(4), c, loaded) && m.PostNewServiceCharges(loaded, c);
  }, ok));
  t[2].failed += !ok;
  t[2].http.push_back(TimeMs([&] {
    answer = http.Post("/api/v1/customers/" + Id(key(5)) + "/charges", "{}", "application/json");
    return true;
  }, ok));
  t[2].failed += !Answered(answer, "Outcome", "charged");
}

// The floor under a save over HTTP: the same request and answer bytes on
// one keep-alive connection to a bare server of the same library in this
// process, which answers at once and reads nothing. Median milliseconds.
double EchoFloor(const Exchange& save, int rounds) {
  httplib::Server echo;
  echo.set_tcp_nodelay(true);
  echo.set_keep_alive_max_count(static_cast<size_t>(rounds) + 1);
  echo.Post("/echo", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(save.answer, "application/json");
  });
  const int port = echo.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { echo.listen_after_bind(); });
  while (!echo.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  std::vector<double> times;
  for (int i = 0; i <= rounds; ++i) {
    bool ok = false;
    const double ms = TimeMs([&] {
      auto r = client.Post("/echo", save.body, "application/json");
      return r && r->body.size() == save.answer.size();
    }, ok);
    if (ok && i > 0) times.push_back(ms);
  }
  echo.stop();
  serving.join();
  return Percentile(times, 50);
}

void Print(const std::vector<Timings>& t, int rounds) {
  std::printf("| operation | in-process median ms | p99 | HTTP median ms | p99 | median ratio "
              "| p99 ratio | <= 1.3 | failed |\n|---|---:|---:|---:|---:|---:|---:|---|---:|\n");
  for (const Timings& x : t) {
    const double a = Percentile(x.in_process, 50), b = Percentile(x.http, 50);
    const double a99 = Percentile(x.in_process, 99), b99 = Percentile(x.http, 99);
    std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %s | %d |\n", x.name.c_str(),
                a, a99, b, b99, a > 0 ? b / a : 0, a99 > 0 ? b99 / a99 : 0,
                a > 0 && b / a <= 1.3 ? "yes" : "NO", x.failed);
  }
  std::printf("\n%d rounds, the first left out as a warm-up\n", rounds);
}

int Run(const Options& o) {
  std::string error, password, token;
  if (!ReadFirstLine(o.token_file, token, error)) {
    std::cerr << "lyx_http_overhead: cannot read --token-file " << o.token_file << "\n";
    return 2;
  }
  if (!CheckConnection(o.connection, false, error) ||
      !ReadPassword(o.connection, password, error)) {
    std::cerr << "lyx_http_overhead: " << error << "\n";
    return 2;
  }
  Main m;
  SqlConnection reader;
  if (!StartComponent(m, o.connection, password, error) ||
      !reader.Open(o.connection, password, error)) {
    std::cerr << "lyx_http_overhead: " << error << "\n";
    return 2;
  }
  httplib::Client http(o.url);
  http.set_keep_alive(true);
  http.set_tcp_nodelay(true);
  http.set_bearer_token_auth(token);
  std::vector<Timings> t = {{"UpdateServices (rename 1 of 2)", {}, {}, 0},
                            {"PostNewServiceCharges (2 ordered)", {}, {}, 0},
                            {"load and post: POST .../charges", {}, {}, 0}};
  Exchange save;
  for (int i = 0; i < o.rounds; ++i) {
    Round(m, reader, http, o, i, t, save);
    if (i == 0)
      for (Timings& x : t) x.in_process.clear(), x.http.clear(), x.failed = 0;
  }
  reader.Close();
  m.Terminate();
  Print(t, o.rounds);
  if (!save.body.empty()) {
    const double floor = EchoFloor(save, o.rounds);
    const double in_process = Percentile(t[0].in_process, 50);
    std::printf("\nthe save's bytes alone (%zu sent, %zu answered) to a bare server: %.3f ms "
                "median, %.2fx the save in-process before any work\n",
                save.body.size(), save.answer.size(), floor,
                in_process > 0 ? (in_process + floor) / in_process : 0);
  }
  return 0;
}

}  // namespace
}  // namespace lyx::cli

int main(int argc, char** argv) {
  lyx::cli::Options o;
  CLI::App app{"HTTP against in-process: UpdateServices and PostNewServiceCharges"};
  app.add_option("--url", o.url, "the running lyxsvc serve")->required();
  app.add_option("--token-file", o.token_file, "a clerk's bearer token")->required();
  app.add_option("--first", o.first, "the first generated customer's key");
  app.add_option("--rounds", o.rounds, "rounds (each uses six customers)");
  app.add_option("--only", o.only, "save, post or charges: that timing alone");
  lyx::cli::AddConnectionOptions(app, o.connection);
  CLI11_PARSE(app, argc, argv);
  return lyx::cli::Run(o);
}
