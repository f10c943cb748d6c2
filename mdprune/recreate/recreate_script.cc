#include "recreate/recreate_script.h"

#include <ctime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "recreate/script_charset.h"

namespace mdprune {
namespace {

using Step = std::vector<ScriptStatement> Definition::*;

const Step kSteps[] = {&Definition::creates, &Definition::bodies, &Definition::triggers,
                       &Definition::grants, &Definition::comments};

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// A text for a comment: "*/" would end it early.
std::string InComment(std::string text) {
  for (std::size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at)) {
    text.replace(at, 2, "* /");
  }
  return text;
}

// The terminator after `text`: on a line of its own when the text's last
// line holds a comment ("--") that would swallow it.
std::string Terminator(const std::string& text, bool psql) {
  const std::size_t line = text.rfind('\n');
  const bool comment =
      text.find("--", line == std::string::npos ? 0 : line + 1) != std::string::npos;
  return std::string(comment ? "\n" : (psql ? " " : "")) + (psql ? "^\n" : ";\n");
}

}  // namespace

RecreateScript::RecreateScript(DefinitionReader& reader, ScriptFile& file, Header header)
    : reader_(reader), file_(file), header_(std::move(header)) {}

void RecreateScript::BeforeDrop(const std::string& name, ObjectKind kind,
                                std::size_t position) {
  // A statement that did not stand leaves the record of its position.
  Undone(position);
  records_.push_back({position, name, reader_.Read(name, kind)});
}

void RecreateScript::Undone(std::size_t standing) {
  while (!records_.empty() && records_.back().position >= standing) records_.pop_back();
}

void RecreateScript::BeforeCommit() {
  std::string text = Text(UtcNow());
  file_.Replace(text);
  // A commit is only asked for once the one before it went through: the
  // version it was written for is permanent now.
  committed_ = std::move(written_);
  written_ = std::move(text);
}

void RecreateScript::CommitRefused() {
  if (!written_) return;
  if (committed_) {
    file_.Replace(*committed_);
  } else {
    file_.Remove();
  }
  written_ = std::move(committed_);
  committed_.reset();
}

std::vector<bool> RecreateScript::UsesLater() const {
  // Where each name was first dropped: a record uses what comes after it
  // in the script when what it uses was dropped before it.
  std::unordered_map<std::string_view, std::size_t> first;
  for (std::size_t i = 0; i < records_.size(); ++i) first.emplace(records_[i].name, i);
  std::vector<bool> later(records_.size(), false);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    for (const std::string& use : records_[i].definition.uses) {
      const auto found = first.find(use);
      if (found != first.end() && found->second < i) {
        later[i] = true;
        break;
      }
    }
  }
  return later;
}

std::size_t RecreateScript::Objects() const {
  std::size_t objects = 0;
  for (const Record& record : records_) objects += record.definition.objects;
  return objects;
}

std::string RecreateScript::Text(const std::string& time) const {
  std::string text = "/* Re-creates what mdprune dropped.\n   database: " +
                     InComment(header_.database) + "\n   written: " + time +
                     "\n   command line: " + InComment(header_.command_line) +
                     "\n   objects: " + std::to_string(Objects()) + " */\n\n";
  text += "SET SQL DIALECT " + std::to_string(header_.dialect) + ";\n";
  text += "SET AUTODDL ON;\n";
  const std::string statements = Statements();
  // The header's path and command line are comments, which isql does not
  // send: only the statements decide the character set.
  return text + CharsetGuard(statements) + statements;
}

std::string RecreateScript::Statements() const {
  std::string text;
  // The statements stay in the records while the text is made; only those
  // shared between definitions are looked up.
  std::unordered_set<std::string_view> written;
  bool psql = false;
  std::vector<bool> whole = UsesLater();
  for (std::size_t i = 0; i < records_.size(); ++i) {
    whole[i] = !records_[i].definition.whole.empty() && !whole[i];
  }
  for (Step step : kSteps) {
    text += "\n";
    for (std::size_t i = records_.size(); i-- > 0;) {
      const Definition& definition = records_[i].definition;
      Step taken = step;
      if (whole[i] && step == &Definition::creates) taken = &Definition::whole;
      if (whole[i] && step == &Definition::bodies) continue;
      for (const ScriptStatement& statement : definition.*taken) {
        if (statement.shared && !written.insert(statement.text).second) continue;
        if (statement.psql != psql) {
          text += statement.psql ? "SET TERM ^ ;\n" : "SET TERM ; ^\n";
          psql = statement.psql;
        }
        text += statement.text + Terminator(statement.text, psql);
      }
    }
  }
  if (psql) text += "SET TERM ; ^\n";
  text += "COMMIT WORK;\n";
  return text;
}

}  // namespace mdprune
