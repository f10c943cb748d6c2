#include "test_support.h"

#include <memory>
#include <sstream>
#include <stdexcept>

#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"
#include "command_line.h"
#include "engine_facts.h"
#include "fixture_database.h"
#include "run.h"

namespace selstat {
namespace support {

RunResult RunTool(const std::vector<std::string>& arguments) {
  Settings settings = ReadCommandLine(arguments);
  settings.PasswordFile = ibtest::TempPath("selstat-no-password-file");
  std::ostringstream out;
  int exit_code = Run(settings, out);
  return {exit_code, out.str()};
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string CatalogName(const std::string& name, const std::string& database) {
  return ibtest::CatalogPadded(name, database);
}

std::string UpdatingIndex(const std::string& name, const std::string& database) {
  return "selstat: updating index " + CatalogName(name, database);
}

std::optional<double> Statistics(const std::string& database,
                                 const std::string& name,
                                 const std::string& user,
                                 const std::string& password) {
  std::string literal;
  for (char c : name) {
    if (c == '\'') literal += '\'';
    literal += c;
  }
  std::vector<std::string> values = ibtest::QueryColumn(
      database,
      "select rdb$statistics from rdb$indices where rdb$index_name = '" + literal + "'",
      0, user, password);
  if (values.size() != 1) {
    throw std::runtime_error("no single index named " + name);
  }
  if (values[0] == "<null>") return std::nullopt;
  return std::stod(values[0]);
}

std::optional<double> CommittedStatistics(const std::string& database,
                                          const std::string& name,
                                          const std::string& user,
                                          const std::string& password) {
  auto sql = std::make_unique<ibx::TIBSQL>();
  ibx::TIBDatabase& connection = sql->CreateOwned<ibx::TIBDatabase>();
  sql->SetDatabase(&connection);
  connection.DatabaseName = database;
  connection.Params.SetValue("user_name", user);
  connection.Params.SetValue("password", password);
  ibx::TIBTransaction& transaction = sql->CreateOwned<ibx::TIBTransaction>();
  sql->SetTransaction(&transaction);
  transaction.SetDefaultDatabase(&connection);
  connection.Open();
  transaction.StartTransaction();
  sql->SQL.Add("select rdb$statistics from rdb$indices where rdb$index_name = ?");
  sql->SetParam(0, name);
  sql->ExecQuery();
  if (sql->Eof()) throw std::runtime_error("no index named " + name);
  std::optional<double> value;
  if (!sql->Fields(0).IsNull()) value = std::stod(sql->Fields(0).AsString());
  sql->Close();
  // Read only: ending the transaction by rollback keeps nothing.
  transaction.Rollback();
  return value;
}

std::vector<std::string> QuotedFixtureIndices() {
  return {"pk of items",  "idx b",    "idx_lower",
          "IDX_LOWER",    "semi;colon", "comma,name",
          "say \"cheese\"", "it's",     "select",
          "Thirty-one characters, quoted!!", "C1, DROP NAME", " leading blank"};
}

}  // namespace support
}  // namespace selstat
