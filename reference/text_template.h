// Text templates: descriptions built from text with "[[name:options:format]]"
// tokens filled from named values. Pure function over its arguments; no
// state is read or written.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interface/value.h"

namespace lyx {

// The template's data: name/value pairs, looked up without regard to case
// (ASCII letters); the first pair with the name wins.
using NamedValues = std::vector<std::pair<std::string, Variant>>;

// The named value, or Empty when the name is not there.
Variant FindNamedValue(const NamedValues& values, std::string_view name);

// The template with every token replaced. A token is "[[" name "]]",
// "[[" name ":" options "]]" or "[[" name ":" options ":" format "]]";
// options are an optional "U" (upper case), an optional alignment "L", "R",
// "C" or "N" (the default, no padding) and a width. The value is formatted
// with the format (FormatValue) when there is one, else taken as text; a
// width above 0 cuts or pads it with spaces by the alignment; "U" upper-
// cases the result (ASCII letters). A Null value leaves the token as
// written; an unknown name gives "". A "[[" without a later "]]" is kept as
// written. Widths count characters (UTF-8 code points; a byte that belongs
// to no well-formed sequence counts as one), and a cut keeps whole
// characters.
std::string SubstituteTokens(std::string_view text, const NamedValues& values);

}  // namespace lyx
