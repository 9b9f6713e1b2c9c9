// Keeps the account passwords that work orders carry out of error texts:
// before an event unit adds a database message, every password of the
// service lists is cut from the last error text. Reads the service lists.
#pragma once

#include <string>
#include <string_view>

namespace lyx {

// The text with every password of the working and snapshot lists
// replaced by "***".
std::string WithoutServicePasswords(std::string text);
// AddDbMessage with the last error text cleaned first.
void AddEventDbMessage(std::string_view text);

}  // namespace lyx
