// Validation of a working service before it is stored: the rules in their
// fixed order with their messages, and the two login checks (the working
// list and tblService). Reads the working list and the database; writes neither.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interface/value.h"

namespace lyx {

// Results of LoginFreeInDatabase.
inline constexpr int16_t kLoginFree = 0;
inline constexpr int16_t kLoginCheckFailed = -2;  // its message already added
inline constexpr int16_t kLoginInUse = -3;

// True when working record `index` passes every rule; otherwise adds one
// message, prefix followed by the rule's text, and answers False. The last
// rule walks the charges of an ordered ("R") service without rating them:
// its failure comes after the walk's own reason.
bool ValidateService(int32_t index, std::string_view prefix);

// Whether every ordered ("R") record of the working list, which every
// hand-back prices, has dates the charge walk can price; otherwise adds
// the walk's reason and the rule's message and answers False. A lifecycle
// operation asks it after its rules and before its save.
bool ValidateChargeDates();

// Whether no other account service of the working list holds the login
// (any case) unless it ended on or before the start date (a non-date
// start counts as 1 January 1900).
bool LoginFreeInList(int32_t index, std::string_view login, const Variant& start_date);

// Whether the stored services outside the working list leave the login
// free for a service of the customer starting on start_date: kLoginFree,
// kLoginInUse, or kLoginCheckFailed after a reported database failure.
// Another customer's ended service keeps its login for LoginReuseDelay
// days after its end date.
int16_t LoginFreeInDatabase(const Variant& customer_key, std::string_view login,
                            const Variant& start_date);

}  // namespace lyx
