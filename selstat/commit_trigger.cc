#include "commit_trigger.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "EIBError.h"
#include "console.h"

namespace selstat {

std::string CommitTriggerLine(const std::string& message) {
  const std::string start = "At trigger '";
  // The outermost trigger is named last: a trigger that failed in a
  // procedure it called is named after the procedure.
  const std::size_t at = message.rfind(start);
  if (at == std::string::npos) return std::string();
  const std::size_t name = at + start.size();
  std::size_t line_end = message.find("\r\n", name);
  if (line_end == std::string::npos) line_end = message.size();
  // A quoted identifier may hold a quote itself: the name ends at the last
  // quote of its line.
  const std::size_t quote = message.rfind('\'', line_end);
  if (quote == std::string::npos || quote < name) return std::string();
  return "the commit failed in the database trigger " + message.substr(name, quote - name) +
         " (on transaction commit); with -nodbtriggers the database triggers do not fire";
}

void Commit(ibx::TIBTransaction& transaction, bool retaining) {
  try {
    if (retaining) {
      transaction.CommitRetaining();
    } else {
      transaction.Commit();
    }
  } catch (const ibx::EIBError& error) {
    const std::string line = CommitTriggerLine(error.what());
    if (line.empty()) throw;
    std::vector<std::string> lines = error.Lines();
    lines.push_back(line);
    throw MessageLinesError(std::move(lines));
  }
}

}  // namespace selstat
