// Tests of the metadata extract and its comparison, and of the row
// snapshot: they must find a database equal to itself after a round trip
// through isql's extract, and find every lost or changed definition.

#include "metadata_extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "row_snapshot.h"
#include "run_program.h"

#ifndef IBTEST_METADATA_COMPARE
#error "IBTEST_METADATA_COMPARE must name the metadata_compare binary"
#endif

namespace ibtest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// --- splitting --------------------------------------------------------------

TEST(SplitExtract, FollowsTerminatorsAndLeavesOutWhatDefinesNothing) {
  // Each case pairs a raw extract with the exact statements SplitExtract must return; the vectors
  // are compared element by element, so order, case and every blank count.
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> statements;
  };
  // In the first case the commented CREATE DATABASE line gives only "DEFAULT CHARACTER SET
  // WIN1251", while SET NAMES, COMMIT WORK, SET AUTODDL and the "Table:" header vanish, and the
  // line break plus eight blanks in the column list become one blank. In the last case "-- the
  // last line;" ends V because an empty line and a header follow, but in X the line after the
  // empty line is "from t;", which continues the query, so that ";" stays inside the statement.
  const std::vector<Case> cases = {
      {"session commands and headers",
       "\nSET SQL DIALECT 3; \n\n/* CREATE DATABASE 'a.fdb' PAGE_SIZE 8192 "
       "DEFAULT CHARACTER SET WIN1251; */\n\nSET NAMES UTF8;\n"
       "/* Table: T, Owner: SYSDBA */\nCREATE TABLE T (ID INTEGER,\n"
       "        NAME VARCHAR(10));\nCOMMIT WORK;\nSET AUTODDL OFF;\n",
       {"SET SQL DIALECT 3", "DEFAULT CHARACTER SET WIN1251",
        "CREATE TABLE T (ID INTEGER, NAME VARCHAR(10))"}},
      {"SET TERM, and ';' inside a body",
       "SET TERM ^ ;\nCREATE PROCEDURE P AS\nbegin\n  x = 1;\nend ^\n"
       "CREATE TRIGGER A FOR T ACTIVE BEFORE INSERT POSITION 0 AS begin end^\n"
       "SET TERM ; ^\nCOMMIT WORK;\nCREATE ROLE R;\n",
       {"CREATE PROCEDURE P AS begin x = 1; end", 
        "CREATE TRIGGER A FOR T ACTIVE BEFORE INSERT POSITION 0 AS begin end",
        "CREATE ROLE R"}},
      {"quotes keep their blanks and terminators; comments in a body stay",
       "CREATE EXCEPTION \"E;  x\" 'a;  b''c';\n"
       "SET TERM ^ ;\nCREATE PROCEDURE P AS\nbegin /* not ^ here */\n"
       "  -- nor ^ here\n  x = '^';\nend ^\n",
       {"CREATE EXCEPTION \"E;  x\" 'a;  b''c'",
        "CREATE PROCEDURE P AS begin /* not ^ here */ -- nor ^ here x = '^'; end"}},
      {"a GRANT of several privileges, one per privilege",
       "GRANT DELETE, INSERT, UPDATE (A, B), REFERENCES ON \"T x\" TO ROLE R "
       "WITH GRANT OPTION;\nGRANT R TO U;\nGRANT SELECT ON T TO PUBLIC;\n",
       {"GRANT DELETE ON \"T x\" TO ROLE R WITH GRANT OPTION",
        "GRANT INSERT ON \"T x\" TO ROLE R WITH GRANT OPTION",
        "GRANT UPDATE (A, B) ON \"T x\" TO ROLE R WITH GRANT OPTION",
        "GRANT REFERENCES ON \"T x\" TO ROLE R WITH GRANT OPTION",
        "GRANT R TO U", "GRANT SELECT ON T TO PUBLIC"}},
      {"a terminator that isql wrote at the end of a line comment",
       "CREATE VIEW V (A) AS\nselect a from t -- the last line;\n\n"
       "/* View: W, Owner: SYSDBA */\nCREATE VIEW W (A) AS\nselect a from v;\n"
       "CREATE VIEW X (A) AS\nselect a -- not the last line;\n\nfrom t;\n\n"
       "SET TERM ^ ;\nALTER PROCEDURE P AS\nbegin\n  x = 1; -- one;\nend -- p ^\n",
       {"CREATE VIEW V (A) AS select a from t -- the last line",
        "CREATE VIEW W (A) AS select a from v",
        "CREATE VIEW X (A) AS select a -- not the last line; from t",
        "ALTER PROCEDURE P AS begin x = 1; -- one; end -- p"}},
  };
  // The label is attached to any failure, so a mismatch names the case that produced it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SplitExtract(c.text), c.statements);
  }
}

// Traces RepairExtract on three kinds of terminator: one after a line comment that ends a
// definition, one inside a quoted literal, and one after a comment inside a body.
TEST(RepairExtract, MovesTerminatorsOffLineComments) {
  // Starts at zero so the check below sees only what RepairExtract wrote.
  size_t repaired = 0;
  // For V the "; " after "-- last" is dropped and ";" goes on its own line; for P only "^" moves,
  // leaving "end -- p " with its blank. W's ';' sits inside quotes and "x = 1; -- one;" is
  // followed by an empty line and then "end", so neither is touched.
  EXPECT_EQ(RepairExtract("CREATE VIEW V (A) AS\nselect a from t -- last; \n\n"
                          "CREATE VIEW W (A) AS select '--x;' from t;\n"
                          "SET TERM ^ ;\nALTER PROCEDURE P AS\nbegin\n"
                          "  x = 1; -- one;\n\nend -- p ^\n\nSET TERM ; ^\n",
                          &repaired),
            "CREATE VIEW V (A) AS\nselect a from t -- last\n;\n\n"
            "CREATE VIEW W (A) AS select '--x;' from t;\n"
            "SET TERM ^ ;\nALTER PROCEDURE P AS\nbegin\n"
            "  x = 1; -- one;\n\nend -- p \n^\n\nSET TERM ; ^\n");
  // The two moved terminators are V's ";" and P's "^".
  EXPECT_EQ(repaired, 2u);
}

// Exercises the multiset comparison, the text of a difference and the gtest assertion built on
// both.
TEST(CompareExtracts, ComparesAsMultisetsAndShowsTheFirstDifferences) {
  // `before` holds A twice and `after` once, so exactly one A is missing; B and D match in any
  // order, and C is extra.
  ExtractDifference difference =
      CompareExtracts({"A", "B", "A", "D"}, {"D", "C", "A", "B"});
  EXPECT_EQ(difference.missing, std::vector<std::string>{"A"});
  EXPECT_EQ(difference.extra, std::vector<std::string>{"C"});
  EXPECT_FALSE(difference.Same());
  // Same order-free check as above, but with nothing left over on either side.
  EXPECT_TRUE(CompareExtracts({"A", "B"}, {"B", "A"}).Same());
  EXPECT_TRUE(SameMetadata({"A", "B"}, {"B", "A"}));

  // Four statements against one leaves S1, S3 and S4 missing.
  std::vector<std::string> many = {"S1", "S2", "S3", "S4"};
  // With `shown` at 2 only S1 and S3 are listed and the third is counted as "(1 more)"; a side
  // with no statements prints only its count line, with no colon and no list.
  EXPECT_EQ(DescribeDifference(CompareExtracts(many, {"S2"}), 2),
            "3 statements missing (before, not after):\n  S1\n  S3\n"
            "  ... (1 more)\n0 statements extra (after, not before)\n");
  ::testing::AssertionResult result = SameMetadata({"X"}, {"Y"});
  EXPECT_FALSE(result);
  EXPECT_THAT(result.message(), HasSubstr("missing (before, not after):\n  X\n"));
  EXPECT_THAT(result.message(), HasSubstr("extra (after, not before):\n  Y\n"));
}

// --- round trips through isql's own extract -----------------------------------

struct FixtureCase {
  // The fixture script's file name, as passed to FixtureCopy.
  const char* fixture;
  // The SQL dialect of the database built from that script; also the dialect of the copy made from
  // its extract.
  int dialect;
};

// Covers both dialects, so the extract's "SET SQL DIALECT n" and dialect-specific syntax are tried
// in a round trip.
const FixtureCase kRoundTripFixtures[] = {
    {"recreate_dialect3.sql", 3},
    {"recreate_dialect1.sql", 1},
    {"mdprune_dialect3.sql", 3},
};

// For each fixture: extract, turn the database into a loadable script, build a new database from
// it, extract again, and require the same multiset of statements.
TEST(ExtractMetadata, FixturesComeBackEqualThroughANewDatabase) {
  for (const FixtureCase& c : kRoundTripFixtures) {
    SCOPED_TRACE(c.fixture);
    const std::string db = FixtureCopy(c.fixture, c.dialect);
    const std::vector<std::string> before = ExtractMetadata(db);
    // ASSERT stops the whole test, not just this fixture, when the dialect statement is absent,
    // since the comparison below would mean nothing without it.
    ASSERT_THAT(before, Contains("SET SQL DIALECT " + std::to_string(c.dialect)));
    // The copy is created with the default character set NONE, so SameMetadata holds only if the
    // fixture's own "DEFAULT CHARACTER SET" statement is NONE too.
    const std::string copy = DatabaseFromExtract(LoadableExtract(db), c.dialect);
    EXPECT_TRUE(SameMetadata(before, ExtractMetadata(copy)));
  }
}

// Checks the statements that ExtractMetadata adds or keeps beyond what isql's plain output
// defines.
TEST(ExtractMetadata, HoldsWhatIsqlLeavesOut) {
  const std::string db = FixtureCopy("recreate_dialect3.sql", 3);
  const std::vector<std::string> statements = ExtractMetadata(db);
  // This comes from CatalogFacts, while the CREATE INDEX below comes from isql; both must be
  // present for the inactive state to be compared.
  EXPECT_THAT(statements, Contains("ALTER INDEX IX_ORDERS_NOTE INACTIVE"));
  // isql prints the inactive index as if it were active.
  EXPECT_THAT(statements, Contains("CREATE INDEX IX_ORDERS_NOTE ON ORDERS (NOTE)"));
  // An ON CONNECT trigger is not fired by the extract: it would set nothing
  // visible here, but one that fails would make the extract fail.
  EXPECT_THAT(statements, Contains(HasSubstr("CREATE TRIGGER DB_CONNECT")));
  // The default character set is kept as a statement even when it is NONE, so a copy made with
  // another default would differ.
  EXPECT_THAT(statements, Contains("DEFAULT CHARACTER SET NONE"));
}

// Each case alters a fresh copy of the fixture and states the exact difference the comparison must
// report.
TEST(ExtractMetadata, CatchesALostOrChangedDefinition) {
  struct Case {
    const char* label;
    std::string change;
    // What the changed database's extract lacks, and what it holds instead.
    std::vector<std::string> missing;
    std::vector<std::string> extra;
  };
  // The header and the rest are split so that the two stub statements below differ only in " = 5".
  const std::string add_order_header =
      "CREATE OR ALTER PROCEDURE P_ADD_ORDER (ID INTEGER NOT NULL, CUST INTEGER, "
      "AMOUNT D_AMOUNT";
  const std::string add_order_rest =
      ", NOTE VARCHAR(40) CHARACTER SET ISO8859_1 = 'n/a') AS BEGIN EXIT; END";
  // The changed-comment and exception cases differ only by a doubled blank inside quotes, which
  // normalisation keeps, so those blanks are compared.
  const std::vector<Case> cases = {
      {"a dropped grant", "revoke select on customer from public;",
       {"GRANT SELECT ON CUSTOMER TO PUBLIC"}, {}},
      {"a grant to a procedure", "revoke select on orders from procedure p_orders_of;",
       {"GRANT SELECT ON ORDERS TO PROCEDURE P_ORDERS_OF"}, {}},
      {"a grant to a trigger", "revoke insert on customer from trigger v_updatable_bi;",
       {"GRANT INSERT ON CUSTOMER TO TRIGGER V_UPDATABLE_BI"}, {}},
      {"one privilege of several", "revoke delete on \"Order Line\" from \"Role Mixed\";",
       {"GRANT DELETE ON \"Order Line\" TO ROLE \"Role Mixed\""}, {}},
      {"a lost grant option", "revoke grant option for select on orders from user clerk;",
       {"GRANT SELECT ON ORDERS TO USER CLERK WITH GRANT OPTION"},
       {"GRANT SELECT ON ORDERS TO USER CLERK"}},
      {"a changed comment", "comment on table customer is 'people  who order';",
       {"COMMENT ON TABLE CUSTOMER IS 'people who order'"},
       {"COMMENT ON TABLE CUSTOMER IS 'people  who order'"}},
      {"a lost parameter comment", "comment on parameter p_add_order.amount is null;",
       {"COMMENT ON PROCEDURE PARAMETER P_ADD_ORDER.AMOUNT IS 'what it costs'"}, {}},
      {"a lost comment on a package's procedure",
       "comment on procedure pk_tools.log_it is null;",
       {"COMMENT ON PROCEDURE PK_TOOLS.LOG_IT IS 'writes the audit log'"}, {}},
      {"an inactive index made active", "alter index ix_orders_note active;",
       {"ALTER INDEX IX_ORDERS_NOTE INACTIVE"}, {}},
      {"a unique index made plain",
       "drop index ix_customer_upper;\n"
       "create index ix_customer_upper on customer computed by (upper(name));",
       {"CREATE UNIQUE INDEX IX_CUSTOMER_UPPER ON CUSTOMER COMPUTED BY (upper(name))"},
       {"CREATE INDEX IX_CUSTOMER_UPPER ON CUSTOMER COMPUTED BY (upper(name))"}},
      {"a foreign key's rule",
       "alter table orders drop constraint fk_orders_customer;\n"
       "alter table orders add constraint fk_orders_customer foreign key (customer_id)\n"
       "  references customer (id) on update cascade;",
       {"ALTER TABLE ORDERS ADD CONSTRAINT FK_ORDERS_CUSTOMER FOREIGN KEY (CUSTOMER_ID) "
        "REFERENCES CUSTOMER (ID) ON UPDATE CASCADE ON DELETE CASCADE"},
       {"ALTER TABLE ORDERS ADD CONSTRAINT FK_ORDERS_CUSTOMER FOREIGN KEY (CUSTOMER_ID) "
        "REFERENCES CUSTOMER (ID) ON UPDATE CASCADE"}},
      {"a missing WITH CHECK OPTION",
       "alter view v_big_orders (order_id, cust, amount) as\n"
       "  select o.id, o.customer_id, o.amount from orders o where o.amount > 10;",
       {"CREATE VIEW V_BIG_ORDERS (ORDER_ID, CUST, AMOUNT) AS select o.id, "
        "o.customer_id, o.amount from orders o where o.amount > 10 with check option"},
       {"CREATE VIEW V_BIG_ORDERS (ORDER_ID, CUST, AMOUNT) AS select o.id, "
        "o.customer_id, o.amount from orders o where o.amount > 10"}},
      {"a parameter's lost default",
       "set term ^;\n"
       "alter procedure p_add_order (id integer not null, cust integer,\n"
       "    amount d_amount, note varchar(40) character set iso8859_1 = 'n/a')\n"
       "as begin insert into orders (id, customer_id, amount, note)\n"
       "  values (:id, :cust, :amount, :note); end^\nset term ;^",
       {add_order_header + " = 5" + add_order_rest,
        "ALTER PROCEDURE P_ADD_ORDER (ID INTEGER NOT NULL, CUST INTEGER, AMOUNT "
        "D_AMOUNT = 5, NOTE VARCHAR(40) CHARACTER SET ISO8859_1 = 'n/a') AS begin if "
        "(amount < 0) then exception e_negative; insert into orders (id, customer_id, "
        "amount, note) values (:id, :cust, :amount, :note); end"},
       {add_order_header + add_order_rest,
        "ALTER PROCEDURE P_ADD_ORDER (ID INTEGER NOT NULL, CUST INTEGER, AMOUNT "
        "D_AMOUNT, NOTE VARCHAR(40) CHARACTER SET ISO8859_1 = 'n/a') AS begin insert "
        "into orders (id, customer_id, amount, note) values (:id, :cust, :amount, "
        ":note); end"}},
      {"a trigger's position", "alter trigger orders_bi position 7;",
       {"CREATE TRIGGER ORDERS_BI FOR ORDERS ACTIVE BEFORE INSERT OR UPDATE POSITION 5 "
        "as begin if (new.amount < 0) then exception e_negative; end"},
       {"CREATE TRIGGER ORDERS_BI FOR ORDERS ACTIVE BEFORE INSERT OR UPDATE POSITION 7 "
        "as begin if (new.amount < 0) then exception e_negative; end"}},
      {"an inactive trigger made active", "alter trigger orders_ad active;",
       {"CREATE TRIGGER ORDERS_AD FOR ORDERS INACTIVE AFTER DELETE POSITION 0 as "
        "begin insert into audit_log (id, what) values (old.id, 'deleted'); end"},
       {"CREATE TRIGGER ORDERS_AD FOR ORDERS ACTIVE AFTER DELETE POSITION 0 as "
        "begin insert into audit_log (id, what) values (old.id, 'deleted'); end"}},
      {"an exception's message", "alter exception e_negative 'amount below  zero';",
       {"CREATE EXCEPTION E_NEGATIVE 'amount below zero'"},
       {"CREATE EXCEPTION E_NEGATIVE 'amount below  zero'"}},
  };
  // `before` is read once from an untouched copy; each case works on its own new copy, so changes
  // never add up across cases.
  const std::string original = FixtureCopy("recreate_dialect3.sql", 3);
  const std::vector<std::string> before = ExtractMetadata(original);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string changed = FixtureCopy("recreate_dialect3.sql", 3);
    // The trailing commit makes the change durable before the extract reads it.
    Isql(changed, c.change + "\ncommit;\n", 3);
    ExtractDifference difference = CompareExtracts(before, ExtractMetadata(changed));
    EXPECT_EQ(difference.missing, c.missing);
    EXPECT_EQ(difference.extra, c.extra);
    // Every case lists at least one missing statement, which this line relies on when it reads the
    // first entry.
    EXPECT_THAT(DescribeDifference(difference), HasSubstr("  " + c.missing[0] + "\n"));
  }
}

// --- row snapshots ------------------------------------------------------------

TEST(RowSnapshot, CountsEveryTableAndChangesWithAnyRow) {
  // Snapshots the row data of the same fixture, then checks that each single change shows up in
  // its own table only.
  const std::string original = FixtureCopy("recreate_dialect3.sql", 3);
  const std::map<std::string, std::string> before = RowSnapshot(original);
  // The fixture holds five tables, including the two log tables.
  ASSERT_EQ(before.size(), 5u);
  EXPECT_THAT(before.at("CUSTOMER"), HasSubstr("2 rows, checksum "));
  EXPECT_THAT(before.at("Order Line"), HasSubstr("2 rows, checksum "));
  // The trigger on "Order Line" logged the fixture's two lines.
  EXPECT_THAT(before.at("AUDIT_LOG"), HasSubstr("2 rows, checksum "));
  // An empty table gives a checksum of 0.
  EXPECT_EQ(before.at("DDL_LOG"), "0 rows, checksum 0");
  // A second, separate copy must give the same snapshot, so the snapshot does not depend on the
  // file it was taken from.
  EXPECT_EQ(RowSnapshot(FixtureCopy("recreate_dialect3.sql", 3)), before);

  // A data change and the only table whose snapshot it may alter.
  struct Case {
    const char* label;
    std::string change;
    std::string table;
  };
  // The changes to "Order Line" go through a connection whose trigger logs
  // them in AUDIT_LOG, which is put back as it was before the commit.
  const std::vector<Case> cases = {
      {"a changed value", "update customer set code = 'A2' where id = 1;", "CUSTOMER"},
      {"a value made NULL", "update customer set \"Mixed Case\" = null where id = 2;",
       "CUSTOMER"},
      {"values swapped between rows",
       "update \"Order Line\" set \"qty \"\"x\"\"\" = 7 where line_no = 1;\n"
       "update \"Order Line\" set \"qty \"\"x\"\"\" = 1 where line_no = 2;",
       "Order Line"},
      {"a deleted row", "delete from \"Order Line\" where line_no = 2;",
       "Order Line"},
  };
  // The swap case keeps the column's set of values and the row count of 2, so its entry can only
  // change if the checksum depends on which row holds which value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string changed = FixtureCopy("recreate_dialect3.sql", 3);
    // Copies AUDIT_LOG into KEEP_LOG before the change and writes it back after, undoing the
    // trigger's logging; KEEP_LOG is dropped at the end so the snapshot again counts five tables.
    Isql(changed,
         "create table keep_log (id integer, what varchar(60));\ncommit;\n"
         "insert into keep_log select * from audit_log;\n" + c.change +
         "\ndelete from audit_log;\ninsert into audit_log select * from keep_log;\n"
         "commit;\ndrop table keep_log;\ncommit;\n",
         3);
    // Copying the one changed entry back from `before` makes the full-map comparison below check
    // that every other table is untouched.
    std::map<std::string, std::string> after = RowSnapshot(changed);
    EXPECT_NE(after.at(c.table), before.at(c.table));
    after[c.table] = before.at(c.table);
    EXPECT_EQ(after, before) << "only " << c.table << " may change";
  }
}

// A dialect-1 fixture, whose table names here appear unquoted, such as ORDER_LINE.
TEST(RowSnapshot, ReadsDialectOneTables) {
  const std::map<std::string, std::string> snapshot =
      RowSnapshot(FixtureCopy("recreate_dialect1.sql", 1));
  EXPECT_THAT(snapshot.at("ORDER_LINE"), HasSubstr("2 rows, checksum "));
  // A table with rows must not come out with a zero checksum.
  EXPECT_THAT(snapshot.at("ORDERS"), Not(HasSubstr("checksum 0")));
}

// --- the metadata_compare program ---------------------------------------------

TEST(MetadataCompare, ExitCodeSaysSameDifferentOrUnreadable) {
  // Two untouched copies must compare as equal; the third loses a grant and gains a customer row.
  const std::string first = FixtureCopy("recreate_dialect3.sql", 3);
  const std::string second = FixtureCopy("recreate_dialect3.sql", 3);
  const std::string changed = FixtureCopy("recreate_dialect3.sql", 3);
  Isql(changed,
       "revoke select on customer from public;\n"
       "insert into customer (id, name) values (3, 'Cy');\ncommit;\n",
       3);
  // The expected "same" output names the statement count, taken here from the library on the first
  // copy.
  const size_t statements = ExtractMetadata(first).size();

  // "-rows" makes the program compare row snapshots as well as metadata.
  ProgramResult same = RunProgram(IBTEST_METADATA_COMPARE, {"-rows", first, second},
                                  {"ISC_USER", "ISC_PASSWORD"});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(same.out, "same metadata: " + std::to_string(statements) +
                          " statements\nsame rows: 5 tables\n");

  // Exit code 1 means the databases differ; the output shows the lost grant and the CUSTOMER row
  // count going from 2 to 3.
  ProgramResult differ = RunProgram(IBTEST_METADATA_COMPARE, {"-rows", first, changed},
                                    {"ISC_USER", "ISC_PASSWORD"});
  EXPECT_EQ(differ.exit_code, 1) << differ.err;
  EXPECT_THAT(differ.out, HasSubstr("1 statements missing (before, not after):\n"
                                    "  GRANT SELECT ON CUSTOMER TO PUBLIC\n"));
  EXPECT_THAT(differ.out, HasSubstr("the rows differ:\n  CUSTOMER: 2 rows, checksum "));
  EXPECT_THAT(differ.out, HasSubstr(" -> 3 rows, checksum "));

  // A database that does not exist makes isql -x fail, which the program reports on standard error
  // with exit code 2.
  ProgramResult missing = RunProgram(
      IBTEST_METADATA_COMPARE, {first, TempPath("no-such.fdb")}, {"ISC_USER", "ISC_PASSWORD"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_THAT(missing.err, HasSubstr("metadata_compare: isql -x on "));

  // A single argument is a usage error, which also exits with 2.
  ProgramResult usage = RunProgram(IBTEST_METADATA_COMPARE, {first});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_THAT(usage.err, HasSubstr("usage: metadata_compare"));
}

}  // namespace
}  // namespace ibtest
