/*
 * Formats the events of a charge run as text and appends them to one file. Start, Customer, End
 * and Failed each build a single entry and pass it to Line, which adds the time and does the
 * writing. Until Open has succeeded fd_ is -1 and Line drops what it gets, so callers may log
 * without asking whether a log was wanted.
 */
#include "tools/lyxsvc/charge_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace lyx::cli {
namespace {

// Outcomes with a count of 0 are listed too: "3 customers: 2 charged, 0 nothing to charge, 1
// refused, 0 charged, still locked".
std::string Counts(const ChargeRunResult& r) {
  std::string out = std::to_string(r.customers) + " customers";
  for (ChargeOutcome o : kOutcomes)
    out += std::string(o == kOutcomes[0] ? ": " : ", ") + std::to_string(CountOutcome(r, o)) +
           " " + OutcomeText(o);
  return out;
}

std::string Totals(const ChargeRunResult& r) {
  std::string out;
  for (const auto& [code, total] : TotalsByCurrency(r))
    out += (out.empty() ? "" : ", ") + (code.empty() ? std::string("(no currency)") : code) +
           " " + total.amount.ToText() + " in " +
           JournalRowsText(static_cast<size_t>(total.journal_rows));
  return out.empty() ? "no journal rows" : out;
}

}  // namespace

// User, password file and prefix appear only when set; driver, settings file and active user are
// always written.
std::string DescribeConnection(const ConnectionOptions& o) {
  std::string out = o.IsServer() ? "--server " + o.server + " --database " + o.database
                                 : "--db " + o.db_file;
  if (!o.user.empty()) out += " --user " + o.user;
  if (!o.password_file.empty()) out += " --password-file " + o.password_file;
  out += " --driver " + o.Driver() + " --ini " + o.ini_file + " --as " + o.ActiveUser();
  if (!o.prefix.empty()) out += " --prefix " + o.prefix;
  return out;
}

ChargeLog::~ChargeLog() {
  if (fd_ >= 0) close(fd_);
}

bool ChargeLog::Open(const std::string& path, std::string& error) {
  // Without O_TRUNC the entries of earlier runs stay. O_CLOEXEC keeps the descriptor out of
  // programs this process may execute.
  fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd_ < 0) {
    error = "Cannot write the log file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void ChargeLog::Start(const ConnectionOptions& options, const Shard& shard, int threads,
                      bool dry_run) {
  Line(std::string("start") + (dry_run ? " (dry run)" : "") + ": " + DescribeConnection(options) +
       " --shard " + shard.ToText() + " --threads " + std::to_string(threads));
}

void ChargeLog::Customer(const CustomerCharge& c) {
  std::string line = "customer " + std::to_string(c.customer_key) + " " +
                     (c.customer_id.empty() ? "(no ID)" : c.customer_id) + ": " +
                     OutcomeText(c.outcome);
  // A customer without journal records gets no amount, only the outcome and any message.
  if (!c.journal.empty())
    line += ", " + (c.currency_code.empty() ? std::string("(no currency)") : c.currency_code) +
            " " + c.Total().ToText() + " in " + JournalRowsText(c.journal.size());
  if (!c.message.empty()) line += ": " + c.message;
  Line(line);
}

void ChargeLog::End(const ChargeRunResult& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", r.seconds);
  Line(std::string("end") + (r.dry_run ? " (dry run)" : "") + ": " + Counts(r) + "; " +
       Totals(r) + "; " + seconds);
}

// Begins with "end" as a finished run does, so a log that has a start line also gets its closing
// line.
void ChargeLog::Failed(const std::string& reason) {
  Line("end: the run could not start: " + reason);
}

void ChargeLog::Line(const std::string& text) {
  if (fd_ < 0) return;
  std::string line = NowUtc() + " " + text;
  // Messages may hold line breaks; as blanks they cannot split one entry into several lines.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  // One write of an appending file: the line lands whole after whatever
  // another writer appended.
  std::lock_guard lock(mutex_);
  if (write(fd_, line.data(), line.size()) < 0) return;  // the run goes on without its log
}

}  // namespace lyx::cli
