// The terminator that a script's SET TERM gives its PSQL statements: one
// that none of them holds.
#ifndef MDPRUNE_RECREATE_TERMINATOR_H_
#define MDPRUNE_RECREATE_TERMINATOR_H_

#include <string>
#include <string_view>
#include <vector>

namespace mdprune {

// The terminator for the PSQL statements `texts`: the first of "^", "!!",
// "#", "^^", "^^^", ... (longer runs of "^" until one fits) that occurs
// nowhere in any of them, strings and comments included. isql ends a
// statement at its terminator wherever it stands outside strings and
// comments, and PSQL may hold "^" there: Firebird's "^=", "^<" and "^>"
// are "<>", ">=" and "<=". Cannot fail.
std::string PsqlTerminator(const std::vector<std::string_view>& texts);

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_TERMINATOR_H_
