// lyxsvc unlock CUSTOMER [--force] [--older-than MINUTES] [--wait SECONDS]:
// see unlock_command.h. The statement has the shape of the component's own
// unlock: it clears the mark only while the row still carries the user and
// lock count that were read (LockCount compared NULL-safely), so a lock
// taken meanwhile by someone else is never cleared. A row that a running
// transaction holds makes the statement wait, at most --wait seconds (the
// layer's query time limit), and then fail: such a lock is never cleared.
#include "tools/lyxsvc/unlock_command.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "database/db_error.h"
#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/db_reader.h"

namespace lyx::cli {
namespace {

// Seconds from the mark to now; negative when the mark lies ahead of the
// clock.
int64_t AgeSeconds(const Date& mark) {
  const Date now = Date::Now();
  return (static_cast<int64_t>(now.serial_day()) - mark.serial_day()) * 86400 + now.seconds() -
         mark.seconds();
}

bool HeldByTransaction(int16_t code) {
  return code == db::code::kOperationCancelled || code == db::code::kRecordLocked ||
         code == db::code::kDatabaseLocked || code == db::code::kTableLocked;
}

struct Mark {
  std::string who;     // "C1001 (key 3)"
  std::string user;    // LockUserID
  Variant since;       // LockDateTime: Date or Null
  Variant count;       // LockCount: Long or Null
  int64_t key = 0;

  std::string Held() const {
    return "held by " + user + " since " +
           (since.IsDate() ? since.AsDate().ToIsoDateTime() : std::string("an unknown time"));
  }
};

Mark ReadMark(const SqlRow& row) {
  Mark m;
  m.key = CellLong(row, "CustomerKey").ToLong().value_or(0);
  m.who = CellText(row, "CustomerID") + " (key " + std::to_string(m.key) + ")";
  m.user = CellText(row, "LockUserID");
  m.since = CellDate(row, "LockDateTime");
  m.count = CellLong(row, "LockCount");
  return m;
}

// Why a mark may not be cleared without --force; "" when it may.
std::string TooYoung(const Mark& m, const UnlockOptions& o) {
  if (o.force) return "";
  const std::string how = "; nothing was cleared (--force clears it anyway)";
  if (!m.since.IsDate())
    return o.older_than <= 0 ? ""
                             : "The lock mark of " + m.who + " (" + m.Held() +
                                   ") has no time, so its age is unknown; nothing was cleared "
                                   "(--force or --older-than 0 clears it)";
  const int64_t age = AgeSeconds(m.since.AsDate());
  if (age >= int64_t{o.older_than} * 60) return "";
  return "The lock mark of " + m.who + " (" + m.Held() + ") is " +
         std::to_string(std::max<int64_t>(age, 0) / 60) + " minutes old, younger than " +
         std::to_string(o.older_than) + " minutes: a save may still be running" + how;
}

}  // namespace

int UnlockCustomerMark(const UnlockOptions& o, std::ostream& out, std::string& error,
                       const std::function<void()>& between) {
  if (o.older_than < 0 || o.wait < 1) {
    error = o.older_than < 0 ? "--older-than must be 0 or more minutes"
                             : "--wait must be 1 or more seconds";
    return 2;
  }
  SqlConnection db;
  SqlRow row;
  if (!OpenReader(o.connection, db, error) ||
      !FindCustomer(db, o.connection.prefix, o.customer, row, error))
    return 2;
  const Mark m = ReadMark(row);
  if (m.user.empty()) {
    out << m.who << " has no lock mark; nothing to clear.\n";
    return 0;
  }
  error = TooYoung(m, o);
  if (!error.empty()) return 1;
  if (between) between();

  std::vector<client::Param> params = {NumberParam(m.key), TextParam(m.user)};
  std::string sql = "UPDATE " + TableName(o.connection.prefix, "Customer") +
                    " SET LockUserID = NULL, LockDateTime = NULL WHERE CustomerKey = ? AND "
                    "LockUserID = ? AND ";
  if (m.count.IsNull()) {
    sql += "LockCount IS NULL";
  } else {
    sql += "LockCount = ?";
    params.push_back(NumberParam(m.count.ToLong().value_or(0)));
  }
  int64_t changed = 0;
  int16_t code = 0;
  if (!db.Execute(sql, params, o.wait, changed, error, &code)) {
    if (HeldByTransaction(code))
      error = "The row of " + m.who + " is held by a running transaction (waited at most " +
              std::to_string(o.wait) + " seconds); nothing was cleared. Try again when it has ended";
    return HeldByTransaction(code) ? 1 : 2;
  }
  if (changed == 0) {
    error = "The lock mark of " + m.who + " changed after it was read (" + m.Held() +
            "); nothing was cleared (lyxsvc customer " + o.customer + " shows the mark now)";
    return 1;
  }
  out << "Cleared the lock mark of " << m.who << ": " << m.Held() << ".\n";
  return 0;
}

void AddUnlockCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<UnlockOptions>();
  CLI::App* command = app.add_subcommand(
      "unlock", "Clear a customer's lock mark left by a crash or a failed unlock");
  command->add_option("customer", options->customer, "customer key or CustomerID")->required();
  command->add_flag("--force", options->force, "clear a mark however young it is");
  command->add_option("--older-than", options->older_than,
                      "refuse a mark younger than this many minutes")
      ->capture_default_str();
  command->add_option("--wait", options->wait,
                      "seconds to wait for a row that a running transaction holds")
      ->capture_default_str();
  AddConnectionOptions(*command, options->connection);
  command->callback([options, &status] {
    std::string error;
    status = UnlockCustomerMark(*options, std::cout, error);
    if (status != 0) std::cerr << "lyxsvc unlock: " << error << "\n";
  });
}

}  // namespace lyx::cli
