// The change file: split into statements as isql splits a script, and
// refused, with the line to look at, where the run could not carry it out.

#include "apply/change_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixture_database.h"
#include "metadata_extract.h"
#include "row_snapshot.h"
#include "run_program.h"

namespace mdprune {
namespace {

using Lines = std::vector<std::pair<int, std::string>>;

// A file of its own in the test process's temporary folder, holding
// `content`.
std::string WriteChangeFile(const std::string& content) {
  static int count = 0;
  const std::string path = ibtest::TempPath("change-" + std::to_string(++count) + ".sql");
  std::ofstream out(path, std::ios::binary);
  out << content;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

Lines Statements(const ChangeFile& file) {
  Lines lines;
  for (const ChangeFile::Statement& statement : file.statements) {
    lines.emplace_back(statement.line, statement.text);
  }
  return lines;
}

// The error that reading `path` ends with, or a text saying there was none.
std::string ErrorOf(const std::string& path) {
  try {
    const ChangeFile file = ReadChangeFile(path);
    return "no error: " + std::to_string(file.statements.size()) + " statements";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

struct SplitCase {
  const char* what;
  std::string content;
  Lines statements;
};

TEST(ReadChangeFile, SplitsAsIsqlDoes) {
  const std::string body =
      "create procedure p returns (n integer) as\n"
      "begin\n"
      "  n = 1; -- ^ in a comment\n"
      "  suspend;\n"
      "end";
  const SplitCase cases[] = {
      {"statements on lines and on one line",
       "create table t (a integer);\ninsert into t values (1); insert into t values (2);\n",
       {{1, "create table t (a integer)"},
        {2, "insert into t values (1)"},
        {2, "insert into t values (2)"}}},
      {"SET TERM there and back, ; inside a PSQL body",
       "set term ^ ;\n" + body + "^\nset term ; ^\ncommit_t_insert;\n",
       {{2, body}, {8, "commit_t_insert"}}},
      {"SET TERM glued to its terminator, keywords in any case",
       "SET TERM ^;\n" + body + "^\nSet Term ;^\ndrop procedure p;\n",
       {{2, body}, {8, "drop procedure p"}}},
      {"SET TERMINATOR and an abbreviation of it",
       "set terminator !! ;\nselect 1 from t!!set termi # !!\nselect 2 from t#\n",
       {{2, "select 1 from t"}, {3, "select 2 from t"}}},
      {"the words after the new terminator are ignored, as isql ignores them",
       "set term ^ and more;\nselect 1 from t^\n", {{2, "select 1 from t"}}},
      {"a terminator of 31 characters",
       "set term " + std::string(31, '#') + " ;\nselect 1 from t" + std::string(31, '#') +
           "\n",
       {{2, "select 1 from t"}}},
      {"a terminator is matched byte for byte, inside words too, letter case included",
       "set term go ;\nselect 1 as GOOD from t go\nselect 1 as good from t go\n",
       {{2, "select 1 as GOOD from t"}, {3, "select 1 as"}, {3, "od from t"}}},
      {"terminators inside strings, quoted identifiers and comments",
       "insert into t values ('a;b', 'it''s; here');\n"
       "select \"semi;colon\", \"q\"\";\" from t;\n"
       "select 1 -- ; not yet\n from t /* ; nor\n ; here */;\n",
       {{1, "insert into t values ('a;b', 'it''s; here')"},
        {2, "select \"semi;colon\", \"q\"\";\" from t"},
        {3, "select 1 -- ; not yet\n from t /* ; nor\n ; here */"}}},
      {"alternative strings with each bracket pair and a repeated byte",
       "select q'{;'}', q'(;')', q'[;']', q'<;'>', q'!;'!', Q'{;}', q' ; ' from t;\n",
       {{1, "select q'{;'}', q'(;')', q'[;']', q'<;'>', q'!;'!', Q'{;}', q' ; ' from t"}}},
      {"an alternative string under SET TERM",
       "set term ^ ;\nselect q'{^'}' from t^\n", {{2, "select q'{^'}' from t"}}},
      {"a q ending a longer word opens a plain string",
       "select aq'{' from t; select '}' from t;\n",
       {{1, "select aq'{' from t"}, {1, "select '}' from t"}}},
      {"x'...' and _charset strings",
       "select x'3B', _utf8 ';' from t;\n", {{1, "select x'3B', _utf8 ';' from t"}}},
      {"a terminator inside a PSQL block's strings and comments under ;",
       "set term ^ ;\nexecute block as\nbegin\n  in autonomous transaction do\n"
       "    insert into t values ('^');\nend^\n",
       {{2, "execute block as\nbegin\n  in autonomous transaction do\n"
            "    insert into t values ('^');\nend"}}},
      {"lines after comments of several lines",
       "/* one\ntwo\nthree */\n-- four\n\n  create table t (a integer) ;\n",
       {{6, "create table t (a integer)"}}},
      {"comments inside a statement stay, those before it go",
       "-- before\ncreate /* inside */ table t (a integer) -- after\n;\n",
       {{2, "create /* inside */ table t (a integer) -- after"}}},
      {"CR LF line ends count as one and the CR is left out",
       "-- header\r\nset term ^ ;\r\ncreate procedure p as\r\nbegin\r\n  exit;\r\nend^\r\n"
       "set term ; ^\r\nselect 'a\r\nb' from t;\r\n",
       {{3, "create procedure p as\nbegin\n  exit;\nend"}, {8, "select 'a\nb' from t"}}},
      {"empty statements and statements of comments only are skipped",
       ";;\n/* only a comment */;\n-- and\n;select 1 from t;;\n",
       {{4, "select 1 from t"}}},
      {"comments after the last statement",
       "select 1 from t;\n-- end\n/* end */\n", {{1, "select 1 from t"}}},
      {"a byte-order mark at the start",
       "\xEF\xBB\xBFselect 1 from t;\n", {{1, "select 1 from t"}}},
      {"statements of the database that begin with SET",
       "set generator g to 5;\nSET STATISTICS INDEX i;\n",
       {{1, "set generator g to 5"}, {2, "SET STATISTICS INDEX i"}}},
      {"refused words anywhere but at a statement's start",
       "-- commit\ncreate exception commit_failed 'commit; rollback';\n"
       "/* set term ^ ; */ update t set a = 1 where 'rollback' = 'commit';\n"
       "create table rollback_log (set_names integer);\n",
       {{2, "create exception commit_failed 'commit; rollback'"},
        {3, "update t set a = 1 where 'rollback' = 'commit'"},
        {4, "create table rollback_log (set_names integer)"}}},
      {"comments between SET and TERM",
       "set /* the terminator */ term ^ ;\nselect 1 from t^\n", {{2, "select 1 from t"}}},
      {"UTF-8 text",
       "comment on table t is 'Запрет; ü';\n", {{1, "comment on table t is 'Запрет; ü'"}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteChangeFile(c.content);
    try {
      const ChangeFile file = ReadChangeFile(path);
      EXPECT_EQ(file.path, path);
      EXPECT_EQ(Statements(file), c.statements);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// isql's commands that change only what isql shows are read and left out,
// after a SET TERM too.
TEST(ReadChangeFile, DropsIsqlsDisplayCommands) {
  const char* const commands[] = {
      "SET ECHO ON", "set list on", "SET HEADING OFF", "SET STATS ON", "set stat on",
      "SET COUNT ON", "SET PLAN ON", "SET WARNINGS OFF", "set warning off", "SET WNG OFF",
      "SET BAIL ON", "SET WIDTH a 10", "SET BLOBDISPLAY ALL", "set blob 1", "SET TIME ON",
      "SET ROWCOUNT 5", "SET MAXROWS 5", "SET EXPLAIN ON", "SET SQLDA_DISPLAY ON",
      "SET PER_TABLE_STATS ON", "SET EXEC_PATH_DISPLAY BLR", "SET", "SHOW TABLES", "HELP",
      "/* why */ set echo on",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    const std::string content = std::string(command) + ";\ncreate table t (a integer);\n" +
                                "set term ^ ;\n" + command + "^\nselect 1 from t^\n";
    try {
      EXPECT_EQ(Statements(ReadChangeFile(WriteChangeFile(content))),
                (Lines{{2, "create table t (a integer)"}, {5, "select 1 from t"}}));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

struct RefusalCase {
  std::string content;
  // After "change file PATH"; "$" stands for PATH in the rest.
  std::string message;
};

TEST(ReadChangeFile, RefusesStatementsThatTheRunCannotCarryOut) {
  const std::string transaction = " controls the transaction; the run commits or rolls back itself";
  const std::string connection = " controls the connection; the run makes its connection itself";
  const std::string isql = " is a command of isql that the run does not carry out";
  const std::string terminator = " (one to 31 printable ASCII characters other than - * / ' \")";
  const RefusalCase cases[] = {
      {"create table t (a integer);\n\nCOMMIT;\n", ", line 3: COMMIT" + transaction},
      {"commit work;\n", ", line 1: COMMIT" + transaction},
      {"create table t (a integer);\n/* done;\n */ Commit Retain;\n",
       ", line 3: COMMIT" + transaction},
      {"-- undo\nrollback;\n", ", line 2: ROLLBACK" + transaction},
      {"ROLLBACK RETAIN;\n", ", line 1: ROLLBACK" + transaction},
      {"rollback to sp;\n", ", line 1: ROLLBACK TO" + transaction},
      {"rollback work to savepoint sp;\n", ", line 1: ROLLBACK TO" + transaction},
      {"savepoint sp;\n", ", line 1: SAVEPOINT" + transaction},
      {"release savepoint sp only;\n", ", line 1: RELEASE SAVEPOINT" + transaction},
      {"set transaction read committed;\n", ", line 1: SET TRANSACTION" + transaction},
      {"set trans read only;\n", ", line 1: SET TRANSACTION" + transaction},
      {"SET AUTODDL OFF;\n", ", line 1: SET AUTODDL" + transaction},
      {"set auto on;\n", ", line 1: SET AUTODDL" + transaction},
      {"set keep_tran_params on;\n", ", line 1: SET KEEP_TRAN_PARAMS" + transaction},
      {"set keep_tran on;\n", ", line 1: SET KEEP_TRAN_PARAMS" + transaction},
      {"exit;\n", ", line 1: EXIT" + transaction},
      {"QUIT;\n", ", line 1: QUIT" + transaction},
      {"set term ^ ;\ncreate table t (a integer)^\ncommit^\n", ", line 3: COMMIT" + transaction},
      {"connect 'other.fdb';\n", ", line 1: CONNECT" + connection},
      {"create database 'new.fdb';\n", ", line 1: CREATE DATABASE" + connection},
      {"create schema 'new.fdb';\n", ", line 1: CREATE SCHEMA" + connection},
      {"create database'new.fdb';\n", ", line 1: CREATE DATABASE" + connection},
      {"drop database;\n", ", line 1: DROP DATABASE" + connection},
      {"alter session reset;\n", ", line 1: ALTER SESSION" + connection},
      {"set names utf8;\n", ", line 1: SET NAMES" + connection},
      {"set sql dialect 1;\n", ", line 1: SET SQL DIALECT" + connection},
      {"set role admin;\n", ", line 1: SET ROLE" + connection},
      {"set trusted role;\n", ", line 1: SET TRUSTED ROLE" + connection},
      {"set time zone 'UTC';\n", ", line 1: SET TIME ZONE" + connection},
      {"set bind of decfloat to double precision;\n", ", line 1: SET BIND" + connection},
      {"set decfloat round ceiling;\n", ", line 1: SET DECFLOAT" + connection},
      {"set session idle timeout 10 minute;\n", ", line 1: SET SESSION" + connection},
      {"set statement timeout 10;\n", ", line 1: SET STATEMENT TIMEOUT" + connection},
      {"set optimize for all rows;\n", ", line 1: SET OPTIMIZE" + connection},
      {"input other.sql;\n", ", line 1: INPUT" + isql},
      {"in other.sql;\n", ", line 1: INPUT" + isql},
      {"output log.txt;\n", ", line 1: OUTPUT" + isql},
      {"out;\n", ", line 1: OUTPUT" + isql},
      {"shell rm -rf /tmp/x;\n", ", line 1: SHELL" + isql},
      {"edit;\n", ", line 1: EDIT" + isql},
      {"blobdump 1:2 x.bin;\n", ", line 1: BLOBDUMP" + isql},
      {"blobview 1:2;\n", ", line 1: BLOBVIEW" + isql},
      {"set planonly on;\n", ", line 1: SET PLANONLY" + isql},
      {"set local_timeout 10;\n", ", line 1: SET LOCAL_TIMEOUT" + isql},
      {"set bulk_insert insert into t values (?);\n", ", line 1: SET BULK_INSERT" + isql},
      {"set autoterm on;\n", ", line 1: SET AUTOTERM" + isql},
      {"set search_path to public;\n",
       ", line 1: SET SEARCH_PATH is neither a statement that changes the database nor one of "
       "isql's display settings"},
      {"set statsx on;\n",
       ", line 1: SET STATSX is neither a statement that changes the database nor one of "
       "isql's display settings"},
      {"set ter ^;\n",
       ", line 1: SET TER is neither a statement that changes the database nor one of "
       "isql's display settings"},
      {"set ^;\n",
       ", line 1: SET ^ is neither a statement that changes the database nor one of "
       "isql's display settings"},
      {"\nset term ;\n", ", line 2: SET TERM without a terminator"},
      {"set term - ;\n", ", line 1: SET TERM: invalid terminator -" + terminator},
      {"set term a/ ;\n", ", line 1: SET TERM: invalid terminator a/" + terminator},
      {"set term ** ;\n", ", line 1: SET TERM: invalid terminator **" + terminator},
      {"set term \"x\" ;\n", ", line 1: SET TERM: invalid terminator \"x\"" + terminator},
      {"set term \xC3\xA4 ;\n", ", line 1: SET TERM: invalid terminator \xC3\xA4" + terminator},
      {"set term " + std::string(32, '#') + " ;\n",
       ", line 1: SET TERM: invalid terminator " + std::string(32, '#') + terminator},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = WriteChangeFile(c.content);
    EXPECT_EQ(ErrorOf(path), "change file " + path + c.message);
  }
}

TEST(ReadChangeFile, RefusesFilesThatAreNotAScript) {
  const std::string at_end = ": the last statement does not end with the terminator ";
  const RefusalCase cases[] = {
      {"", ": no statement"},
      {"\n  \r\n\t\n", ": no statement"},
      {"-- only\n/* comments */\n", ": no statement"},
      {";;\nset term ^ ;\n^\nset echo on^\n", ": no statement"},
      {"create table t (a integer);\nselect 1 from t", ", line 2" + at_end + ";"},
      {"select 1\nfrom t;\nselect 2\nfrom t\n", ", line 3" + at_end + ";"},
      {"set term ^ ;\nselect 1 from t;\n", ", line 2" + at_end + "^"},
      {"select 1 from t;\ninsert into t values ('a;\nb);\n", ", line 2: unterminated string"},
      {"select 'it''s\nstill;'' open;\n", ", line 1: unterminated string"},
      {"select q'{a;} from t;\n\n", ", line 1: unterminated string"},
      {"select q'", ", line 1: unterminated string"},
      {"select q'\xC3\xA4;'\xC3\xA4' from t;\n", ", line 1: unterminated string"},
      {"\nselect \"a;\nb from t;\n", ", line 2: unterminated quoted identifier"},
      {"select \"a\n\"\"b;\n", ", line 1: unterminated quoted identifier"},
      {"select 1 from t;\n\n/* to the end\n;\n", ", line 3: unterminated comment"},
      {"select 1 /* from t;\n", ", line 1: unterminated comment"},
      {"create table t (a integer);\n\nselect '\xFF' from t;\n", ", line 3: not valid UTF-8"},
      {"select 1 from t;\n\xC0\xAF;\n", ", line 2: not valid UTF-8"},
      {"select '\xED\xA0\x80' from t;\n", ", line 1: not valid UTF-8"},
      {"select '\xF4\x90\x80\x80' from t;\n", ", line 1: not valid UTF-8"},
      {"select '\xE2\x82' from t;\n", ", line 1: not valid UTF-8"},
      {"select 1 from t;\n-- \xC3", ", line 2: not valid UTF-8"},
      {"select 1 from t;\r\n\r\n-- \x80\r\n", ", line 3: not valid UTF-8"},
      {"select 1 from t;\n\nselect '" + std::string(1, '\0') + "' from t;\n",
       ", line 3: a NUL byte"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = WriteChangeFile(c.content);
    EXPECT_EQ(ErrorOf(path), "change file " + path + c.message);
  }
}

TEST(ReadChangeFile, ReadsOnlyARegularFileThatCanBeRead) {
  const std::string missing = ibtest::TempPath("change-missing.sql");
  EXPECT_EQ(ErrorOf(missing),
            "change file " + missing + ": cannot be read: No such file or directory");
  const std::string below_a_file = WriteChangeFile("select 1 from t;\n") + "/x.sql";
  EXPECT_EQ(ErrorOf(below_a_file),
            "change file " + below_a_file + ": cannot be read: Not a directory");
  const std::string folder = ibtest::TempPath("change-folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(ErrorOf(folder), "change file " + folder + ": not a regular file");
  // A FIFO without a writer: refused at once, not waited on.
  const std::string fifo = ibtest::TempPath("change-fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf(fifo), "change file " + fifo + ": not a regular file");
  // Through a symbolic link: the file it names.
  const std::string link = ibtest::TempPath("change-link.sql");
  ASSERT_EQ(::symlink(WriteChangeFile("select 1 from t;\n").c_str(), link.c_str()), 0);
  EXPECT_EQ(Statements(ReadChangeFile(link)), (Lines{{1, "select 1 from t"}}));
}

TEST(ReadChangeFile, ReadsAFileOfTheLargestSizeAndNoLarger) {
  // The largest: one statement, then blanks to the limit.
  std::string largest = "create table t (a integer);\n";
  largest.resize(kLargestChangeFile, ' ');
  const std::string path = WriteChangeFile(largest);
  largest.clear();
  largest.shrink_to_fit();
  EXPECT_EQ(Statements(ReadChangeFile(path)), (Lines{{1, "create table t (a integer)"}}));
  // One byte more: refused before it is read (the file is sparse).
  const std::string larger = WriteChangeFile("create table t (a integer);\n");
  ASSERT_EQ(::truncate(larger.c_str(), static_cast<off_t>(kLargestChangeFile + 1)), 0);
  EXPECT_EQ(ErrorOf(larger),
            "change file " + larger + ": larger than 64 MiB; a change file is read whole");
}

// The splitter against isql itself: each script is run by isql-fb -i, with
// SET STATS ON, which makes isql print its statistics ("Current memory =")
// once for each statement it sends to the server (SET ECHO would not do:
// isql echoes the lines it reads, once for two statements on one line). The
// count must be the number of statements read here, and those statements,
// run one by one under a terminator of their own, must build the same
// metadata and rows in a copy of the same database.
TEST(ReadChangeFile, FindsTheStatementsThatIsqlRuns) {
  const std::string base = "create table base_t (id integer, \"semi;colon\" varchar(40));\n";
  const std::string scripts[] = {
      "set stats on;\n"
      "set list on; set heading off;\n"
      "create table t1 (id integer, \"a;b\" varchar(40)); create generator g1;\n"
      "/* a comment ; with a terminator */\n"
      "-- another ; one\n"
      "insert into base_t values (1, 'it''s; here');\n"
      "insert into base_t values (2, q'{a;b'c}');;\n"
      "/* only a comment */ ;\n"
      "set term ^ ;\n"
      "create procedure p1 returns (n integer) as\n"
      "declare x varchar(10) = ';';\n"
      "begin\n"
      "  n = 1; -- ; ^\n"
      "  /* ^ */\n"
      "  suspend;\n"
      "end^\n"
      "create trigger base_t_bi for base_t before insert as\n"
      "begin\n"
      "  new.\"semi;colon\" = coalesce(new.\"semi;colon\", q'[^;]');\n"
      "end^\n"
      "execute block as\n"
      "begin\n"
      "  in autonomous transaction do\n"
      "    insert into base_t values (3, 'x;y^');\n"
      "end^\n"
      "set term ; ^\n"
      "set generator g1 to 5;\n"
      "insert into base_t (id) values (4);\n",

      "set stats on;\r\n"
      "set term !! ;\r\n"
      "create procedure p2 as\r\n"
      "begin\r\n"
      "  insert into base_t values (5, '!;');\r\n"
      "end!!\r\n"
      "create view v1 (id) as select id from base_t where \"semi;colon\" <> ';'!!"
      "set terminator ; !!\r\n"
      "execute procedure p2;\r\n"
      "comment on procedure p2 is 'a\r\nb; c';\r\n",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    const std::string by_isql = ibtest::DatabaseFromSql(base, 3);
    const std::string path = WriteChangeFile(script);
    const ibtest::ProgramResult run =
        ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-i", path, by_isql});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_EQ(run.err, "");
    std::size_t sent = 0;
    for (std::size_t at = run.out.find("Current memory ="); at != std::string::npos;
         at = run.out.find("Current memory =", at + 1)) {
      ++sent;
    }

    const ChangeFile file = ReadChangeFile(path);
    EXPECT_EQ(file.statements.size(), sent) << run.out;

    const std::string terminator = "@#@";
    std::string again = "set term " + terminator + " ;\n";
    for (const ChangeFile::Statement& statement : file.statements) {
      ASSERT_EQ(statement.text.find(terminator), std::string::npos);
      again += statement.text + "\n" + terminator + "\n";
    }
    const std::string by_split = ibtest::DatabaseFromSql(base, 3);
    const std::string again_path = WriteChangeFile(again);
    const ibtest::ProgramResult rerun =
        ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-i", again_path, by_split});
    ASSERT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
    EXPECT_TRUE(ibtest::SameMetadata(ibtest::ExtractMetadata(by_isql),
                                     ibtest::ExtractMetadata(by_split)));
    EXPECT_EQ(ibtest::RowSnapshot(by_isql), ibtest::RowSnapshot(by_split));
  }
}

}  // namespace
}  // namespace mdprune
