// The commit triggers read, and the one a commit failed in named.

#include "dry_run/commit_triggers.h"

#include <algorithm>

#include "EIBError.h"
#include "IBErrorCodes.h"

namespace mdprune {
namespace {

// rdb$trigger_type of an ON TRANSACTION COMMIT trigger: a database trigger
// (8192) of the commit event (3).
const char kActiveCommitTriggers[] =
    "select rdb$trigger_name from rdb$triggers "
    "where rdb$trigger_type = 8195 and coalesce(rdb$trigger_inactive, 0) = 0";

std::string WithoutTrailingBlanks(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::vector<std::string> ReadNames(ibx::TIBSQL& main) {
  ibx::TIBSQL sql;
  sql.SetDatabase(main.Database());
  sql.SetTransaction(main.Transaction());
  sql.SQL.Add(kActiveCommitTriggers);
  sql.ExecQuery();
  std::vector<std::string> names;
  while (!sql.Eof()) {
    names.push_back(WithoutTrailingBlanks(sql.Fields(0).AsString()));
    sql.Next();
  }
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The triggers that the server's message names in its lines "At trigger
// 'X' line: ..., col: ...", innermost first. The lines are the library's:
// a name may hold a line end itself.
std::vector<std::string> TriggersNamedIn(const std::vector<std::string>& lines) {
  const std::string start = "At trigger '";
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    const std::size_t at = line.find(start);
    if (at == std::string::npos) continue;
    const std::size_t name = at + start.size();
    // The name itself may hold a quote (a quoted identifier): it ends at
    // the last one of its line.
    const std::size_t quote = line.rfind('\'');
    if (quote != std::string::npos && quote >= name) {
      names.push_back(line.substr(name, quote - name));
    }
  }
  return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

void CommitTriggers::ReadAtStart(ibx::TIBSQL& main) { triggers_ = ReadNames(main); }

void CommitTriggers::ReadBeforeCommit(ibx::TIBSQL& main) {
  if (triggers_.empty()) return;
  const std::vector<std::string> left = ReadNames(main);
  dropped_.clear();
  for (const std::string& name : triggers_) {
    if (!Contains(left, name)) dropped_.push_back(name);
  }
}

std::string CommitTriggers::Explain(const std::exception& error) const {
  const auto* server_error = dynamic_cast<const ibx::EIBError*>(&error);
  if (server_error == nullptr || triggers_.empty()) return std::string();
  std::vector<std::string> culprits;
  for (const std::string& name : TriggersNamedIn(server_error->Lines())) {
    if (Contains(triggers_, name) && !Contains(culprits, name)) culprits.push_back(name);
  }
  if (culprits.empty() && server_error->HasErrorCode(ibx::codes::invalid_blr)) {
    // A trigger that could not be loaded: the server does not say which.
    culprits = dropped_.empty() ? triggers_ : dropped_;
  }
  if (culprits.empty()) return std::string();

  bool all_dropped = true;
  for (const std::string& name : culprits) all_dropped = all_dropped && Contains(dropped_, name);
  const bool one = culprits.size() == 1;
  std::string line = "the commit failed in ";
  line += one ? "the database trigger " : "one of the database triggers ";
  line += JoinNames(culprits);
  if (all_dropped) {
    line += one ? ", which this run dropped: it still fires at the commit of its drop"
                : ", which this run dropped: they still fire at the commit of their drop";
  } else {
    line += " (on transaction commit)";
  }
  return line + "; with -nodbtriggers the database triggers do not fire";
}

}  // namespace mdprune
