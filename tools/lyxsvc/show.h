// The customer as people read it: the services as a tree (package parents
// with their children indented, in the order LoadAllServices hands them
// back) with status, dates and the charges of ordered services, the open
// work orders, the journal with its item lines and the balance of the
// billing customer, each as an aligned table (widths count UTF-8
// characters as a terminal shows them). Passwords and work order texts
// (which carry the account data) are never printed.
//
// The reading uses a component started on the calling thread (for the
// services) and a reader of the calling thread (db_reader.h, for the rest).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "interface/main.h"
#include "tools/lyxsvc/db_reader.h"
#include "tools/lyxsvc/json_records.h"

namespace lyx::cli {

// Columns a terminal uses for UTF-8 text: combining marks and zero-width
// characters take none, East Asian wide characters and emoji two, a byte
// that is not UTF-8 one.
size_t DisplayWidth(std::string_view text);

struct Table {
  std::vector<std::string> headers;
  std::vector<bool> right_aligned;  // by column; missing entries are left-aligned
  std::vector<std::vector<std::string>> rows;
};

// Header, a rule and the rows, columns padded to their widest cell and
// separated by two blanks; control characters in cells print as blanks.
void PrintTable(std::ostream& out, const Table& table, const std::string& indent = "  ");

// Amount with at least two decimals ("5.27", "10.00", "0.2574").
std::string AmountText(Currency amount);

// The services as a tree; "(no services)" when the array holds none.
void PrintServices(std::ostream& out, const ServiceArray& services);

// What show prints of a customer: its row and record, its services as
// LoadAllServices hands them back, the open work orders (Status "T"), its
// journal rows with their items, and the balance row of the billing
// customer (none when it has no row).
struct ShownCustomer {
  SqlRow row;
  Z1_CUSTOMER_TYPE customer;
  int32_t key = 0;
  int32_t billing_key = 0;
  ServiceArray services;
  std::vector<SqlRow> work_orders, journal, items;
  std::optional<SqlRow> balance;
};

// Reads everything above for the customer of a row FindCustomer found.
// False with a one-line reason (the component's message, a query).
bool LoadShownCustomer(Main& component, SqlConnection& db, const std::string& prefix,
                       const SqlRow& row, ShownCustomer& c, std::string& error);

// The same for the customer given by key or CustomerID; unknown is a reason too.
bool LoadShownCustomer(Main& component, SqlConnection& db, const std::string& prefix,
                       const std::string& key_or_id, ShownCustomer& shown, std::string& error);

// The parts as aligned tables, and all of them.
void PrintWorkOrders(std::ostream& out, const ShownCustomer& shown);
void PrintJournal(std::ostream& out, const ShownCustomer& shown);
void PrintBalance(std::ostream& out, const ShownCustomer& shown);
void PrintShownCustomer(std::ostream& out, const ShownCustomer& shown);

// Load and print in one.
bool PrintCustomer(std::ostream& out, Main& component, SqlConnection& db,
                   const std::string& prefix, const std::string& key_or_id, std::string& error);

// Everything as one JSON object: "Customer" (the udtCustomer form of call),
// "Name", "Services" (passwords hidden as call hides them), "WorkOrders",
// "Journal" (each record with its "Items") and "Balance" (null without a
// row). Members are the columns' names; keys are numbers, dates text,
// amounts four-decimal text. No work order text and no password.
Json ShownCustomerToJson(const ShownCustomer& shown);

}  // namespace lyx::cli
