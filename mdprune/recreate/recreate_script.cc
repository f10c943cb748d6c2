// The records of what stands dropped, and the script's text, step by step.

#include "recreate/recreate_script.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "recreate/replay_guards.h"
#include "recreate/script_charset.h"
#include "recreate/terminator.h"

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

// The terminator after `text`, `psql_terminator` for PSQL: on a line of its
// own when the text's last line holds a comment ("--") that would swallow
// it.
std::string Terminator(const std::string& text, bool psql,
                       const std::string& psql_terminator) {
  const std::size_t line = text.rfind('\n');
  const bool comment =
      text.find("--", line == std::string::npos ? 0 : line + 1) != std::string::npos;
  return std::string(comment ? "\n" : (psql ? " " : "")) +
         (psql ? psql_terminator + "\n" : ";\n");
}

}  // namespace

RecreateScript::RecreateScript(DefinitionReader& reader, ScriptFile& file, Header header)
    : reader_(reader), file_(file), header_(std::move(header)) {}

void RecreateScript::BeforeDrop(const ObjectName& name, ObjectKind kind,
                                std::size_t position) {
  // A statement that did not stand leaves the record of its position.
  Undone(position);
  records_.push_back({position, name, kind, reader_.Read(name, kind)});
}

void RecreateScript::Undone(std::size_t standing) {
  while (!records_.empty() && records_.back().position >= standing) {
    refused_.erase(records_.size() - 1);
    records_.pop_back();
  }
}

void RecreateScript::MarkRefused(std::size_t record, const std::vector<std::string>& message) {
  std::string text = "/* The server refused this definition when mdprune tried it before the\n"
                     "   commit; the statements below may fail:";
  for (const std::string& line : message) text += "\n   " + InComment(line);
  refused_[record] = text + " */\n";
}

void RecreateScript::Written() {
  // A commit is only asked for once the one before it went through: what
  // the version before held is permanent now.
  committed_ = in_file_;
  in_file_ = records_.size();
  written_ = true;
}

void RecreateScript::BeforeCommit() {
  const std::string time = UtcNow();
  const std::size_t count = records_.size();
  if (growing_ && in_file_ == count) {
    // Nothing new: the file holds what this commit makes permanent.
    committed_ = in_file_;
    return;
  }
  bool own = growing_ && in_file_ < count;
  for (std::size_t i = in_file_; own && i < count; ++i) {
    for (const std::string& use : records_[i].definition.uses) {
      if (names_in_file_.count(use) != 0) own = false;
    }
  }
  if (own) {
    std::vector<std::string> added;
    const std::string unit = Statements(in_file_, count, statements_in_file_, added);
    const bool non_ascii = non_ascii_ || !CharsetGuard(unit).empty();
    if (file_.Prepend(GrowingHead(time, non_ascii), unit)) {
      non_ascii_ = non_ascii;
      for (std::string& text : added) statements_in_file_.insert(std::move(text));
      for (std::size_t i = in_file_; i < count; ++i) names_in_file_.emplace(UsedAs(i), i);
      Written();
      return;
    }
  }
  WriteWithRoom(time);
}

void RecreateScript::WriteWithRoom(const std::string& time) {
  const std::size_t count = records_.size();
  std::vector<std::string> added;
  const std::string body = Statements(0, count, {}, added) + "COMMIT WORK;\n";
  non_ascii_ = !CharsetGuard(body).empty();
  // Room for as much again as the file holds: what the later commits add
  // costs, rewrites included, a bounded number of bytes written per byte.
  constexpr std::size_t kLeastRoom = 64 * 1024;
  file_.ReplaceWithRoom(GrowingHead(time, non_ascii_), std::max(kLeastRoom, 2 * body.size()),
                        body);
  statements_in_file_.clear();
  for (std::string& text : added) statements_in_file_.insert(std::move(text));
  names_in_file_.clear();
  for (std::size_t i = 0; i < count; ++i) names_in_file_.emplace(UsedAs(i), i);
  growing_ = true;
  Written();
}

void RecreateScript::BeforeLastCommit() {
  file_.Replace(Text(UtcNow()));
  growing_ = false;
  Written();
}

void RecreateScript::CommitRefused() {
  if (!written_) return;
  if (committed_ > 0) {
    file_.Replace(TextOf(UtcNow(), committed_));
  } else {
    file_.Remove();
    written_ = false;
  }
  growing_ = false;
  in_file_ = committed_;
}

std::size_t RecreateScript::Objects() const {
  std::size_t objects = 0;
  for (const Record& record : records_) objects += record.definition.objects;
  return objects;
}

std::string RecreateScript::HeaderComment(const std::string& time, std::size_t objects,
                                          bool fixed) const {
  std::string count = std::to_string(objects);
  // Room for any count, so that the head keeps its length as it is
  // written again in place.
  if (fixed) count.resize(20, ' ');
  return "/* Re-creates what mdprune dropped.\n   database: " + InComment(header_.database) +
         "\n   written: " + time + "\n   command line: " + InComment(header_.command_line) +
         "\n   objects: " + count + " */\n\n" + "SET SQL DIALECT " +
         std::to_string(header_.dialect) +
         ";\n"
         // Each statement is committed by the COMMIT WORK after it (see
         // replay_guards.h).
         "SET AUTODDL OFF;\n";
}

std::string RecreateScript::GrowingHead(const std::string& time, bool guarded) const {
  // The guard is there from the start, in a comment that two characters
  // end ("/*  " made "/**/") once a text outside ASCII is written.
  const std::string guard = CharsetGuard("\x80");
  return HeaderComment(time, Objects(), true) + (guarded ? "/**/" : "/*  ") + guard + "/**/\n";
}

std::string RecreateScript::Text(const std::string& time) const {
  return TextOf(time, records_.size());
}

std::string RecreateScript::TextOf(const std::string& time, std::size_t records) const {
  std::size_t objects = 0;
  for (std::size_t i = 0; i < records; ++i) objects += records_[i].definition.objects;
  std::vector<std::string> added;
  const std::string statements = Statements(0, records, {}, added) + "COMMIT WORK;\n";
  // The header's path and command line are comments, which isql does not
  // send: only the statements decide the character set.
  return HeaderComment(time, objects, false) + CharsetGuard(statements) + statements;
}

const std::string& RecreateScript::UsedAs(std::size_t record) const {
  // A routine that reads a table reads its computed columns too (a cycle
  // through a table: a computed column calls a procedure that reads it),
  // and the catalog names that use by the table alone.
  const ObjectName& name = records_[record].name;
  return name.table.empty() ? name.name : name.table;
}

std::vector<RecreateScript::Planned> RecreateScript::PlanOf(
    std::size_t begin, std::size_t end, const std::unordered_set<std::string>& written) const {
  // Where each name was first dropped among these records: a record uses
  // what comes after it in the script when what it uses was dropped before
  // it, and is then created empty first, given its body later.
  std::unordered_map<std::string_view, std::size_t> first;
  for (std::size_t i = begin; i < end; ++i) first.emplace(UsedAs(i), i);
  std::vector<bool> whole(end - begin, false);
  for (std::size_t i = begin; i < end; ++i) {
    bool later = false;
    for (const std::string& use : records_[i].definition.uses) {
      const auto found = first.find(use);
      if (found != first.end() && found->second < i) later = true;
    }
    whole[i - begin] = !records_[i].definition.whole.empty() && !later;
  }
  std::vector<Planned> plan;
  // The statements stay in the records while the plan is used.
  std::unordered_set<std::string_view> here;
  for (std::size_t s = 0; s < std::size(kSteps); ++s) {
    const Step step = kSteps[s];
    for (std::size_t i = end; i-- > begin;) {
      const Definition& definition = records_[i].definition;
      Step taken = step;
      if (whole[i - begin] && step == &Definition::creates) taken = &Definition::whole;
      if (whole[i - begin] && step == &Definition::bodies) continue;
      for (const ScriptStatement& statement : definition.*taken) {
        // Only what more than one definition holds is written once; any
        // other statement is an object of its own (two unnamed CHECKs of a
        // table read alike).
        if (statement.shared &&
            (written.count(statement.text) != 0 || !here.insert(statement.text).second)) {
          continue;
        }
        plan.push_back({i, s, &statement});
      }
    }
  }
  return plan;
}

std::vector<RecreateScript::Planned> RecreateScript::Plan() const {
  return PlanOf(0, records_.size(), {});
}

std::string RecreateScript::Statements(std::size_t begin, std::size_t end,
                                       const std::unordered_set<std::string>& written,
                                       std::vector<std::string>& added) const {
  const std::vector<Planned> plan = PlanOf(begin, end, written);
  // The statements as the script writes them (safe to replay), and one
  // PSQL terminator for them that none of them holds. Each part of the
  // script ends in the SET TERM state it found, so each may pick its own.
  std::vector<std::vector<ScriptStatement>> safe;
  std::vector<std::string_view> psql_texts;
  safe.reserve(plan.size());
  // Statements alike of different objects: how many came before each.
  std::unordered_map<std::string_view, std::size_t> alike;
  for (const Planned& planned : plan) {
    safe.push_back(ReplaySafe(*planned.statement, alike[planned.statement->text]++));
    for (const ScriptStatement& statement : safe.back()) {
      if (statement.psql) psql_texts.push_back(statement.text);
    }
  }
  const std::string term = PsqlTerminator(psql_texts);
  std::string text;
  bool psql = false;
  std::unordered_set<std::size_t> noted;
  std::size_t k = 0;
  for (std::size_t step = 0; step < std::size(kSteps); ++step) {
    text += "\n";
    for (; k < plan.size() && plan[k].step == step; ++k) {
      added.push_back(plan[k].statement->text);
      for (const ScriptStatement& statement : safe[k]) {
        if (statement.psql != psql) {
          text += statement.psql ? "SET TERM " + term + " ;\n" : "SET TERM ; " + term + "\n";
          psql = statement.psql;
        }
        // Said once, before the record's first statement.
        const auto refused = refused_.find(plan[k].record);
        if (refused != refused_.end() && noted.insert(plan[k].record).second) {
          text += refused->second;
        }
        text += statement.text + Terminator(statement.text, psql, term);
      }
    }
  }
  if (psql) text += "SET TERM ; " + term + "\n";
  return text;
}

}  // namespace mdprune
