#include "TIBSQL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EIBError.h"
#include "TIBBlobStream.h"
#include "engine_facts.h"
#include "fixture_database.h"
#include "test_connection.h"

namespace ibx {
namespace {

class TIBSQLTest : public ::testing::Test {
 protected:
  TIBSQLTest() : connection(ibtest::FixtureCopy("layer.sql")) {}

  // The first column of every row of `text`, read as text.
  std::vector<std::string> Column(TIBSQL& sql) {
    std::vector<std::string> values;
    sql.ExecQuery();
    while (!sql.Eof()) {
      values.push_back(sql.Fields(0).AsString());
      sql.Next();
    }
    sql.Close();
    return values;
  }

  TestConnection connection;
};

TEST_F(TIBSQLTest, DoubleQuotesDelimitStringLiteralsInDialectOne) {
  auto sql = connection.Statement("select id from people where name = \"Ann\"");
  EXPECT_EQ(Column(*sql), std::vector<std::string>{"1"});
}

TEST_F(TIBSQLTest, ValuesReadAsDeliveredWithPaddingAndNullAsEmpty) {
  auto sql = connection.Statement(
      "select name, note, born, salary, id from people order by id");
  sql->ExecQuery();
  ASSERT_FALSE(sql->Eof());
  EXPECT_EQ(sql->FieldCount(), 5u);
  EXPECT_EQ(sql->Fields(0).AsString(), "Ann       ");
  EXPECT_EQ(sql->Fields(1).AsString(), "first");
  // A date of dialect 1 is a timestamp.
  EXPECT_EQ(sql->Fields(2).AsString(), "2001-02-03 00:00:00.0000");
  EXPECT_EQ(sql->Fields(3).AsString(), "1234.50");
  EXPECT_EQ(sql->Fields(4).AsInteger(), 1);
  EXPECT_EQ(sql->Fields(3).AsInteger(), 1234);
  sql->Next();
  EXPECT_TRUE(sql->Fields(1).IsNull());
  EXPECT_EQ(sql->Fields(1).AsString(), "");
  EXPECT_EQ(sql->Fields(2).AsString(), "");
  EXPECT_EQ(sql->Fields(1).AsInteger(), 0);
  EXPECT_EQ(sql->Fields(3).AsString(), "-0.07");
  sql->Next();
  EXPECT_EQ(sql->Fields(2).AsString(), "1858-11-17 00:00:00.0000");
  EXPECT_EQ(sql->Fields(3).AsString(), "0.00");
  sql->Next();
  EXPECT_TRUE(sql->Eof());
  EXPECT_THROW(sql->Fields(0), EIBError);
}

// Only a CHAR column is padded: the blanks of any other are its value.
TEST_F(TIBSQLTest, OnlyACharColumnIsFixedText) {
  auto sql = connection.Statement(
      "select name, note, cast('a  ' as varchar(5)), id, born from people order by id");
  sql->ExecQuery();
  ASSERT_FALSE(sql->Eof());
  const std::vector<bool> fixed = {sql->Fields(0).IsFixedText(), sql->Fields(1).IsFixedText(),
                                   sql->Fields(2).IsFixedText(), sql->Fields(3).IsFixedText(),
                                   sql->Fields(4).IsFixedText()};
  EXPECT_EQ(fixed, (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(sql->Fields(2).AsString(), "a  ");
}

TEST_F(TIBSQLTest, CatalogNamesArriveFixedWidthWithTrailingBlanks) {
  auto sql = connection.Statement(
      "select rdb$relation_name from rdb$relations where rdb$relation_name = \"PEOPLE\"");
  std::vector<std::string> names = Column(*sql);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], ibtest::CatalogPadded("PEOPLE"));
}

TEST_F(TIBSQLTest, EmptyResultIsAtItsEndRightAfterExecution) {
  auto sql = connection.Statement("select id from people where id > 100");
  sql->ExecQuery();
  EXPECT_TRUE(sql->Eof());
  EXPECT_TRUE(sql->Open());
  sql->Close();
  EXPECT_FALSE(sql->Open());
}

TEST_F(TIBSQLTest, WithoutGoToFirstRecordTheFirstRowWaitsForNext) {
  auto sql = connection.Statement("select id from people order by id");
  sql->GoToFirstRecordOnExecute = false;
  sql->ExecQuery();
  EXPECT_TRUE(sql->Eof());
  sql->Next();
  ASSERT_FALSE(sql->Eof());
  EXPECT_EQ(sql->Fields(0).AsInteger(), 1);
}

TEST_F(TIBSQLTest, ParametersAreBoundAsValuesNotAsText) {
  auto sql = connection.Statement(
      "select id from people where name = cast(? as varchar(40)) or id = ?");
  struct Case {
    std::string name;
    std::int64_t id;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"Bob", 0, {"2"}},
      {"Cy\"x", 0, {"3"}},
      {"X\" or \"A\"=\"A", 0, {}},
      {"X' or 'A'='A", 0, {}},
      {"nobody", 1, {"1"}},
  };
  for (const Case& c : cases) {
    sql->SetParam(0, c.name);
    sql->SetParam(1, c.id);
    EXPECT_EQ(Column(*sql), c.ids) << c.name;
  }
  sql->SetParamNull(0);
  sql->SetParam(1, std::int64_t{2});
  EXPECT_EQ(Column(*sql), std::vector<std::string>{"2"});
}

TEST_F(TIBSQLTest, TextLongerThanTheParameterIsTheServersError) {
  auto sql = connection.Statement("select id from people where name = ?");
  sql->SetParam(0, std::string("Ann"));
  EXPECT_EQ(Column(*sql), std::vector<std::string>{"1"});
  sql->SetParam(0, std::string("Ann        x"));
  try {
    Column(*sql);
    FAIL() << "a text too long for the column was compared";
  } catch (const EIBError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Dynamic SQL Error\r\nSQL error code = -303\r\narithmetic exception, numeric "
              "overflow, or string truncation\r\nstring right truncation\r\nexpected "
              "length 10, actual 12");
  }
}

TEST_F(TIBSQLTest, ParameterCountMustMatchTheText) {
  auto sql = connection.Statement("select id from people where id = ?");
  try {
    sql->ExecQuery();
    FAIL() << "executed without its parameter";
  } catch (const EIBError& e) {
    EXPECT_STREQ(e.what(), "Statement expects 1 parameters, 0 given");
  }
}

TEST_F(TIBSQLTest, ServerRefusalCarriesItsMessageAndTheStatementStaysUsable) {
  auto sql = connection.Statement("select nothing from people");
  try {
    sql->ExecQuery();
    FAIL() << "a wrong column was accepted";
  } catch (const EIBError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Dynamic SQL Error\r\nSQL error code = -206\r\nColumn unknown\r\n"
              "NOTHING\r\nAt line 1, column 8");
    EXPECT_EQ(e.SQLCode(), -206);
  }
  sql->SQL.Clear();
  sql->SQL.Add("select count(*) from people");
  EXPECT_EQ(Column(*sql), std::vector<std::string>{"3"});
}

// The SQLSTATE of a refusal is the client library's for the failure's
// class, as Firebird documents them; the layer's own errors have none.
TEST_F(TIBSQLTest, ServerRefusalCarriesItsSqlState) {
  const struct {
    const char* statement;
    const char* sql_state;
  } cases[] = {
      {"select nothing from people", "42S22"},
      {"drop view nope", "42S02"},
      {"insert into people values (1, 'x', null, null, 0)", "23000"},
      {"selec x", "42000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    auto sql = connection.Statement(c.statement);
    try {
      sql->ExecImmediate();
      ADD_FAILURE() << "the server took it";
    } catch (const EIBError& e) {
      EXPECT_EQ(e.SQLState(), c.sql_state) << e.what();
    }
  }
  auto sql = connection.Statement("select id from people");
  sql->SetParam(0, std::string("x"));
  try {
    sql->ExecQuery();
    FAIL() << "ran with a parameter";
  } catch (const EIBError& e) {
    EXPECT_EQ(e.SQLState(), "") << e.what();
    EXPECT_EQ(e.SQLCode(), 0);
  }
}

// The arguments of a refusal's codes are kept beside them, strings as the
// server sent them and numbers in decimal, each with its own code: the
// SQLCODE, the unknown name, the line and column.
TEST_F(TIBSQLTest, ServerRefusalKeepsTheArgumentsOfEachCode) {
  auto sql = connection.Statement("select nothing from people");
  try {
    sql->ExecQuery();
    FAIL() << "the server took it";
  } catch (const EIBError& e) {
    std::vector<std::vector<std::string>> arguments;
    for (long code : e.ErrorCodes()) {
      if (!e.Arguments(code).empty()) arguments.push_back(e.Arguments(code));
    }
    EXPECT_EQ(arguments, (std::vector<std::vector<std::string>>{
                             {"-206"}, {"NOTHING"}, {"1", "8"}}))
        << e.what();
    EXPECT_EQ(e.Arguments(0), std::vector<std::string>{});
  }
  EXPECT_EQ(EIBError("Database name is missing").Arguments(0), std::vector<std::string>{});
}

TEST(TIBSQLMessages, ServerMessageLinesKeepALineEndOfANameInsideTheirLine) {
  // A dialect-3 name may hold CR LF, and the server's message echoes it:
  // only the lines as the library made them tell its line ends from the
  // message's own.
  TestConnection connection(ibtest::FixtureCopy("layer.sql", 3), "", "", false);
  connection.database->SQLDialect = 3;
  connection.database->Open();
  connection.transaction->StartTransaction();
  auto sql = connection.Statement("select \"A\r\nB\" from people");
  try {
    sql->ExecQuery();
    FAIL() << "a wrong column was accepted";
  } catch (const EIBError& e) {
    // The name is the fourth line, as the engine writes it.
    const std::vector<std::string>& lines = e.Lines();
    ASSERT_EQ(lines.size(), 5u) << e.what();
    EXPECT_EQ(lines[2], "Column unknown");
    EXPECT_NE(lines[3].find("A\r\nB"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "At line 1, column 8");
    EXPECT_EQ(std::string(e.what()), "Dynamic SQL Error\r\nSQL error code = -206\r\n"
                                     "Column unknown\r\n" + lines[3] +
                                     "\r\nAt line 1, column 8");
  }
  const EIBError own("Database name is missing");
  EXPECT_EQ(own.Lines(), std::vector<std::string>{"Database name is missing"});
  const EIBError lines(std::vector<std::string>{"", "second"}, 0, 0, {});
  EXPECT_EQ(std::string(lines.what()), "\r\nsecond");
}

TEST_F(TIBSQLTest, StatementTextIsSentAsItsLines) {
  auto sql = connection.Statement("select id from people");
  sql->SQL.Add("where id = 2");
  EXPECT_EQ(Column(*sql), std::vector<std::string>{"2"});
}

TEST_F(TIBSQLTest, NonSelectStatementsRunAtOnceInTheTransaction) {
  auto insert = connection.Statement("insert into people (id, name) values (?, ?)");
  insert->SetParam(0, std::int64_t{4});
  insert->SetParam(1, std::string("Dee"));
  insert->ExecQuery();
  EXPECT_TRUE(insert->Eof());
  auto count = connection.Statement("select count(*) from people");
  EXPECT_EQ(Column(*count), std::vector<std::string>{"4"});
}

TEST_F(TIBSQLTest, BlobStreamReadsAProcedureSourceWholeAndNullAsEmpty) {
  auto sql = connection.Statement(
      "select rdb$procedure_source, cast(null as blob sub_type text), "
      "cast(\"\" as blob sub_type text) from rdb$procedures "
      "where rdb$procedure_name = \"COUNT_PEOPLE\"");
  sql->ExecQuery();
  ASSERT_FALSE(sql->Eof());
  TIBBlobStream blob;
  blob.Database = connection.database;
  blob.Transaction = connection.transaction;
  EXPECT_EQ(blob.ReadText(sql->Fields(0)),
            "begin\n  select count(*) from people into :n;\n  suspend;\nend");
  EXPECT_EQ(blob.ReadText(sql->Fields(1)), "");
  EXPECT_EQ(blob.ReadText(sql->Fields(2)), "");
}

TEST_F(TIBSQLTest, BlobStreamReadsABlobOfManySegmentsAndRefusesOtherColumns) {
  auto sql = connection.Statement(
      "select cast(lpad(\"\", 30000, \"a\") as blob sub_type text) || "
      "lpad(\"\", 30000, \"b\") || lpad(\"\", 30000, \"c\"), 1 from rdb$database");
  sql->ExecQuery();
  ASSERT_FALSE(sql->Eof());
  TIBBlobStream blob;
  blob.Database = connection.database;
  blob.Transaction = connection.transaction;
  EXPECT_EQ(blob.ReadText(sql->Fields(0)),
            std::string(30000, 'a') + std::string(30000, 'b') + std::string(30000, 'c'));
  EXPECT_THROW(blob.ReadText(sql->Fields(1)), EIBError);
}

TEST_F(TIBSQLTest, ExecImmediateRunsItsTextInTheTransaction) {
  auto drop = connection.Statement("drop procedure uses_view");
  drop->ExecImmediate();
  auto count = connection.Statement(
      "select count(*) from rdb$procedures where rdb$procedure_name = \"USES_VIEW\"");
  EXPECT_EQ(Column(*count), std::vector<std::string>{"0"});
  connection.transaction->Rollback();
  connection.transaction->StartTransaction();
  EXPECT_EQ(Column(*count), std::vector<std::string>{"1"});
}

TEST_F(TIBSQLTest, ExecImmediateReportsARefusalAsExecQueryDoes) {
  auto prepared = connection.Statement("drop view nope");
  auto immediate = connection.Statement("drop view nope");
  std::string prepared_message, immediate_message;
  try {
    prepared->ExecQuery();
  } catch (const EIBError& e) {
    prepared_message = e.what();
  }
  try {
    immediate->ExecImmediate();
  } catch (const EIBError& e) {
    immediate_message = e.what();
  }
  EXPECT_EQ(immediate_message,
            "unsuccessful metadata update\r\nDROP VIEW NOPE failed\r\nSQL error code = "
            "-607\r\nInvalid command\r\nView NOPE does not exist");
  EXPECT_EQ(immediate_message, prepared_message);
}

TEST_F(TIBSQLTest, ExecImmediateTakesNoParametersAndNeedsAnActiveTransaction) {
  auto sql = connection.Statement("drop procedure uses_view");
  sql->SetParam(0, std::string("x"));
  try {
    sql->ExecImmediate();
    FAIL() << "ran with a parameter";
  } catch (const EIBError& e) {
    EXPECT_STREQ(e.what(), "Statement expects 0 parameters, 1 given");
  }
  sql->ClearParams();
  connection.transaction->Commit();
  try {
    sql->ExecImmediate();
    FAIL() << "ran without a transaction";
  } catch (const EIBError& e) {
    EXPECT_STREQ(e.what(), "Transaction is not active");
  }
}

TEST_F(TIBSQLTest, BlobStreamReadsABlobByTheIdentifierOfARowGoneBy) {
  auto sql = connection.Statement(
      "select rdb$procedure_source from rdb$procedures "
      "where rdb$procedure_name in (\"COUNT_PEOPLE\", \"USES_VIEW\") "
      "order by rdb$procedure_name");
  sql->ExecQuery();
  ASSERT_FALSE(sql->Eof());
  TBlobId first = sql->Fields(0).AsBlobId();
  sql->Next();
  TBlobId second = sql->Fields(0).AsBlobId();
  sql->Close();
  TIBBlobStream blob;
  blob.Database = connection.database;
  blob.Transaction = connection.transaction;
  EXPECT_EQ(blob.ReadText(second),
            "begin\n  select count(*) from people_v into :n;\n  suspend;\nend");
  EXPECT_EQ(blob.ReadText(first),
            "begin\n  select count(*) from people into :n;\n  suspend;\nend");
}

}  // namespace
}  // namespace ibx
