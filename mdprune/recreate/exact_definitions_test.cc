// -recreate FILE gives back each definition as the catalog held it, where a
// near form would load and differ: privileges on the grantee of their kind,
// computed columns of the type the server stored, the names users chose
// however they begin, texts byte for byte (trailing blanks, messages that
// are not UTF-8), the comments on constraints' indices, and objects whose
// statements read alike. The script is replayed as a DBA runs it
// (isql -bail -ch UTF8): the extract, the rows and a catalog query come
// back as they were.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "metadata_extract.h"
#include "row_snapshot.h"
#include "run_program.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

struct ExactCase {
  const char* what;
  const char* sql;  // the database, dialect 3
  // The connection character set that loads `sql` and the database's
  // default character set; both empty: NONE.
  const char* charset;
  std::vector<std::string> args;  // besides -database and -recreate
  // A catalog query whose rows the run changes and the script must give
  // back.
  const char* facts;
};

// Each column of T: its type as rdb$fields holds it, and its position.
const char kColumnTypes[] =
    "select trim(rf.rdb$field_name) || ' ' || f.rdb$field_type || '/' || "
    "coalesce(f.rdb$field_sub_type, '-') || '/' || f.rdb$field_length || '/' || "
    "coalesce(f.rdb$field_scale, '-') || '/' || coalesce(f.rdb$field_precision, '-') || '/' "
    "|| coalesce(f.rdb$character_length, '-') || '/' || coalesce(f.rdb$segment_length, '-') "
    "|| '/' || coalesce(f.rdb$character_set_id, '-') || '/' || "
    "coalesce(f.rdb$collation_id, '-') || ' ' || rf.rdb$field_position "
    "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "where rf.rdb$relation_name = 'T' order by 1";

const ExactCase kCases[] = {
    {"a user's privileges beside a role of the same name",
     "create table t (id integer);\n"
     "create view v as select id from t;\n"
     "create role auditor;\n"
     "grant select on v to user auditor with grant option;\n"
     "grant delete on v to user auditor;\n"
     "grant update on v to role auditor;\n"
     "set term ^;\n"
     "create procedure p as begin delete from v; end^\n"
     "set term ;^\n"
     "grant delete on v to procedure p;\n",
     "", {"-v", "v"},
     "select trim(rdb$user) || ' ' || rdb$user_type || ' ' || trim(rdb$privilege) || ' ' || "
     "rdb$grant_option || ' ' || coalesce(trim(rdb$field_name), '-') "
     "from rdb$user_privileges where rdb$relation_name = 'V' order by 1"},
    {"computed columns of the types the server derived and of declared ones",
     "create table t (id integer, a numeric(9, 2), "
     "n varchar(20) character set win1251 collate pxw_cyrl, bl blob sub_type text, "
     "bb blob sub_type 0 segment size 0);\n"
     "alter table t add c_scaled computed by (a / 2);\n"
     "alter table t add c_declared numeric(18, 3) computed by (a * 4.5);\n"
     "alter table t add c_collated computed by (n || 'x');\n"
     "alter table t add c_text computed by (bl);\n"
     "alter table t add c_segment blob sub_type 0 segment size 0 computed by (bb);\n"
     "alter table t add c_80 blob sub_type text computed by (bl);\n"
     "alter table t add c_wide varchar(30) character set win1251 computed by (n);\n"
     "alter table t add last_one integer;\n"
     "insert into t (id, a, n, bl, bb) values (1, 2.5, 'abc', 'text', 'bytes');\n",
     "", {"-column", "t.a", "t.n", "t.bl", "t.bb"}, kColumnTypes},
    {"names users chose that begin like the server's",
     "create table t (id integer not null, b integer not null, c integer not null, "
     "d integer not null);\n"
     "create table r (id integer not null, t_id integer);\n"
     "alter table t add constraint integ_balance_not_negative check (b >= 0);\n"
     "alter table t add constraint d_unique unique (d) using index rdb$900;\n"
     "alter table t add constraint integ_primary primary key (id) "
     "using index rdb$primary_by_hand;\n"
     "alter table t add constraint integ_0a unique (b) using index rdb$1a;\n"
     "alter table t add unique (c);\n"
     "alter table r add constraint integ_r_fk foreign key (t_id) references t (id) "
     "using index rdb$foreign_t;\n"
     "alter table r add foreign key (t_id) references t (id);\n",
     "", {"-c", "*"},
     "select trim(c.rdb$constraint_name) || ' ' || c.rdb$constraint_type || ' ' || "
     "coalesce(trim(c.rdb$index_name), '-') from rdb$relation_constraints c "
     "where c.rdb$relation_name in ('T', 'R') and c.rdb$constraint_type <> 'NOT NULL' and "
     "trim(c.rdb$constraint_name) not similar to 'INTEG\\_[0-9]+' escape '\\' order by 1"},
    {"a message's trailing blanks",
     "create exception e_padded 'padded  ';\n"
     "create exception e_blank ' ';\n",
     "", {"-x", "e_padded", "e_blank"},
     "select trim(rdb$exception_name) || ' [' || rdb$message || ']' from rdb$exceptions "
     "order by 1"},
    {"a message in WIN1251 of a WIN1251 database",
     "create table t (id integer);\n"
     "create exception e_cyrillic '\xcd\xe5\xf2 \xf2\xe0\xea\xee\xe3\xee \xe8\xec\xe5\xed\xe8 ';\n"
     "set term ^;\n"
     "create procedure p as begin if (exists(select * from t)) then exception e_cyrillic; "
     "end^\n"
     "set term ;^\n"
     "create view v as select id from t;\n",
     "WIN1251", {"-x", "e_cyrillic", "-v", "v"},
     "select trim(rdb$exception_name) || ' ' || "
     "cast(rdb$message as varchar(1100) character set octets) from rdb$exceptions "
     "order by 1"},
    {"comments on the indices of keys",
     "create table t (id integer not null, b integer not null, c integer);\n"
     "create table r (id integer not null, t_id integer);\n"
     "alter table t add constraint pk_t primary key (id);\n"
     "alter table t add constraint uq_b unique (b) using index t_b_idx;\n"
     "alter table r add constraint fk_r_t foreign key (t_id) references t (id);\n"
     "comment on index pk_t is 'the key';\n"
     "comment on index t_b_idx is 'one b a row';\n"
     "comment on index fk_r_t is 'the row of t';\n"
     "alter table r add primary key (id);\n"
     "commit;\n"
     "set term ^;\n"
     "execute block as declare n varchar(63); begin\n"
     "  select trim(rdb$index_name) from rdb$relation_constraints\n"
     "  where rdb$relation_name = 'R' and rdb$constraint_type = 'PRIMARY KEY' into n;\n"
     "  execute statement 'comment on index ' || n || ' is ''named by the server''';\n"
     "end^\n"
     "set term ;^\n",
     "", {"-c", "*"},
     "select trim(rdb$index_name) || ' ' || "
     "coalesce(cast(rdb$description as varchar(100)), '-') from rdb$indices "
     "where rdb$relation_name in ('T', 'R') order by 1"},
    {"two unnamed checks alike on one table",
     "create table t (id integer, b integer);\n"
     "alter table t add check (b > 0);\n"
     "alter table t add check (b > 0);\n"
     "alter table t add check (id > 0);\n",
     "", {"-c", "*"},
     "select trim(rdb$relation_name) || ' ' || count(*) from rdb$relation_constraints "
     "where rdb$constraint_type = 'CHECK' group by rdb$relation_name order by 1"},
};

TEST(ExactDefinitions, TheScriptGivesBackWhatANearFormWouldChange) {
  for (const ExactCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string charset = c.charset;
    const ibtest::ExtractOptions options{"", "", charset};
    const std::string db =
        charset.empty() ? ibtest::DatabaseFromSql(c.sql, 3)
                        : ibtest::DatabaseFromExtract(c.sql, 3, options, charset);
    const std::vector<std::string> before = ibtest::ExtractMetadata(db, options);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db, options);
    const std::vector<std::string> facts = Catalog(db, c.facts);
    const std::string script = db + ".recreate.sql";
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", script});
    Outcome run = RunOn(db, args);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(Catalog(db, c.facts), facts) << "nothing was dropped";
    ibtest::ProgramResult replay = ibtest::RunProgram(
        MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", "-i", script, db});
    EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err << ReadFile(script);
    EXPECT_EQ(replay.err, "");
    EXPECT_EQ(Catalog(db, c.facts), facts) << ReadFile(script);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db, options)));
    EXPECT_EQ(ibtest::RowSnapshot(db, options), rows);
  }
}

}  // namespace
}  // namespace mdprune
