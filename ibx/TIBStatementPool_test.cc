#include "TIBStatementPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EIBError.h"
#include "TIBSQL.h"
#include "fixture_database.h"
#include "test_connection.h"

namespace ibx {
namespace {

const char kNameOf[] = "select name from people where id = ?";
const char kIds[] = "select id from people order by id";

class TIBStatementPoolTest : public ::testing::Test {
 protected:
  TIBStatementPoolTest()
      : connection(ibtest::FixtureCopy("layer.sql")),
        pool(connection.database, connection.transaction) {}

  TestConnection connection;
  TIBStatementPool pool;
};

TEST_F(TIBStatementPoolTest, AStatementGivenBackIsLentAgainWithItsResultClosed) {
  TIBSQL* first = nullptr;
  {
    TIBStatementPool::Loan sql = pool.Take(kIds);
    first = &*sql;
    sql->ExecQuery();
    EXPECT_TRUE(sql->Open());
  }
  EXPECT_FALSE(first->Open());
  TIBStatementPool::Loan again = pool.Take(kIds);
  EXPECT_EQ(&*again, first);
  EXPECT_EQ(pool.Count(), 1u);
  again->ExecQuery();
  ASSERT_FALSE(again->Eof());
  EXPECT_EQ(again->Fields(0).AsInteger(), 1);
}

TEST_F(TIBStatementPoolTest, LoansOfOneTextAtOnceHaveResultsOfTheirOwn) {
  std::vector<std::string> seen;
  TIBStatementPool::Loan ids = pool.Take(kIds);
  ids->ExecQuery();
  while (!ids->Eof()) {
    // The same query again while the first one's result is open, as a
    // call nested in a call in progress runs it.
    TIBStatementPool::Loan inner = pool.Take(kIds);
    EXPECT_NE(&*inner, &*ids);
    inner->ExecQuery();
    inner->Next();
    TIBStatementPool::Loan name = pool.Take(kNameOf);
    name->SetParam(0, ids->Fields(0).AsInt64());
    name->ExecQuery();
    seen.push_back(ids->Fields(0).AsString() + ":" + name->Fields(0).AsString() + ":" +
                   inner->Fields(0).AsString());
    ids->Next();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1:Ann       :2", "2:Bob       :2",
                                            "3:Cy\"x      :2"}));
  // One statement per text for the nested loans: each was given back
  // before the next row.
  EXPECT_EQ(pool.Count(), 3u);
}

TEST_F(TIBStatementPoolTest, ParametersDoNotOutliveTheLoan) {
  {
    TIBStatementPool::Loan name = pool.Take(kNameOf);
    name->SetParam(0, std::int64_t{2});
    name->ExecQuery();
    EXPECT_EQ(name->Fields(0).AsString(), "Bob       ");
  }
  TIBStatementPool::Loan name = pool.Take(kNameOf);
  try {
    name->ExecQuery();
    FAIL() << "ran with the parameter of an earlier loan";
  } catch (const EIBError& e) {
    EXPECT_STREQ(e.what(), "Statement expects 1 parameters, 0 given");
  }
}

TEST_F(TIBStatementPoolTest, ALoanEndsCleanlyAfterItsTransactionEnded) {
  TIBStatementPool::Loan ids = pool.Take(kIds);
  ids->ExecQuery();
  connection.transaction->Commit();
  EXPECT_FALSE(ids->Open());
  EXPECT_THROW(ids->ExecQuery(), EIBError);
  connection.transaction->StartTransaction();
  ids->ExecQuery();
  EXPECT_EQ(ids->Fields(0).AsInteger(), 1);
}

}  // namespace
}  // namespace ibx
