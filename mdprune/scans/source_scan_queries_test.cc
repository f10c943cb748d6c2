// The source scans deliver a short source in the scan's row and read a long
// one as a blob: what the scans find is the same on both sides of that
// limit, kept or read live, embedded and through the server.

#include "scans/source_scan_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "test_server.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

// The stored lengths of the sources, in bytes: well within the limit, at it,
// one past it, and several times it.
const std::vector<int> kSourceBytes = {200, kInlineSourceBytes, kInlineSourceBytes + 1,
                                       3 * kInlineSourceBytes + 7};

// `head` + a comment + `tail`, `bytes` long in all: the comment pads.
std::string Padded(const std::string& head, const std::string& tail, int bytes) {
  const std::string open = "/* ", close = " */ ";
  const int pad = bytes - static_cast<int>(head.size() + open.size() + close.size() +
                                           tail.size());
  if (pad < 0) throw std::invalid_argument("no room for the source's text");
  return head + open + std::string(static_cast<std::size_t>(pad), 'x') + close + tail;
}

// For case i: a table Ti with the index IDX_i; a procedure P_i, a trigger
// TR_i and a check constraint CHK_i on Ti whose sources, kSourceBytes[i] long,
// refer to IDX_i in their last bytes only, in a statement's text (which the
// catalog records no dependency of); and a procedure Q_i as long that names
// IDX_i in its last comment only.
std::string Schema() {
  const std::string plan = "plan (t index (idx_";
  std::string sql = "set term ^;\n";
  for (std::size_t i = 0; i < kSourceBytes.size(); ++i) {
    const std::string n = std::to_string(i);
    const int bytes = kSourceBytes[i];
    const std::string statement =
        "execute statement 'select count(*) from t" + n + " t " + plan + n + "))' into :k; ";
    sql += "create table t" + n + " (a integer)^\n";
    sql += "create index idx_" + n + " on t" + n + " (a)^\n";
    sql += "create procedure p_" + n + " as\n" +
           Padded("declare k integer; begin select count(*) from t" + n + " into :k; ",
                  statement + "end", bytes) +
           "^\n";
    sql += "create procedure q_" + n + " as\n" +
           Padded("declare k integer; begin select count(*) from t" + n + " into :k; ",
                  "/* " + plan + n + ")) */ end", bytes) +
           "^\n";
    sql += "create trigger tr_" + n + " for t" + n + " before insert " +
           Padded("as declare k integer; begin select count(*) from t" + n + " into :k; ",
                  statement + "end", bytes) + "^\n";
    sql += "alter table t" + n + " add constraint chk_" + n + " " +
           Padded("check (a >= 0 or exists(select 1 from t" + n + " ",
                  "where a = char_length('select 1 from t" + n + " t " + plan + n + "))')))",
                  bytes) +
           "^\n";
  }
  return sql + "set term ;^\n";
}

const char kSourceLengths[] =
    "select octet_length(rdb$procedure_source) from rdb$procedures "
    "where rdb$procedure_name starting with 'P_' or rdb$procedure_name starting with 'Q_' "
    "union all select octet_length(t.rdb$trigger_source) from rdb$triggers t "
    "where t.rdb$trigger_name starting with 'TR_' or t.rdb$trigger_name in "
    "(select c.rdb$trigger_name from rdb$check_constraints c "
    "where c.rdb$constraint_name starting with 'CHK_')";

// What mdprune -i IDX_i prints for case i.
std::string TreeOf(std::size_t i) {
  const std::string n = std::to_string(i);
  return Lines({"dropping metadata: ", "IDX_" + n + " (i)", "   P_" + n + " (p)",
                "   TR_" + n + " (t)", "   CHK_" + n + " (c)"});
}

TEST(SourceScanQueries, ShortAndLongSourcesAreFoundAlike) {
  const std::string schema = Schema();
  {
    // The premise: every source has its intended stored length (a check
    // constraint's source appears once per trigger of the constraint).
    std::vector<std::string> lengths = Catalog(ibtest::DatabaseFromSql(schema), kSourceLengths);
    for (int bytes : kSourceBytes) {
      EXPECT_GE(std::count(lengths.begin(), lengths.end(), std::to_string(bytes)), 4)
          << bytes;
    }
  }
  for (std::size_t i = 0; i < kSourceBytes.size(); ++i) {
    for (bool live : {false, true}) {
      SCOPED_TRACE(std::to_string(kSourceBytes[i]) + " bytes" + (live ? ", -ce" : ""));
      const std::string db = ibtest::DatabaseFromSql(schema);
      std::vector<std::string> args = {"-i", "idx_" + std::to_string(i)};
      if (live) args.push_back("-ce");
      Outcome run = RunOn(db, args);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.out, TreeOf(i));
      EXPECT_EQ(Catalog(db, "select rdb$procedure_name from rdb$procedures where "
                            "rdb$procedure_name = 'Q_" + std::to_string(i) + "'"),
                Names{"Q_" + std::to_string(i)});
    }
  }
}

// Through a server the rows' sources arrive in the server's batches of
// rows: every index of the run, in one run.
TEST(SourceScanQueries, ShortAndLongSourcesAreFoundAlikeThroughTheServer) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string db = server.Dsn(server.NewDatabaseFromSql(Schema()));
  std::vector<std::string> args = {"-user", server.User(), "-password", server.Password()};
  std::string expected;
  for (std::size_t i = 0; i < kSourceBytes.size(); ++i) {
    args.insert(args.end(), {"-i", "idx_" + std::to_string(i)});
    const std::string tree = TreeOf(i);
    // One header for the whole run.
    expected += i == 0 ? tree : tree.substr(Lines({"dropping metadata: "}).size());
  }
  Outcome run = RunOn(db, args);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, expected);
  Names kept;
  for (std::size_t i = 0; i < kSourceBytes.size(); ++i) kept.push_back("Q_" + std::to_string(i));
  EXPECT_EQ(Catalog(db, kProcedures, 0, server.User(), server.Password()), kept);
}

}  // namespace
}  // namespace mdprune
