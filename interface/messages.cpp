/*
 * Keeps the calling thread's message text and last database error in State().messages. Plain and
 * database entries are made to end in a period, then joined by a blank line. SetLastError has to
 * run before AddDbMessage, which quotes the stored number and text.
 */
#include "interface/messages.h"

#include "interface/thread_state.h"

namespace lyx {
namespace {

std::string FormEntry(std::string_view text) {
  std::string entry(text);
  // Empty text becomes a lone period; testing empty() first also keeps back() from being called on
  // an empty string, which is undefined.
  if (entry.empty() || entry.back() != '.') entry += '.';
  return entry;
}

void Append(const std::string& entry) {
  std::string& message = State().messages.text;
  if (!message.empty()) message += "\r\n\r\n";
  message += entry;
}

}  // namespace

void AddMessage(std::string_view text) { Append(FormEntry(text)); }

void PrependMessage(std::string_view text) {
  std::string& message = State().messages.text;
  message = message.empty() ? FormEntry(text) : FormEntry(text) + "\r\n\r\n" + message;
}

void AddDbMessage(std::string_view text) {
  const MessageState& m = State().messages;
  // The period goes before the bracket: "Failed" with error 5 and text "x" gives "Failed.\r\n[5:
  // x]".
  Append(FormEntry(text) + "\r\n[" + std::to_string(m.last_error_number) + ": " +
         m.last_error_text + "]");
}

void ReportError(std::string_view text, int32_t /*number*/, std::string_view /*source*/) {
  AddMessage(text);
}

const std::string& MessageText() { return State().messages.text; }
void ClearMessage() { State().messages.text.clear(); }

int32_t LastErrorNumber() { return State().messages.last_error_number; }
const std::string& LastErrorText() { return State().messages.last_error_text; }

void SetLastError(int32_t number, std::string_view text) {
  MessageState& m = State().messages;
  m.last_error_number = number;
  m.last_error_text = std::string(text);
}

}  // namespace lyx
