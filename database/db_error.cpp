/*
 * Turns failures into one form, a ClientError, and records it as the last error. A failed client
 * call enters through FromClient, which lets the dialect choose the layer code; a condition of the
 * layer's own cursor enters through CursorError, which looks its number up in a table; PlainError
 * carries text alone. Trap then takes any of them, stores number and text, and answers the layer
 * code. Code 0 in a ClientError means that nothing more exact is known, so the caller's default is
 * answered. The secrets to remove come from the shared state behind Db(), read afresh for each
 * trapped error.
 */
#include "database/db_error.h"

#include <unordered_map>

#include "database/db_state.h"
#include "database/dialect.h"
#include "interface/messages.h"

namespace lyx::db {
namespace {

const std::unordered_map<int, const char*>& Texts() {
  // Built once, on the first call, and never changed afterwards, so the reference handed out stays
  // valid.
  static const std::unordered_map<int, const char*> texts = {
      {-100, "Environment list full"},
      {-101, "Error creating environment"},
      {-102, "Error closing environment"},
      {-103, "Environment not open"},
      {-110, "Error beginning transaction"},
      {-111, "Error committing transaction"},
      {-112, "Error rolling back transaction"},
      {-120, "Connection list full"},
      {-121, "Error opening connection"},
      {-122, "Error closing connection"},
      {-123, "Connection not open"},
      {-130, "Error storing query"},
      {-131, "Error finding query"},
      {-132, "Error running query"},
      {-133, "Error executing query"},
      {-134, "Error setting query parameter"},
      {-135, "Error closing query"},
      {-136, "Invalid query type"},
      {-137, "Shared locking not available"},
      {-138, "Exclusive locking not available"},
      {-140, "Resultset list full"},
      {-141, "Error opening resultset"},
      {-142, "Error closing resultset"},
      {-143, "Resultset not open"},
      {-144, "Error adding new database row"},
      {-145, "Error editing database row"},
      {-146, "Error updating database row"},
      {-147, "Error cancelling database update"},
      {-148, "Error deleting database row"},
      {-149, "Error getting database rows"},
      {-150, "Error getting database field index"},
      {-151, "Error moving current database row"},
      {-152, "Error moving to first database row"},
      {-153, "Error moving to last database row"},
      {-154, "Error moving to next database row"},
      {-155, "Error moving to previous database row"},
      {-158, "Error checking database bookmarkable status"},
      {-159, "Error getting database bookmark"},
      {-160, "Error setting database bookmark"},
      {-161, "Error getting current database position"},
      {-162, "Error setting current database position"},
      {-163, "Error getting database row count"},
      {-164, "Error checking database BOF status"},
      {-165, "Error checking database EOF status"},
      {-166, "Error getting database field"},
      {-167, "Error setting database field"},
      {-168, "Error requerying resultset"},
      {-169, "Error getting edit mode"},
      {-200, "Invalid parameter list"},
      {-201, "Parameter not found"},
      {-202, "Invalid query definition"},
      {-203, "Invalid data value"},
      {-230, "Out of memory"},
      {-231, "Error resizing array"},
      {-232, "Object not found"},
      {-233, "Object already exists"},
      {-234, "Item not found"},
      {-235, "Invalid database login"},
      {-236, "Invalid database path"},
      {-237, "Database not found"},
      {-238, "Error opening system database"},
      {-239, "Database locked"},
      {-240, "Table locked"},
      {-241, "Record locked"},
      {-242, "Table in use"},
      {-243, "No data found"},
      {-244, "No current record"},
      {-245, "Column not updatable"},
      {-246, "Data too long for field"},
      {-247, "Invalid database specification"},
      {-248, "Empty resultset"},
      {-249, "Update or CancelUpdate without AddNew or Edit"},
      {-250, "Duplicate key"},
      {-251, "Record is deleted"},
      {-252, "Operation stopped since data has changed"},
      {-253, "Error getting next counter value"},
      {-254, "Missing or invalid parameter"},
      {-255, "Subscript out of range"},
      {-256, "Operation cancelled"},
      {-257, "Error registering async connection"},
      {-258, "Error waiting for query to complete"},
  };
  return texts;
}

}  // namespace

// A code without an entry still gives a usable text: 0, for example, becomes "Database: Unknown
// error 0".
std::string ErrorText(int code) {
  const auto& texts = Texts();
  const auto it = texts.find(code);
  if (it != texts.end()) return it->second;
  return "Database: Unknown error " + std::to_string(code);
}

// Several numbers may share one code: 3008, 3189 and 3261 all give -240. The caller picks a
// default it can tell from a real code, as CursorError does with 0.
int16_t MapClientNumber(int32_t number, int16_t default_code) {
  static const std::unordered_map<int32_t, int16_t> table = {
      {2004, -230},  {3005, -236},  {3006, -239},  {3008, -240},  {3011, -232},
      {3012, -233},  {3020, -249},  {3021, -244},  {3022, -250},  {3024, -237},
      {3028, -238},  {3029, -235},  {3044, -236},  {3163, -246},  {3164, -245},
      {3167, -251},  {3189, -240},  {3197, -252},  {3211, -242},  {3260, -241},
      {3261, -240},  {3265, -234},  {40001, -243}, {40005, -247}, {40009, -244},
      {40022, -248}, {40038, -245}, {40041, -234},
  };
  const auto it = table.find(number);
  return it == table.end() ? default_code : it->second;
}

// Does not look at whether the status failed, so it is meant for failed ones only. The dialect may
// be null; the code then depends on the state checks at the end alone.
ClientError FromClient(const client::Status& status, const Dialect* dialect) {
  ClientError e;
  e.number = status.Native();
  // One line, so that it fits the bracket line of a message entry. A line
  // that repeats a refused row (its values may hold passwords) is left out.
  const std::string message = status.Message();
  // Joins the lines with single spaces: "first\r\nsecond" becomes "first second". When no line
  // feed is left, end is the message size and begin moves past it, which ends the loop.
  for (size_t begin = 0; begin < message.size();) {
    size_t end = message.find('\n', begin);
    if (end == std::string::npos) end = message.size();
    std::string line = message.substr(begin, end - begin);
    begin = end + 1;
    // Text with CRLF line ends would otherwise keep a carriage return inside the joined line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("Failing row contains") != std::string::npos) continue;
    e.text += (e.text.empty() ? "" : " ") + line;
  }
  // The dialect's answer comes first; the time limit states below are tried only when it gives 0.
  e.code = dialect ? dialect->Classify(status) : 0;
  // A time limit kept by the layer's watchdog, or a driver's own.
  if (e.code == 0 && (status.HasState("HYT00") || status.HasState("HY008")))
    e.code = code::kOperationCancelled;
  return e;
}

// Number 3021 gives code -244, for example. A number missing from the table gives 0, which leaves
// the choice to the default passed to Trap.
ClientError CursorError(int32_t number, std::string text) {
  ClientError e;
  e.number = number;
  e.text = std::move(text);
  e.code = MapClientNumber(number, 0);
  return e;
}

// Number and code both stay 0, so Trap answers the caller's default for it.
ClientError PlainError(std::string text) {
  ClientError e;
  e.text = std::move(text);
  return e;
}

std::string WithoutSecrets(std::string text) {
  for (const std::string& secret : Db().secrets) {
    // Very short secrets would blank out ordinary words; they cannot be
    // told apart from the text around them anyway.
    if (secret.size() < 4) continue;
    // The search goes on behind the three asterisks just written, so they are not searched again:
    // with the secret "abcd", "abcdabcd" becomes "***abcd" and then "******". The length test
    // above also keeps out an empty secret, which would be found at every position and make the
    // text grow without end.
    for (size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + 3))
      text.replace(pos, secret.size(), "***");
  }
  return text;
}

// The secrets are removed here, just before the text is stored, so functions that build a
// ClientError need not do it. A PlainError trapped with default -145 answers -145, while a cursor
// error 3021 answers -244 whatever the default.
int16_t Trap(const ClientError& error, int16_t default_code) {
  SetLastError(error.number, WithoutSecrets(error.text));
  return error.code != 0 ? error.code : default_code;
}

int16_t Trap(const client::Status& status, const Dialect* dialect, int16_t default_code) {
  return Trap(FromClient(status, dialect), default_code);
}

}  // namespace lyx::db
