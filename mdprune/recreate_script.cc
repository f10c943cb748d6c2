#include "recreate_script.h"

#include <ctime>
#include <set>
#include <utility>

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

}  // namespace

RecreateScript::RecreateScript(DefinitionReader& reader, ScriptFile& file, Header header)
    : reader_(reader), file_(file), header_(std::move(header)) {}

void RecreateScript::BeforeDrop(const std::string& name, ObjectKind kind,
                                std::size_t position) {
  // A statement that did not stand leaves the record of its position.
  Undone(position);
  records_.push_back({position, reader_.Read(name, kind)});
}

void RecreateScript::Undone(std::size_t standing) {
  while (!records_.empty() && records_.back().position >= standing) records_.pop_back();
}

void RecreateScript::BeforeCommit() { file_.Replace(Text(UtcNow())); }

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
  std::set<std::string> written;
  bool psql = false;
  for (Step step : kSteps) {
    text += "\n";
    for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
      for (const ScriptStatement& statement : record->definition.*step) {
        if (!written.insert(statement.text).second) continue;
        if (statement.psql != psql) {
          text += statement.psql ? "SET TERM ^ ;\n" : "SET TERM ; ^\n";
          psql = statement.psql;
        }
        text += statement.text + (psql ? " ^\n" : ";\n");
      }
    }
  }
  if (psql) text += "SET TERM ; ^\n";
  text += "COMMIT WORK;\n";
  return text;
}

}  // namespace mdprune
