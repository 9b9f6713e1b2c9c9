// The package derivation over the working list: package levels, the check
// of parent keys, the display order (the ordered list) and the closable and
// processing flags. Works on the thread's service lists and the catalogue
// alone; never touches the database or the customer.
#pragma once

namespace lyx {

// Levels ("X", "1", "2", ...), parent check, ordered list, closable flags
// with the package minimum rules, processing flags. False, with "Service has
// an invalid parent service key", when a parent key names no record of the
// working list or the parent keys loop; the ordered list then holds the
// working records in working order, without derived flags.
bool PackageDerivation();

}  // namespace lyx
