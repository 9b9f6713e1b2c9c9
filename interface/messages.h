// The component's message text (the Message property) and the last caught
// database error. Entries are sentences separated by a blank line; a
// database entry carries a bracket line with the last error number and text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lyx {

// Per-thread message state; lives in the thread's component state.
struct MessageState {
  std::string text;
  int32_t last_error_number = 0;
  std::string last_error_text;
};

// Appends a plain entry (a period is added unless the text ends with one).
void AddMessage(std::string_view text);
// Puts a plain entry before every other (a period is added as above): for
// the one sentence a caller must read first whatever the steps reported.
void PrependMessage(std::string_view text);
// Appends an entry followed by "\r\n[<number>: <text>]" of the last error.
void AddDbMessage(std::string_view text);
// Entry point of CDatabase error reporting: appends the text as AddMessage
// does; the number and source are accepted and not used.
void ReportError(std::string_view text, int32_t number, std::string_view source);

const std::string& MessageText();
void ClearMessage();

int32_t LastErrorNumber();
const std::string& LastErrorText();
// Set by the database layer only.
void SetLastError(int32_t number, std::string_view text);

}  // namespace lyx
