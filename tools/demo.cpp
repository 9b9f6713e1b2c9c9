// The demo: a fresh SQLite database with the sample catalogue, and one
// customer's services through a realistic life (order a package with a
// trial offer code, save, price, post the first charges, suspend,
// unsuspend, close a child, close the package), each step printed as
// `lyxsvc show` prints a customer.
//
//   lyx_demo [FOLDER]   (default ./demo; the database and INI file go there)
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "interface/main.h"
#include "tools/lyxsvc/charge_run.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/init_command.h"
#include "tools/lyxsvc/show.h"

namespace {

namespace fs = std::filesystem;
using lyx::Currency;
using lyx::Date;
using lyx::Main;
using lyx::ServiceArray;
using lyx::Z1_CUSTOMER_TYPE;
using lyx::Z1_SERVICE_TYPE;

// Must be a customer that the sample data brings along; Reload fails for a key it cannot find, and
// the demo stops at its first step.
constexpr const char* kCustomer = "C1001";

// The state the demo carries from step to step.
struct Demo {
  // The demo reads the tables through its own connection, db, while changes to the services go
  // through component. customer and services are copies that Reload replaces after each step.
  lyx::cli::ConnectionOptions options;
  Main component;
  lyx::cli::SqlConnection db;
  Z1_CUSTOMER_TYPE customer;
  ServiceArray services;
  int step = 0;
};

void Heading(Demo& d, const std::string& title) {
  std::cout << "\n== " << ++d.step << ". " << title << " ==\n";
}

// The customer as stored, and its services as the component hands them back.
bool Reload(Demo& d) {
  // Replaces d.customer and d.services with what is stored now. An index found before this call
  // must not be used after it.
  lyx::cli::SqlRow row;
  std::string error;
  if (!lyx::cli::FindCustomer(d.db, d.options.prefix, kCustomer, row, error)) {
    std::cerr << error << "\n";
    return false;
  }
  d.customer = lyx::cli::CustomerFromRow(row);
  if (d.component.LoadAllServices(d.services, d.customer)) return true;
  std::cerr << "LoadAllServices: " << d.component.Message() << "\n";
  return false;
}

bool Show(Demo& d) {
  std::string error;
  // Reloads after printing, so that the next step starts from the stored state and not from arrays
  // the last call may have altered.
  if (lyx::cli::PrintCustomer(std::cout, d.component, d.db, d.options.prefix, kCustomer, error))
    return Reload(d);
  std::cerr << error << "\n";
  return false;
}

// Prints what a call answered; false stops the demo.
bool Answer(Demo& d, const char* call, bool ok) {
  std::cout << call << ": " << (ok ? "True" : "False") << "\n";
  // The message is printed on success too, as a call may answer True and still have something to
  // say.
  if (!d.component.Message().empty()) std::cout << "  " << d.component.Message() << "\n";
  return ok;
}

// The 1-based index of the first service of the type in one of the
// statuses (0 when none).
long IndexOf(const ServiceArray& services, const std::string& type,
             const std::string& statuses) {
  // statuses is a set of one-letter codes: "OA" accepts O or A. An empty status needs its own
  // check because find reports an empty string at position 0 of any text.
  for (long i = 1; i <= services.UBound(); ++i)
    if (services(i).strServiceType == type &&
        statuses.find(services(i).strStatus) != std::string::npos && !services(i).strStatus.empty())
      return i;
  return 0;
}

bool OrderPackage(Demo& d) {
  Heading(d, "Order the business bundle with the offer code WELCOME (first month free)");
  Z1_SERVICE_TYPE package;
  package.strServiceType = "BIZPACK";
  // The type is set before the call and the other fields after it, so nothing NewService fills in
  // can replace them.
  if (!Answer(d, "NewService", d.component.NewService(package, d.customer))) return false;
  package.strStatus = "R";  // ordered: charged by the next posting
  package.strServicePeriod = "1M";
  package.strOfferCode = "WELCOME";
  package.strPromotionID = "FREEMONTH";
  package.strName = "Bayview bundle";
  // The services count from 1, so an array with lower bound 0 is exchanged for an empty one that
  // runs from 1 to 0. UpdateServices then gets the state before and after, and the appended
  // package is the only difference between them.
  ServiceArray before = d.services.LBound() == 0 ? ServiceArray(1, 0) : d.services;
  ServiceArray after = before;
  after.Append(package);
  if (!Answer(d, "UpdateServices", d.component.UpdateServices(before, after, d.customer)))
    return false;
  std::cout << "The save added the bundle's items as its children; the internet line\n"
               "became the trial type DSL-TRIAL because of the free month.\n";
  return Show(d);
}

// The customer's balance row as stored: charges, credits, open bills.
struct BalanceFigures {
  Currency charges, credits, open_bills;
};

bool ReadBalance(Demo& d, BalanceFigures& out) {
  std::vector<lyx::cli::SqlRow> rows;
  std::string error;
  // The table name carries the configured prefix and is joined into the text, while the key is
  // bound as a parameter. Exactly one row is accepted; a customer without a balance row fails like
  // a query that does.
  if (!d.db.Query("SELECT CurrentDebit, CurrentCredit, OpenBillAmount FROM " +
                      lyx::cli::TableName(d.options.prefix, "CustomerBalance") +
                      " WHERE CustomerKey = ?",
                  rows, error, {d.customer.CustomerKey.ToText().value_or("")}) ||
      rows.size() != 1) {
    std::cerr << "The balance of " << kCustomer << " cannot be read: " << error << "\n";
    return false;
  }
  out = {lyx::cli::CellCurrency(rows[0], "CurrentDebit"),
         lyx::cli::CellCurrency(rows[0], "CurrentCredit"),
         lyx::cli::CellCurrency(rows[0], "OpenBillAmount")};
  return true;
}

// What the posting did to the balance and the open bills, as the rows say.
void TellBalance(const BalanceFigures& before, const BalanceFigures& after) {
  using lyx::cli::AmountText;
  std::cout << "The balance took " << AmountText(after.charges - before.charges)
            << " of charges and " << AmountText(after.credits - before.credits)
            << " of credits.\n";
  // Open bills shrink when credits pay them: 120.00 before and 100.00 after means 20.00 paid. An
  // unchanged or higher amount is not a payment and leads to the other text.
  const Currency paid = before.open_bills - after.open_bills;
  if (paid > Currency()) {
    std::cout << "The records that credit more than they charge paid " << AmountText(paid)
              << " of the oldest open bills.\n";
    return;
  }
  std::cout << "No open bill was paid: the credits (the discount lines) sit inside records\n"
               "that charge more, and only a record that credits more than it charges pays\n"
               "open bills; "
            << AmountText(after.open_bills) << " stays open.\n";
}

bool PriceAndPost(Demo& d) {
  Heading(d, "Price the bundle, then post the first charges");
  // OrderPackage saved the bundle with status R, which is what is looked for here.
  const long index = IndexOf(d.services, "BIZPACK", "R");
  // Prices a copy, so whatever the call changes in the record does not reach the array that is
  // posted below.
  Z1_SERVICE_TYPE package = d.services(index);
  Currency charge;
  if (!Answer(d, "GetServiceCharge", d.component.GetServiceCharge(package, d.customer, charge)))
    return false;
  std::cout << "The bundle's first period costs " << lyx::cli::AmountText(charge)
            << " (after the customer's 5% loyalty discount, with the metro taxes).\n";
  BalanceFigures before, after;
  // Read directly before the posting and again directly after it, so that the differences told are
  // the posting's alone.
  if (!ReadBalance(d, before)) return false;
  if (!Answer(d, "PostNewServiceCharges",
              d.component.PostNewServiceCharges(d.services, d.customer)))
    return false;
  if (!ReadBalance(d, after)) return false;
  std::cout << "The journal now has a record per charged item, with discount and tax\n"
               "lines; work orders were raised.\n";
  TellBalance(before, after);
  return Show(d);
}

// One lifecycle operation on the first service of the type in one of the
// statuses, days from today.
bool Lifecycle(Demo& d, const char* title, const char* call, const std::string& type,
               const std::string& statuses, int days,
               bool (Main::*operation)(ServiceArray&, int32_t, Date, Z1_CUSTOMER_TYPE&)) {
  Heading(d, title);
  const long index = IndexOf(d.services, type, statuses);
  // Stops before the operation is called, since 0 is IndexOf's answer for no match and not a valid
  // position.
  if (index == 0) {
    std::cerr << "No service of type " << type << " in status " << statuses << "\n";
    return false;
  }
  // The days count from today and not from the previous step: suspending at 7 and unsuspending at
  // 14 leaves one week between them.
  const Date date = Date::Today().AddDays(days);
  // The member pointer lets one function serve suspending, unsuspending and closing, which share a
  // signature. The index refers to d.services as the previous step's Reload left it.
  if (!Answer(d, call,
              (d.component.*operation)(d.services, static_cast<int32_t>(index), date,
                                       d.customer)))
    return false;
  return Show(d);
}

bool Run(Demo& d) {
  Heading(d, "The customer before anything is ordered");
  // The first Show also fills d.customer and d.services, which ordering needs. Each step builds on
  // the one before, so the first failure ends the run.
  if (!Show(d) || !OrderPackage(d) || !PriceAndPost(d)) return false;
  // The statuses chain the steps: the suspension looks for the bundle as A, so the posting must
  // have moved it on from R, and the unsuspension looks for it as S. The closings accept O or A.
  // The dates rise from 7 to 60 days, so each operation falls after the last.
  return Lifecycle(d, "Suspend the bundle in a week", "SuspendService", "BIZPACK", "A", 7,
                   &Main::SuspendService) &&
         Lifecycle(d, "Unsuspend it a week later", "UnsuspendService", "BIZPACK", "S", 14,
                   &Main::UnsuspendService) &&
         Lifecycle(d, "Close one mailbox in forty days", "CloseService", "EMAIL", "OA", 40,
                   &Main::CloseService) &&
         Lifecycle(d, "Close the bundle in two months", "CloseService", "BIZPACK", "OA", 60,
                   &Main::CloseService);
}

// Services by status and the journal total of the customer.
void Summary(Demo& d) {
  std::map<std::string, int> by_status;
  // A status not met before starts at 0, and the map keeps the statuses sorted, so the list comes
  // out in the same order on every run.
  for (long i = 1; i <= d.services.UBound(); ++i) ++by_status[d.services(i).strStatus];
  std::cout << "\nSummary: " << d.services.UBound() << " service records of " << kCustomer
            << " (";
  // Empty before the first entry and a comma afterwards, which gives a list such as "2 A, 1 O".
  const char* separator = "";
  for (const auto& [status, count] : by_status) {
    std::cout << separator << count << " " << status;
    separator = ", ";
  }
  std::cout << ")";
  std::vector<lyx::cli::SqlRow> rows;
  std::string error;
  // The total is credit less debit over the customer's journal rows. When the query fails, this
  // part of the line is left out and the demo still counts as run.
  if (d.db.Query("SELECT COUNT(*) AS n, SUM(CreditAmount - DebitAmount) AS total FROM " +
                     lyx::cli::TableName(d.options.prefix, "Journal") +
                     " WHERE SourceCustomerKey = ?",
                 rows, error, {d.customer.CustomerKey.ToText().value_or("")}) &&
      !rows.empty())
    std::cout << "; " << lyx::cli::CellText(rows[0], "n") << " journal records, charges less "
              << "credits " << lyx::cli::AmountText(lyx::cli::CellCurrency(rows[0], "total"));
  std::cout << ".\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Made absolute so that the paths printed at the end work from any folder.
  const fs::path folder = fs::absolute(argc > 1 ? argv[1] : "demo");
  Demo d;
  d.options.db_file = (folder / "lyxservice.db").string();
  d.options.ini_file = (folder / "LyxService63S.ini").string();
  d.options.active_user = "demo";
  // With an error code these calls do not throw. A folder that already exists or a file that is
  // not there is the normal case and not a reason to stop.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  fs::remove(d.options.db_file, ignored);
  // SQLite keeps its write-ahead log and shared memory in these two files. They belong to the old
  // database and must not be left beside a new one of the same name.
  fs::remove(d.options.db_file + "-wal", ignored);
  fs::remove(d.options.db_file + "-shm", ignored);

  std::cout << "Creating " << d.options.db_file << " with the sample catalogue\n";
  std::string error;
  lyx::cli::InitOptions init;
  // Takes the options as they stand, so the paths and the user must be set above this line.
  init.connection = d.options;
  init.sample = true;
  init.force = true;
  // The order matters: the tables must exist before the connection and the component use them. The
  // first failure skips the rest, and error then holds its reason.
  if (lyx::cli::InitDatabase(init, std::cout, error) != 0 ||
      !d.db.Open(d.options, "", error) ||
      !lyx::cli::StartComponent(d.component, d.options, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  const bool ok = Run(d);
  if (ok) Summary(d);
  // Runs after a step that failed as well as after a full run; only a failed setup returns
  // earlier, without it.
  d.component.Terminate();
  std::cout << "\n" << (ok ? "The demo ran to its end." : "The demo stopped early.") << "\n"
            << "Database: " << d.options.db_file << "\n"
            << "Settings: " << d.options.ini_file << "\n"
            << "Look again with: lyxsvc show " << kCustomer << " --db " << d.options.db_file
            << " --ini " << d.options.ini_file << "\n";
  return ok ? 0 : 1;
}
