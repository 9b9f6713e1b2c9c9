/*
 * Posts the service charges of a shard's customers on several threads and gathers one result per
 * customer. RunCharges resets the result, hands over to Run and logs how it ended. Run checks the
 * options, reads the password and the customers, then starts the workers, which report through one
 * shared RunState. No customer is charged until every worker has started its component; then each
 * worker goes through its own stripe of the list while the calling thread draws the progress.
 */
#include "tools/lyxsvc/charge_run.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "charging/posting.h"
#include "database/db_client.h"
#include "database/rollback_only.h"
#include "interface/main.h"
#include "interface/messages.h"

namespace lyx::cli {
namespace {

// The text with every occurrence of the secret replaced.
std::string Masked(std::string text, const std::string& secret) {
  // An empty secret is found at every position, so without this test the loop would never end.
  if (!secret.empty())
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
      text.replace(at, secret.size(), "****");
  return text;
}

std::string CurrencyCode(const std::string& code) {
  std::string out;
  // Drops white space anywhere, not just at the ends: " us d" becomes "USD". The casts matter
  // because isspace and toupper are undefined for negative char values.
  for (char c : code)
    if (!std::isspace(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Draws the progress of the run: a bar redrawn in place, or a plain line
// at every tenth of the customers.
class Progress {
 public:
  Progress(std::ostream* out, bool bar, int total) : out_(out), bar_(bar), total_(total) {}

  void Show(int done, int refused) {
    if (!out_ || total_ == 0) return;
    if (bar_) {
      constexpr int kWidth = 30;
      // Integer division rounds down, so the bar is full only when all are done: 7 of 20 gives 7 *
      // 30 / 20 = 10 marks and 20 dashes.
      const int filled = done * kWidth / total_;
      *out_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] "
            << done << "/" << total_ << " customers";
      if (refused > 0) *out_ << ", " << refused << " refused";
      *out_ << std::flush;
      return;
    }
    // A tenth is printed at most once, and a jump over several gives one line: with 3 customers
    // the values are 3, 6 and 10. Nothing is printed at 0, where last_tenth_ starts.
    const int tenth = done * 10 / total_;
    if (tenth <= last_tenth_) return;
    last_tenth_ = tenth;
    *out_ << done << " of " << total_ << " customers done";
    if (refused > 0) *out_ << " (" << refused << " refused)";
    *out_ << "\n" << std::flush;
  }

  void Finish() {
    if (out_ && bar_ && total_ > 0) *out_ << "\n" << std::flush;
  }

 private:
  std::ostream* out_;
  bool bar_;
  int total_;
  int last_tenth_ = 0;
};

// What the threads share while the run goes.
struct RunState {
  // Guards the counters, the flags, start_error and charges. It is never held together with
  // starting.
  std::mutex mutex;
  // Signals both ways: workers report a start-up or a finished customer, Run announces go or stop.
  // Both sides wait on it, so notify_one could wake the wrong waiter.
  std::condition_variable changed;
  // One start-up at a time: a driver may set the process's locale while it
  // connects (the PostgreSQL ODBC driver does), which two threads must not
  // do at once.
  std::mutex starting;
  int started = 0;          // threads whose start-up has ended
  std::string start_error;  // the first start-up failure
  bool go = false;          // every thread started: charge
  bool stop = false;        // a start-up failed: charge nothing
  int refused = 0;
  std::vector<CustomerCharge> charges;  // in the order they are done
};

// The journal records a posting wrote, each with its service's ID from
// the handed-back services.
std::vector<PostedRecord> Posted(std::vector<JournalRecord>& records,
                                 const ServiceArray& services) {
  std::map<int32_t, std::string> ids;
  for (const Z1_SERVICE_TYPE& s : services)
    if (const auto key = s.vntServiceKey.ToLong(); key && !s.vntServiceKey.IsNull())
      ids[*key] = s.strServiceID;
  std::vector<PostedRecord> out;
  for (JournalRecord& r : records) {
    const auto key = r.service_key.ToLong();
    // A record whose key is Null, not a number or not among the services is kept, with an empty
    // ID.
    const auto id = key && !r.service_key.IsNull() ? ids.find(*key) : ids.end();
    out.push_back({std::move(r), id == ids.end() ? "" : id->second});
  }
  return out;
}

}  // namespace

CustomerCharge ChargeCustomer(Main& component, const SqlRow& row, const std::string& password) {
  Z1_CUSTOMER_TYPE customer = CustomerFromRow(row);
  CustomerCharge c;
  c.customer_key = customer.CustomerKey.ToLong().value_or(0);
  c.customer_id = customer.CustomerID;
  c.currency_code = CurrencyCode(customer.CurrencyCode);
  bool stored = false;
  try {
    ServiceArray services;
    std::vector<JournalRecord> posted;
    if (component.LoadAllServices(services, customer)) {
      // Drops what loading left in the message, so that c.message tells of the posting; when
      // loading fails, its message is kept.
      ClearMessage();
      // The array is posted as loaded: a save made since is refused, not undone.
      stored = PostNewServiceCharges(services, customer, &posted, StoredCheck::kEveryField);
      c.journal = Posted(posted, services);
    }
    c.message = Masked(OneLine(component.Message()), password);
  } catch (const std::exception& e) {
    c.message = Masked(std::string("Unexpected failure: ") + e.what(), password);
  }
  // The order decides: a stored posting that left the lock mark counts as still locked even with
  // an empty journal. The unmasked message is searched because masking could break the phrase:
  // with the password "record" it would read "Customer **** is still locked."
  if (!stored) c.outcome = ChargeOutcome::kRefused;
  else if (LeftCustomerLocked(component.Message())) c.outcome = ChargeOutcome::kStillLocked;
  else if (c.journal.empty()) c.outcome = ChargeOutcome::kNothingToCharge;
  else c.outcome = ChargeOutcome::kCharged;
  return c;
}

namespace {

void ChargeCustomers(const ChargeRunOptions& options, const std::string& password,
                     const std::vector<SqlRow>& customers, size_t first, size_t step,
                     RunState& state) {
  // Before the component starts, so that not even its start-up can write.
  if (options.dry_run) db::SetRollbackOnly(true);
  const ConnectionOptions& o = options.connection;
  Main component;
  std::string error;
  bool ok = false;
  try {
    std::lock_guard one_at_a_time(state.starting);
    ok = component.Initialize(o.user, password, o.server, o.Driver(), o.DatabaseArgument(),
                              o.prefix, std::filesystem::absolute(o.ini_file).string(),
                              o.ActiveUser());
    if (!ok) error = OneLine(component.Message());
  } catch (const std::exception& e) {
    error = e.what();
  }
  {
    std::unique_lock lock(state.mutex);
    // Failed start-ups count too; otherwise Run would wait forever for the missing one.
    ++state.started;
    if (!ok && state.start_error.empty())
      state.start_error = "The component did not start: " + Masked(error, password);
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.go || state.stop; });
    if (state.stop) {
      if (ok) component.Terminate();
      return;
    }
  }
  // Stripes need no shared index: with 3 threads and 8 customers, thread 0 takes 0, 3 and 6,
  // thread 1 takes 1, 4 and 7, thread 2 takes 2 and 5.
  for (size_t i = first; i < customers.size(); i += step) {
    CustomerCharge c = ChargeCustomer(component, customers[i], password);
    if (options.log) options.log->Customer(c);
    std::lock_guard lock(state.mutex);
    if (c.outcome == ChargeOutcome::kRefused) ++state.refused;
    state.charges.push_back(std::move(c));
    state.changed.notify_all();
  }
  component.Terminate();
}

// The customers of the shard with services in status "R", by key.
bool ReadCustomers(const ConnectionOptions& o, const std::string& password, const Shard& shard,
                   std::vector<SqlRow>& customers, std::string& error) {
  SqlConnection db;
  if (!db.Open(o, password, error)) return false;
  std::vector<SqlRow> rows;
  // EXISTS yields a customer once however many ordered services it has; a join would repeat the
  // row and charge the customer more than once in the run.
  const std::string sql = "SELECT c.* FROM " + TableName(o.prefix, "Customer") +
                          " c WHERE EXISTS (SELECT 1 FROM " + TableName(o.prefix, "Service") +
                          " s WHERE s.CustomerKey = c.CustomerKey AND s.Status = 'R') "
                          "ORDER BY c.CustomerKey";
  if (!db.Query(sql, rows, error)) return false;
  for (SqlRow& row : rows)
    if (shard.Contains(CellLong(row, "customerkey").ToLong().value_or(0)))
      customers.push_back(std::move(row));
  return true;
}

// The threads to start: the option, capped on SQLite (with a note).
int ThreadsFor(const ChargeRunOptions& options) {
  const int limit = ThreadLimit(options.connection);
  if (options.threads <= limit) return options.threads;
  if (options.progress)
    *options.progress << "lyxsvc post-charges: SQLite lets one connection write at a time: "
                      << limit << (limit == 1 ? " thread" : " threads") << " instead of "
                      << options.threads << " (more are no faster)\n";
  return limit;
}

bool Run(const ChargeRunOptions& options, ChargeRunResult& result, std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  const ConnectionOptions& o = options.connection;
  // Comes before the clamp below, which needs an upper bound of at least 1.
  if (options.threads < 1 || options.threads > kMaxThreads) {
    error = "--threads must be between 1 and " + std::to_string(kMaxThreads);
    return false;
  }
  if (!CheckConnection(o, false, error)) return false;
  result.threads = ThreadsFor(options);
  if (options.log) options.log->Start(o, options.shard, result.threads, options.dry_run);
  std::string password;
  if (!ReadPassword(o, password, error)) return false;
  std::vector<SqlRow> customers;
  if (!ReadCustomers(o, password, options.shard, customers, error)) return false;
  result.customers = static_cast<int>(customers.size());

  // One worker starts even with no customers, so a component that cannot start still fails the
  // run. With 3 customers and 8 threads allowed, 3 start.
  const size_t threads = std::clamp<size_t>(customers.size(), 1, result.threads);
  RunState state;
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t)
    workers.emplace_back(ChargeCustomers, std::cref(options), std::cref(password),
                         std::cref(customers), t, threads, std::ref(state));
  Progress progress(options.progress, options.progress_bar, result.customers);
  {
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.started == static_cast<int>(threads); });
    if (state.start_error.empty()) state.go = true;
    else state.stop = true;
    state.changed.notify_all();
    // Each finished customer wakes the loop, and 200 ms without one does too. Workers can add
    // charges only while this wait has released the mutex.
    while (state.go && static_cast<int>(state.charges.size()) < result.customers) {
      progress.Show(static_cast<int>(state.charges.size()), state.refused);
      state.changed.wait_for(lock, std::chrono::milliseconds(200));
    }
    // The last charge ends the loop before it is drawn, so the full count is shown here.
    if (state.go) progress.Show(static_cast<int>(state.charges.size()), state.refused);
  }
  // The workers hold references to the password, the customers and state, so they must end before
  // Run returns. After the join, state is read without the lock.
  for (auto& w : workers) w.join();
  if (state.stop) {
    error = state.start_error;
    return false;
  }
  progress.Finish();
  result.charges = std::move(state.charges);
  std::sort(result.charges.begin(), result.charges.end(),
            [](const auto& a, const auto& b) { return a.customer_key < b.customer_key; });
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

}  // namespace

int ThreadLimit(const ConnectionOptions& options) {
  if (options.IsServer()) return kMaxThreads;
  // A driver name that OdbcDriverName changes counts as ODBC, one it returns unchanged as the
  // native client.
  const bool odbc = db::OdbcDriverName(options.Driver()) != options.Driver();
  return odbc ? kSqliteOdbcThreads : kSqliteThreads;
}

bool RunCharges(const ChargeRunOptions& options, ChargeRunResult& result, std::string& error) {
  result = ChargeRunResult();
  // Set before Run, so that the result of a failed run carries them too.
  result.dry_run = options.dry_run;
  result.shard = options.shard;
  const bool ok = Run(options, result, error);
  if (options.log) {
    if (ok) options.log->End(result);
    else options.log->Failed(error);
  }
  return ok;
}

}  // namespace lyx::cli
