// The PSQL terminator of a re-creation script.
#include "recreate/terminator.h"

namespace mdprune {
namespace {

bool OccursIn(const std::string& terminator, const std::vector<std::string_view>& texts) {
  for (std::string_view text : texts) {
    if (text.find(terminator) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string PsqlTerminator(const std::vector<std::string_view>& texts) {
  for (const char* candidate : {"^", "!!", "#"}) {
    if (!OccursIn(candidate, texts)) return candidate;
  }
  // A run of "^" longer than every run the texts hold fits: the loop ends.
  std::string terminator = "^^";
  while (OccursIn(terminator, texts)) terminator += '^';
  return terminator;
}

}  // namespace mdprune
