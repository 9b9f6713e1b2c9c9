#include "tools/lyxsvc/charge_run.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "interface/main.h"

namespace lyx::cli {
namespace {

constexpr int kMaxThreads = 64;

// The component's message on one line: its lines joined by " / ".
std::string OneLine(const std::string& message) {
  std::string out;
  std::string line;
  auto flush = [&] {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    if (!out.empty()) out += " / ";
    out += line;
    line.clear();
  };
  for (char c : message) {
    if (c == '\n') flush();
    else line += c;
  }
  flush();
  return out.empty() ? "(no message)" : out;
}

std::string Seconds(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f s", s);
  return buffer;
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
      const int filled = done * kWidth / total_;
      *out_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] "
            << done << "/" << total_ << " customers";
      if (refused > 0) *out_ << ", " << refused << " refused";
      *out_ << std::flush;
      return;
    }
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
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;            // threads whose start-up has ended
  std::string start_error;    // the first start-up failure
  bool go = false;            // every thread started: charge
  bool stop = false;          // a start-up failed: charge nothing
  int done = 0;
  std::vector<RefusedCustomer> refused;
  std::vector<RefusedCustomer> still_locked;
  std::set<int32_t> charged;
};

void ChargeCustomers(const ChargeRunOptions& options, const std::string& password,
                     const std::vector<SqlRow>& customers, int first, int step, RunState& state) {
  const ConnectionOptions& o = options.connection;
  Main component;
  bool ok = false;
  std::string message;
  try {
    ok = component.Initialize(o.user, password, o.server, o.Driver(), o.DatabaseArgument(),
                              o.prefix, std::filesystem::absolute(o.ini_file).string(),
                              o.ActiveUser());
    if (!ok) message = OneLine(component.Message());
  } catch (const std::exception& e) {
    message = e.what();
  }
  {
    std::unique_lock lock(state.mutex);
    ++state.started;
    if (!ok && state.start_error.empty())
      state.start_error = "The component did not start: " + message;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.go || state.stop; });
    if (state.stop) {
      if (ok) component.Terminate();
      return;
    }
  }
  for (size_t i = static_cast<size_t>(first); i < customers.size(); i += step) {
    Z1_CUSTOMER_TYPE customer = CustomerFromRow(customers[i]);
    bool charged = false;
    std::string why;
    try {
      ServiceArray services;
      if (!component.LoadAllServices(services, customer))
        why = OneLine(component.Message());
      else if (component.PostNewServiceCharges(services, customer))
        charged = true;
      else
        why = OneLine(component.Message());
    } catch (const std::exception& e) {
      why = std::string("Unexpected failure: ") + e.what();
    }
    std::lock_guard lock(state.mutex);
    ++state.done;
    const int32_t key = customer.CustomerKey.ToLong().value_or(0);
    if (charged) state.charged.insert(key);
    else state.refused.push_back({key, customer.CustomerID, why});
    if (charged && LeftCustomerLocked(component.Message()))
      state.still_locked.push_back({key, customer.CustomerID, OneLine(component.Message())});
    state.changed.notify_all();
  }
  component.Terminate();
}

}  // namespace


// ---- The run ----

bool RunCharges(const ChargeRunOptions& options, ChargeRunResult& result, std::string& error) {
  result = ChargeRunResult();
  const auto start = std::chrono::steady_clock::now();
  const ConnectionOptions& o = options.connection;
  if (options.threads < 1 || options.threads > kMaxThreads) {
    error = "--threads must be between 1 and " + std::to_string(kMaxThreads);
    return false;
  }
  if (!CheckConnection(o, false, error)) return false;
  std::string password;
  if (!ReadPassword(o, password, error)) return false;

  // The customers to charge and where the journal stands, read before the run.
  std::vector<SqlRow> customers;
  std::string last_journal_key = "0";
  {
    SqlConnection db;
    if (!db.Open(o, password, error)) return false;
    const std::string sql = "SELECT c.* FROM " + TableName(o.prefix, "Customer") +
                            " c WHERE EXISTS (SELECT 1 FROM " + TableName(o.prefix, "Service") +
                            " s WHERE s.CustomerKey = c.CustomerKey AND s.Status = 'R') "
                            "ORDER BY c.CustomerKey";
    if (!db.Query(sql, customers, error)) return false;
    std::vector<SqlRow> rows;
    if (!db.Query("SELECT MAX(JournalKey) AS lastkey FROM " + TableName(o.prefix, "Journal"), rows,
                  error))
      return false;
    if (!rows.empty() && CellLong(rows[0], "lastkey").ToLong())
      last_journal_key = std::to_string(*CellLong(rows[0], "lastkey").ToLong());
  }
  result.customers = static_cast<int>(customers.size());

  const int threads = std::max(1, std::min<int>(options.threads, result.customers));
  RunState state;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back(ChargeCustomers, std::cref(options), std::cref(password),
                         std::cref(customers), t, threads, std::ref(state));
  Progress progress(options.progress, options.progress_bar, result.customers);
  {
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.started == threads; });
    if (state.start_error.empty()) state.go = true;
    else state.stop = true;
    state.changed.notify_all();
    while (state.go && state.done < result.customers) {
      progress.Show(state.done, static_cast<int>(state.refused.size()));
      state.changed.wait_for(lock, std::chrono::milliseconds(200));
    }
    if (state.go) progress.Show(state.done, static_cast<int>(state.refused.size()));
  }
  for (auto& w : workers) w.join();
  if (state.stop) {
    error = state.start_error;
    return false;
  }
  progress.Finish();
  result.charged = static_cast<int>(state.charged.size());
  result.refused = std::move(state.refused);
  result.still_locked = std::move(state.still_locked);
  for (auto* list : {&result.refused, &result.still_locked})
    std::sort(list->begin(), list->end(),
              [](const auto& a, const auto& b) { return a.customer_key < b.customer_key; });

  // The journal rows the run wrote: after the last key, by this user, for
  // the customers charged.
  SqlConnection db;
  std::vector<SqlRow> rows;
  if (!db.Open(o, password, error) ||
      !db.Query("SELECT SourceCustomerKey, DebitAmount, CreditAmount FROM " +
                    TableName(o.prefix, "Journal") + " WHERE JournalKey > " + last_journal_key +
                    " AND CreateUserID = ?",
                rows, error, {o.ActiveUser()})) {
    error = "The run ended but its journal could not be read: " + error;
    return false;
  }
  for (const SqlRow& row : rows) {
    const auto key = CellLong(row, "SourceCustomerKey").ToLong();
    if (!key || !state.charged.count(*key)) continue;
    result.journal_total += CellCurrency(row, "CreditAmount") - CellCurrency(row, "DebitAmount");
    ++result.journal_rows;
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

void PrintChargeSummary(std::ostream& out, const ChargeRunResult& r) {
  const auto list = [&](const std::vector<RefusedCustomer>& customers) {
    for (const RefusedCustomer& c : customers)
      out << "  " << (c.customer_id.empty() ? "(no ID)" : c.customer_id) << " (key "
          << c.customer_key << "): " << c.message << "\n";
  };
  out << "Customers charged: " << r.charged << " of " << r.customers << "\n";
  if (!r.still_locked.empty()) {
    out << "Charged, still locked: " << r.still_locked.size()
        << " (the lock mark stays: clear it by hand, see docs/operators.md)\n";
    list(r.still_locked);
  }
  out << "Customers refused: " << r.refused.size() << "\n";
  list(r.refused);
  out << "Journal total:     " << r.journal_total.ToText() << " (" << r.journal_rows
      << " journal rows)\n";
  out << "Elapsed:           " << Seconds(r.seconds) << "\n";
}

}  // namespace lyx::cli
