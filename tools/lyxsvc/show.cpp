/*
 * Gathers what is known of one customer and renders it as text tables or as JSON.
 * LoadShownCustomer fills a ShownCustomer from the component (the services) and from direct
 * queries (work orders, journal, balance); the Print functions and ShownCustomerToJson then only
 * read that struct and need no database. The text side builds Table values and leaves their layout
 * to PrintTable, which measures cells in terminal columns and not in bytes. Keys are compared by
 * their text form throughout, so that a key from the component matches the same key from a query.
 */
#include "tools/lyxsvc/show.h"

#include <algorithm>
#include <map>

namespace lyx::cli {
namespace {

// Decodes one UTF-8 character at text[i]; answers its length in bytes (1
// for a byte that starts no valid sequence, with code point -1).
size_t Decode(std::string_view text, size_t i, int32_t& code) {
  const auto b = static_cast<unsigned char>(text[i]);
  // The high bits of the lead byte give the length: 0x41 gives 1, 0xC3 gives 2, 0xE4 gives 3 and
  // 0xF0 gives 4. A continuation byte such as 0xA9 cannot lead and gives 0.
  size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) {
    code = -1;
    return 1;
  }
  // Drops the length bits of the lead byte. For the two bytes 0xC3 0xA9 the mask is 0x1F, which
  // leaves 0x03; the loop then shifts in the low six bits of 0xA9 and gets 0xE9.
  code = length == 1 ? b : b & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    // A broken sequence gives up its lead byte alone, so decoding resumes at the very next byte
    // and a good character after the break is not swallowed.
    if ((c & 0xC0) != 0x80) {
      code = -1;
      return 1;
    }
    code = (code << 6) | (c & 0x3F);
  }
  return length;
}

// Code points that take no column of their own: combining marks, zero-width spaces and direction
// marks, variation selectors and the byte order mark. Both ends of each range are included.
bool ZeroWidth(int32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
         (c >= 0x0591 && c <= 0x05BD) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == 0x2060 || c == 0xFEFF;
}

// Code points that fill two terminal columns, mainly East Asian scripts, full-width forms and
// emoji. Whatever is in neither this list nor ZeroWidth counts as one column.
bool Wide(int32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The cell as printed: control characters become blanks.
std::string Printable(const std::string& text) {
  // Works byte by byte, which is sound for UTF-8 because each byte of a multi-byte character is
  // 0x80 or above. The cast keeps it so where char is signed: such a byte would otherwise be
  // negative and turn into a blank. A line break inside a cell would split its table row.
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// Empty and Null both become "", so an unset value prints as a blank cell. The result also serves
// as the map key wherever services are looked up by their key.
std::string Text(const Variant& v) {
  if (v.IsEmpty() || v.IsNull()) return "";
  if (v.IsDate()) return v.AsDate().ToText();
  return v.ToText().value_or("");
}

std::string DateCell(const SqlRow& row, const std::string& column) {
  return Text(CellDate(row, column));
}

// An open end stays visible: a start without an end gives "start..", an end without a start gives
// "..end", and only when both are missing is the cell blank.
std::string Span(const std::string& from, const std::string& to) {
  if (from.empty() && to.empty()) return "";
  return from + ".." + to;
}

// The depth of each service in the tree: from strPackageLevel ("2" is a
// child of a top-level service), else by following the parent keys.
std::vector<int> Depths(const ServiceArray& services) {
  // Filled for the whole array before any depth is worked out, because a parent may stand after
  // its child.
  std::map<std::string, long> by_key;
  for (long i = services.LBound(); i <= services.UBound(); ++i)
    if (!services(i).vntServiceKey.IsEmpty() && !services(i).vntServiceKey.IsNull())
      by_key[Text(services(i).vntServiceKey)] = i;
  std::vector<int> depths;
  for (long i = services.LBound(); i <= services.UBound(); ++i) {
    const Z1_SERVICE_TYPE& s = services(i);
    int depth = 0;
    const auto level = Variant(s.strPackageLevel).ToInteger();
    if (!s.strPackageLevel.empty() && s.strPackageLevel != "X" && level) {
      // The level counts from 1 and the depth from 0: "1" gives 0 and "3" gives 2. The max keeps a
      // level of "0" from giving a negative depth, which would break the indentation in
      // PrintServices.
      depth = std::max(0, *level - 1);
    } else {
      // Follow the parents (at most the array's size, in case of a loop).
      Variant parent = s.vntParentServiceKey;
      for (long guard = 0; !parent.IsNull() && !parent.IsEmpty() && guard <= services.Count();
           ++guard) {
        auto it = by_key.find(Text(parent));
        // A parent outside the array ends the walk and adds no level, so its child is shown at the
        // depth reached so far.
        if (it == by_key.end()) break;
        ++depth;
        parent = services(it->second).vntParentServiceKey;
      }
    }
    depths.push_back(depth);
  }
  return depths;
}

}  // namespace

// Columns the text takes on a terminal: "e" followed by the combining U+0301 gives 1, two Chinese
// characters give 4. A byte that cannot be decoded counts as 1. Decode moves on by at least one
// byte each time, so the loop ends on malformed text too.
size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    int32_t code = 0;
    i += Decode(text, i, code);
    if (code < 0) width += 1;
    else if (ZeroWidth(code)) continue;
    else width += Wide(code) ? 2 : 1;
  }
  return width;
}

// Goes over the table twice, first to find the width of each column and then to print. The headers
// fix the number of columns: further cells of a row are ignored, and missing ones print as blanks.
void PrintTable(std::ostream& out, const Table& table, const std::string& indent) {
  const size_t columns = table.headers.size();
  std::vector<size_t> widths(columns, 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (size_t c = 0; c < columns && c < row.size(); ++c)
      widths[c] = std::max(widths[c], DisplayWidth(Printable(row[c])));
  };
  measure(table.headers);
  for (const auto& row : table.rows) measure(row);
  auto line = [&](const std::vector<std::string>& row) {
    std::string text = indent;
    for (size_t c = 0; c < columns; ++c) {
      const std::string cell = c < row.size() ? Printable(row[c]) : std::string();
      // The subtraction is unsigned and must not go below zero. It cannot, because measure has
      // seen the same cell through the same Printable: a column 8 wide and a cell of 5 leave 3
      // blanks.
      const std::string pad(widths[c] - DisplayWidth(cell), ' ');
      // The list of alignments may be shorter than the headers; columns past its end are
      // left-aligned.
      const bool right = c < table.right_aligned.size() && table.right_aligned[c];
      if (c > 0) text += "  ";
      text += right ? pad + cell : cell + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\n";
  };
  line(table.headers);
  std::vector<std::string> rule;
  // Made from the final widths, so the dashes are exactly as wide as the widest cell or header of
  // their column.
  for (size_t w : widths) rule.push_back(std::string(w, '-'));
  line(rule);
  for (const auto& row : table.rows) line(row);
}

// Shows at least two decimals and cuts none: "12" becomes "12.00", "12.5" becomes "12.50", and
// "12.3456" stays as it is. In "12.5" the point is at 2 and the size is 4, and that difference of
// 2 means a single decimal.
std::string AmountText(Currency amount) {
  std::string text = amount.ToText();
  const size_t point = text.find('.');
  if (point == std::string::npos) return text + ".00";
  if (text.size() - point == 2) text += "0";
  return text;
}

// Prints the services in the order of the array, each indented by two blanks per level of depth.
// An amount is shown only for status "R"; the cell is blank for the others.
void PrintServices(std::ostream& out, const ServiceArray& services) {
  out << "Services\n";
  Table t{{"Service", "Type", "Period", "Status", "Start", "End", "Charged through",
           "Next charge", "Charges", "Name"},
          {false, false, false, false, false, false, false, false, true, false},
          {}};
  const std::vector<int> depths = Depths(services);
  for (long i = services.LBound(); i <= services.UBound(); ++i) {
    const Z1_SERVICE_TYPE& s = services(i);
    if (s.strServiceID.empty() && (s.vntServiceKey.IsEmpty() || s.vntServiceKey.IsNull()))
      continue;  // the blank element of an empty array
    // Depths has one entry per array element, skipped ones included, and counts from 0 whatever
    // the lower bound is: with a lower bound of 1, element 1 reads depths[0].
    const int depth = depths[static_cast<size_t>(i - services.LBound())];
    t.rows.push_back({std::string(2 * depth, ' ') + s.strServiceID, s.strServiceType,
                      s.strServicePeriod, s.strStatus, Text(s.vntStartDate), Text(s.vntEndDate),
                      Text(s.vntPrepaidChargedThroughDate), Text(s.vntNextChargeDate),
                      s.strStatus == "R" ? AmountText(s.curTotalCharges) : "", s.strName});
  }
  if (t.rows.empty()) out << "  (no services)\n";
  else PrintTable(out, t);
}

// ---- Reading ----

namespace {

bool ReadWorkOrders(SqlConnection& db, const std::string& prefix, int32_t key,
                    std::vector<SqlRow>& rows, std::string& error) {
  // The table name cannot be a query parameter and is joined into the text by TableName; the
  // customer key is bound to the question mark. The order by key also fixes the order of the
  // printed and JSON lists.
  return db.QueryWith("SELECT EventKey, ServiceKey, EventClass, Type, SubType, AssignmentType, "
                      "Assignee, Priority, EntryDate, EventDate, DueDate, EntryUserID FROM " +
                          TableName(prefix, "Event") +
                          " WHERE CustomerKey = ? AND Status = 'T' ORDER BY EventKey",
                      rows, error, {NumberParam(key)});
}

bool ReadJournal(SqlConnection& db, const std::string& prefix, int32_t key,
                 std::vector<SqlRow>& records, std::vector<SqlRow>& items, std::string& error) {
  const std::string journal = TableName(prefix, "Journal");
  // The left join keeps records whose service is missing; their ServiceID is then null. The items
  // are chosen through the same journal condition as the records, and their order by Sequence is
  // relied on by PrintJournal and JournalJson, which do not sort.
  return db.QueryWith("SELECT j.JournalKey, j.PostDate, j.StartDate, j.EndDate, j.ServiceKey, "
                      "j.SubType, j.Description, j.DebitAmount, j.CreditAmount, s.ServiceID "
                      "FROM " + journal + " j LEFT JOIN " + TableName(prefix, "Service") +
                          " s ON s.ServiceKey = j.ServiceKey WHERE j.SourceCustomerKey = ? "
                          "ORDER BY j.JournalKey",
                      records, error, {NumberParam(key)}) &&
         db.QueryWith("SELECT i.JournalKey, i.Sequence, i.AccountCode, i.Description, "
                      "i.DebitAmount, i.CreditAmount FROM " + TableName(prefix, "JournalItem") +
                          " i JOIN " + journal + " j ON j.JournalKey = i.JournalKey WHERE "
                          "j.SourceCustomerKey = ? ORDER BY i.JournalKey, i.Sequence",
                      items, error, {NumberParam(key)});
}

bool ReadBalance(SqlConnection& db, const std::string& prefix, int32_t key,
                 std::vector<SqlRow>& rows, std::string& error) {
  // The left join gives the balance row even when its customer row is missing. The key passed in
  // is the billing key, which can be that of a parent customer.
  return db.QueryWith("SELECT b.*, c.CustomerID FROM " + TableName(prefix, "CustomerBalance") +
                          " b LEFT JOIN " + TableName(prefix, "Customer") +
                          " c ON c.CustomerKey = b.CustomerKey WHERE b.CustomerKey = ?",
                      rows, error, {NumberParam(key)});
}

// LoadAllServices reads the charged-through date only of the services it
// reads in full (the ordered ones): the others take theirs from the table.
bool FillChargedThrough(SqlConnection& db, const std::string& prefix, int32_t customer_key,
                        ServiceArray& services, std::string& error) {
  // One query fetches the dates of all the customer's services, and the array is then filled from
  // the map. Only a date that is still Empty is replaced, so what the component has read takes
  // precedence.
  std::vector<SqlRow> rows;
  if (!db.QueryWith("SELECT ServiceKey, PrepaidChargedThroughDate FROM " +
                        TableName(prefix, "Service") + " WHERE CustomerKey = ?",
                    rows, error, {NumberParam(customer_key)}))
    return false;
  std::map<std::string, Variant> through;
  for (const SqlRow& r : rows)
    through[Text(CellLong(r, "ServiceKey"))] = CellDate(r, "PrepaidChargedThroughDate");
  for (long i = services.LBound(); i <= services.UBound(); ++i) {
    Z1_SERVICE_TYPE& s = services(i);
    auto it = through.find(Text(s.vntServiceKey));
    if (s.vntPrepaidChargedThroughDate.IsEmpty() && it != through.end())
      s.vntPrepaidChargedThroughDate = it->second;
  }
  return true;
}

// The ServiceID of each service key of the array.
std::map<std::string, std::string> ServiceIds(const ServiceArray& services) {
  // Elements without a key share the entry "", where the last one wins.
  std::map<std::string, std::string> ids;
  for (long i = services.LBound(); i <= services.UBound(); ++i)
    ids[Text(services(i).vntServiceKey)] = services(i).strServiceID;
  return ids;
}

// Falls back to the service key when the service is not in the array or has no ID, so that the
// order can still be traced to its service.
std::string OrderServiceId(const SqlRow& r, const std::map<std::string, std::string>& ids) {
  const auto id = ids.find(Text(CellLong(r, "ServiceKey")));
  return id != ids.end() && !id->second.empty() ? id->second : CellText(r, "ServiceKey");
}

}  // namespace

bool LoadShownCustomer(Main& component, SqlConnection& db, const std::string& prefix,
                       const std::string& key_or_id, ShownCustomer& c, std::string& error) {
  // When the customer is not found, the second overload is not reached and c keeps its earlier
  // content.
  SqlRow row;
  return FindCustomer(db, prefix, key_or_id, row, error) &&
         LoadShownCustomer(component, db, prefix, row, c, error);
}

bool LoadShownCustomer(Main& component, SqlConnection& db, const std::string& prefix,
                       const SqlRow& row, ShownCustomer& c, std::string& error) {
  // Starts from a blank struct, so nothing of a customer loaded earlier remains, above all no old
  // balance. After a failure c may be partly filled and should not be shown.
  c = ShownCustomer();
  c.row = row;
  c.customer = CustomerFromRow(c.row);
  c.key = c.customer.CustomerKey.ToLong().value_or(0);
  // A customer with a parent is billed there: key 7 with parent 3 reads the balance of 3, and
  // without a parent that of 7.
  c.billing_key = c.customer.ParentCustomerKey.ToLong().value_or(c.key);
  if (!component.LoadAllServices(c.services, c.customer)) {
    error = "The services could not be loaded: " + component.Message();
    // The component's message can span several lines; blanks keep the error on one.
    std::replace(error.begin(), error.end(), '\n', ' ');
    return false;
  }
  std::vector<SqlRow> balance;
  // The services must be loaded by now, since FillChargedThrough completes that array. The first
  // read that fails stops the chain and leaves its own error.
  if (!FillChargedThrough(db, prefix, c.key, c.services, error) ||
      !ReadWorkOrders(db, prefix, c.key, c.work_orders, error) ||
      !ReadJournal(db, prefix, c.key, c.journal, c.items, error) ||
      !ReadBalance(db, prefix, c.billing_key, balance, error))
    return false;
  // Without a row the balance stays unset, which is not a failure: PrintBalance says so and the
  // JSON has null.
  if (!balance.empty()) c.balance = balance.front();
  return true;
}

// ---- Printing ----

void PrintWorkOrders(std::ostream& out, const ShownCustomer& c) {
  const std::map<std::string, std::string> service_ids = ServiceIds(c.services);
  out << "Open work orders\n";
  if (c.work_orders.empty()) {
    out << "  (none)\n";
    return;
  }
  // The one alignment given is for the order number; the other columns are left-aligned.
  Table t{{"Order", "Service", "Class", "Type", "Assigned to", "Priority", "Entered", "By",
           "Event date", "Due"},
          {true},
          {}};
  for (const SqlRow& r : c.work_orders) {
    std::string assigned = CellText(r, "AssignmentType");
    if (!CellText(r, "Assignee").empty()) assigned += " " + CellText(r, "Assignee");
    t.rows.push_back({CellText(r, "EventKey"), OrderServiceId(r, service_ids),
                      CellText(r, "EventClass"),
                      CellText(r, "Type") + "/" + CellText(r, "SubType"), assigned,
                      CellText(r, "Priority"), DateCell(r, "EntryDate"),
                      CellText(r, "EntryUserID"), DateCell(r, "EventDate"),
                      DateCell(r, "DueDate")});
  }
  PrintTable(out, t);
}

// Each record is followed by its item lines, which leave the journal number blank and indent the
// description, and a total row closes the table.
void PrintJournal(std::ostream& out, const ShownCustomer& c) {
  out << "Journal\n";
  if (c.journal.empty()) {
    out << "  (none)\n";
    return;
  }
  std::multimap<std::string, const SqlRow*> items_of;
  // The map holds pointers into c.items, so the loop variable must be a reference: the address of
  // a copy would dangle. Entries with equal keys keep the order of insertion, and so the order by
  // Sequence.
  for (const SqlRow& i : c.items) items_of.emplace(CellText(i, "JournalKey"), &i);
  Table t{{"Journal", "Line", "Posted", "Span", "Service", "Account", "Description", "Debit",
           "Credit"},
          {true, true, false, false, false, false, false, true, true},
          {}};
  Currency debit, credit;
  for (const SqlRow& r : c.journal) {
    const Currency d = CellCurrency(r, "DebitAmount"), cr = CellCurrency(r, "CreditAmount");
    // Totals are taken from the records alone; adding the item lines as well would count amounts
    // twice.
    debit += d;
    credit += cr;
    std::string service = CellText(r, "ServiceID");
    if (service.empty()) service = CellText(r, "ServiceKey");
    t.rows.push_back({CellText(r, "JournalKey"), "", DateCell(r, "PostDate"),
                      Span(DateCell(r, "StartDate"), DateCell(r, "EndDate")), service, "",
                      CellText(r, "Description"), AmountText(d), AmountText(cr)});
    auto [from, to] = items_of.equal_range(CellText(r, "JournalKey"));
    for (auto it = from; it != to; ++it) {
      const SqlRow& i = *it->second;
      t.rows.push_back({"", CellText(i, "Sequence"), "", "", "", CellText(i, "AccountCode"),
                        "  " + CellText(i, "Description"),
                        AmountText(CellCurrency(i, "DebitAmount")),
                        AmountText(CellCurrency(i, "CreditAmount"))});
    }
  }
  // The difference is credit less debit: 100.00 in credits and 30.00 in debits print 70.00.
  t.rows.push_back({"Total", "", "", "", "", "", "charges less credits " +
                    AmountText(credit - debit), AmountText(debit), AmountText(credit)});
  PrintTable(out, t);
}

namespace {

// The balance amounts: label for people, column (and JSON member) name.
const std::vector<std::pair<std::string, std::string>>& BalanceAmounts() {
  // Built once, on first use, and shared by PrintBalance and the JSON. The second name is both the
  // column read and the JSON member written, so changing it changes the output for programs too.
  static const std::vector<std::pair<std::string, std::string>> amounts = {
      {"Previous balance", "PreviousBalance"},
      {"Current debit", "CurrentDebit"},
      {"Current credit", "CurrentCredit"},
      {"Collection debit", "CollectionDebit"},
      {"Collection credit", "CollectionCredit"},
      {"Open bill amount", "OpenBillAmount"},
      {"Open payment amount", "OpenPaymentAmount"}};
  return amounts;
}

}  // namespace

// The heading names the customer who is billed, which for a customer with a parent is not the one
// shown above it.
void PrintBalance(std::ostream& out, const ShownCustomer& c) {
  if (!c.balance) {
    out << "Balance\n  (no balance row for customer key " << c.billing_key << ")\n";
    return;
  }
  const SqlRow& r = *c.balance;
  out << "Balance of " << CellText(r, "CustomerID") << " (key " << c.billing_key << ")\n";
  Table t{{"Amount", "Value"}, {false, true}, {}};
  for (const auto& [label, column] : BalanceAmounts())
    t.rows.push_back({label, AmountText(CellCurrency(r, column))});
  PrintTable(out, t);
}

void PrintShownCustomer(std::ostream& out, const ShownCustomer& c) {
  const Z1_CUSTOMER_TYPE& customer = c.customer;
  out << "Customer " << customer.CustomerID << " (key " << c.key << ")";
  // The name goes straight to the stream and not through PrintTable, so it needs its own
  // Printable.
  if (!CellText(c.row, "Name").empty()) out << ": " << Printable(CellText(c.row, "Name"));
  out << "\n";
  out << "  type " << customer.CustomerType << ", status " << customer.Status << ", currency "
      << customer.CurrencyCode << ", schedule " << customer.ProcessingScheduleID << ", tax "
      << (customer.TaxCode.empty() ? "none" : customer.TaxCode);
  if (!customer.ParentCustomerKey.IsNull())
    out << ", billed to key " << Text(customer.ParentCustomerKey);
  if (!customer.LockUserID.empty()) out << ", locked by " << customer.LockUserID;
  out << "\n\n";
  PrintServices(out, c.services);
  out << "\n";
  PrintWorkOrders(out, c);
  out << "\n";
  PrintJournal(out, c);
  out << "\n";
  PrintBalance(out, c);
}

bool PrintCustomer(std::ostream& out, Main& component, SqlConnection& db,
                   const std::string& prefix, const std::string& key_or_id, std::string& error) {
  ShownCustomer c;
  // Everything is loaded before the first line is written, so a failed load prints nothing and
  // leaves only the error.
  if (!LoadShownCustomer(component, db, prefix, key_or_id, c, error)) return false;
  PrintShownCustomer(out, c);
  return true;
}

// ---- JSON ----

namespace {

// A missing column and a null cell both give null, while empty text stays "". The row is searched
// directly, so the column must be spelled as the row has it.
Json TextOrNull(const SqlRow& r, const std::string& column) {
  const auto it = r.find(column);
  return it == r.end() || !it->second ? Json(nullptr) : Json(*it->second);
}

// Null where the cell holds no whole number, so that a missing key is not mistaken for 0.
// JournalJson uses it for Sequence as well.
Json KeyOrNull(const SqlRow& r, const std::string& column) {
  const auto n = CellLong(r, column).ToLong();
  return n ? Json(*n) : Json(nullptr);
}

Json DateOrNull(const SqlRow& r, const std::string& column) {
  const Variant d = CellDate(r, column);
  return d.IsDate() ? Json(d.AsDate().ToText()) : Json(nullptr);
}

Json Amount(const SqlRow& r, const std::string& column) {
  return CurrencyToJson(CellCurrency(r, column));
}

Json WorkOrderJson(const SqlRow& r, const std::map<std::string, std::string>& ids) {
  Json j = Json::object();
  j["EventKey"] = KeyOrNull(r, "eventkey");
  j["ServiceKey"] = KeyOrNull(r, "servicekey");
  // Like the printed table, this carries the service key as text when no ID is known, while
  // ServiceKey above has the key itself.
  j["ServiceID"] = OrderServiceId(r, ids);
  for (const char* column : {"EventClass", "Type", "SubType", "AssignmentType", "Assignee",
                             "Priority"})
    j[column] = CellText(r, column);
  for (const char* column : {"EntryDate", "EventDate", "DueDate"})
    j[column] = DateOrNull(r, column);
  j["EntryUserID"] = CellText(r, "EntryUserID");
  return j;
}

Json JournalJson(const SqlRow& r, const std::vector<SqlRow>& items) {
  Json j = Json::object();
  j["JournalKey"] = KeyOrNull(r, "journalkey");
  for (const char* column : {"PostDate", "StartDate", "EndDate"}) j[column] = DateOrNull(r, column);
  j["ServiceKey"] = KeyOrNull(r, "servicekey");
  // Comes from the join and stays without the fallback to the key that PrintJournal has; programs
  // find the key in ServiceKey.
  j["ServiceID"] = CellText(r, "ServiceID");
  j["SubType"] = CellText(r, "SubType");
  j["Description"] = CellText(r, "Description");
  j["DebitAmount"] = Amount(r, "DebitAmount");
  j["CreditAmount"] = Amount(r, "CreditAmount");
  Json lines = Json::array();
  for (const SqlRow& i : items) {
    // Goes through the items of all records and keeps those of this one, in the order they were
    // read. A record without items gets an empty array, not null.
    if (CellText(i, "JournalKey") != CellText(r, "JournalKey")) continue;
    Json line = Json::object();
    line["Sequence"] = KeyOrNull(i, "sequence");
    line["AccountCode"] = CellText(i, "AccountCode");
    line["Description"] = CellText(i, "Description");
    line["DebitAmount"] = Amount(i, "DebitAmount");
    line["CreditAmount"] = Amount(i, "CreditAmount");
    lines.push_back(std::move(line));
  }
  j["Items"] = std::move(lines);
  return j;
}

}  // namespace

// WorkOrders, Journal and Balance are present for every customer, as empty arrays or null when
// there is nothing, so a reader need not test for the members.
Json ShownCustomerToJson(const ShownCustomer& c) {
  Json j = Json::object();
  j["Customer"] = CustomerToJson(c.customer);
  j["Name"] = CellText(c.row, "Name");
  j["Services"] = ServicesToJson(c.services);
  const std::map<std::string, std::string> ids = ServiceIds(c.services);
  j["WorkOrders"] = Json::array();
  for (const SqlRow& r : c.work_orders) j["WorkOrders"].push_back(WorkOrderJson(r, ids));
  j["Journal"] = Json::array();
  for (const SqlRow& r : c.journal) j["Journal"].push_back(JournalJson(r, c.items));
  if (c.balance) {
    Json b = Json::object();
    // The key whose balance was read, which differs from the customer's own when a parent is
    // billed.
    b["CustomerKey"] = c.billing_key;
    b["CustomerID"] = TextOrNull(*c.balance, "customerid");
    for (const auto& [label, column] : BalanceAmounts()) b[column] = Amount(*c.balance, column);
    j["Balance"] = std::move(b);
  } else {
    j["Balance"] = nullptr;
  }
  return j;
}

}  // namespace lyx::cli
