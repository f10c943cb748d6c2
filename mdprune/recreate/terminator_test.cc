// The PSQL terminator of a re-creation script: the first candidate that no
// statement holds, wherever it stands in it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recreate/terminator.h"

namespace mdprune {
namespace {

struct TerminatorCase {
  const char* what;
  std::vector<std::string_view> texts;
  const char* terminator;
};

TEST(PsqlTerminator, IsTheFirstCandidateThatNoStatementHolds) {
  const std::vector<TerminatorCase> cases = {
      {"no statement", {}, "^"},
      {"plain PSQL", {"as begin if (a <> b) then suspend; end", "as begin end"}, "^"},
      {"^= outside strings", {"as begin end", "as begin if (a ^= b) then exit; end"}, "!!"},
      {"^ in a string or a comment only",
       {"as begin x = '^'; end", "as begin /* ^ */ end", "as begin -- ^\nend"},
       "!!"},
      {"^ and !!", {"as begin if (a ^> b) then x = '!!'; end"}, "#"},
      {"^, !! and # in different statements", {"'^'", "'!!'", "'#'"}, "^^"},
      {"^^ as well", {"as begin if (a ^< b) then x = '!! # ^^'; end"}, "^^^"},
      {"a run of ^ as well", {"'!!'", "'#'", "'^^^^' '^^'"}, "^^^^^"},
  };
  for (const TerminatorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string terminator = PsqlTerminator(c.texts);
    EXPECT_EQ(terminator, c.terminator);
    for (std::string_view text : c.texts) {
      EXPECT_EQ(text.find(terminator), std::string_view::npos) << text;
    }
  }
}

}  // namespace
}  // namespace mdprune
