// The names a source text refers to: whole identifiers outside comments,
// literals read again as statement text, quoted names on dialect 3.

#include "scans/source_references.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixture_database.h"

namespace mdprune {
namespace {

std::vector<std::string> NamesIn(const std::string& source, int dialect) {
  std::vector<std::string> names;
  ForEachReferencedName(source, dialect,
                        [&names](const std::string& name) { names.push_back(name); });
  return names;
}

std::string WithoutTrailingBlanks(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

struct Case {
  std::string source;
  std::string name;
  std::vector<int> dialects;
  bool refers;
};

const std::vector<int> kBoth = {1, 3};
const std::vector<int> kOne = {1};
const std::vector<int> kThree = {3};

// A literal holding `text`, its quotes doubled.
std::string Literal(const std::string& text) {
  std::string literal = "'";
  for (char c : text) {
    literal += c;
    if (c == '\'') literal += c;
  }
  return literal + "'";
}

// A hexadecimal literal x'...' of the bytes of `text`.
std::string HexLiteral(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string literal = "x'";
  for (char c : text) {
    literal += kDigits[static_cast<unsigned char>(c) >> 4];
    literal += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return literal + "'";
}

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

TEST(SourceReferences, NamesByTheLexerRules) {
  const std::string kName = "IDX_T_A";
  const std::vector<Case> cases = {
      // Whole identifiers, upper-cased.
      {"plan (t index (idx_t_a))", kName, kBoth, true},
      {"PLAN (T INDEX (IDX_T_AB))", kName, kBoth, false},
      {"idx_t_a", kName, kBoth, true},
      {"Idx_T_a plan", kName, kBoth, true},
      {"plan idx_t_a", kName, kBoth, true},
      {"my_idx_t_a", kName, kBoth, false},
      {"idx_t_a$", kName, kBoth, false},
      {"idx_t_a1", kName, kBoth, false},
      {"idx_t_a_", kName, kBoth, false},
      {"idx_t", kName, kBoth, false},
      // A run that starts with no letter names nothing, not even its tail.
      {"1idx_t_a", kName, kBoth, false},
      {"_idx_t_a", kName, kBoth, false},
      {"$idx_t_a", kName, kBoth, false},
      // Anything else separates words.
      {":idx_t_a", kName, kBoth, true},
      {"t.idx_t_a", kName, kBoth, true},
      {"x=idx_t_a;", kName, kBoth, true},
      {"a-idx_t_a", kName, kBoth, true},
      {"a/idx_t_a", kName, kBoth, true},
      {"idx_t_a'x'", kName, kBoth, true},
      {"'x'idx_t_a", kName, kBoth, true},
      {"''idx_t_a", kName, kBoth, true},
      {std::string("a\0idx_t_a", 9), kName, kBoth, true},
      // Bytes above 127 continue a word; ASCII letters alone are upper-cased.
      {"\xc3\xa9idx_t_a", kName, kBoth, false},
      {"idx_t_a\xc3\xa9", kName, kBoth, false},
      {"\xc3\xa9 idx_t_a \xc3\xa9", kName, kBoth, true},
      {"idx_\xc3\xa9", "IDX_\xc3\xa9", kBoth, true},
      {"idx_\xc3\xa9", "IDX_\xc3\x89", kBoth, false},
      // Nothing refers to an empty name; an empty source to nothing. A name
      // padded as the catalog holds it is the same name.
      {"", kName, kBoth, false},
      {"idx_t_a \"\" ''", "", kBoth, false},
      {"idx_t_a", "IDX_T_A        ", kBoth, true},
      // Line comments end at an LF, and (as the server has it) at a CR.
      {"-- PLAN (T INDEX (IDX_T_A))", kName, kBoth, false},
      {"x--idx_t_a", kName, kBoth, false},
      {"-- x\nidx_t_a", kName, kBoth, true},
      {"-- x\r\nidx_t_a", kName, kBoth, true},
      {"-- x\ridx_t_a", kName, kBoth, true},
      {"-- x\r\n-- idx_t_a\r\nend", kName, kBoth, false},
      {"a - - idx_t_a", kName, kBoth, true},
      // Block comments do not nest; an unterminated one runs to the end.
      {"/* PLAN (T INDEX (IDX_T_A)) */", kName, kBoth, false},
      {"/* unterminated idx_t_a", kName, kBoth, false},
      {"idx_t_a/*c*/", kName, kBoth, true},
      {"/**/idx_t_a", kName, kBoth, true},
      {"/* a **/idx_t_a", kName, kBoth, true},
      {"/*/ idx_t_a */", kName, kBoth, false},
      {"/* a * / idx_t_a", kName, kBoth, false},
      {"/* /* */ idx_t_a */", kName, kBoth, true},
      {"/* 'x */ idx_t_a", kName, kBoth, true},
      {"-- 'x\nidx_t_a'", kName, kBoth, true},
      {"a / * idx_t_a", kName, kBoth, true},
      // Quoted names on dialect 3: exactly their content, trailing blanks
      // dropped; on dialect 1 "..." is a literal, read again.
      {"\"IDX_T_A\"", kName, kBoth, true},
      {"\"idx_t_a\"", kName, kThree, false},
      {"\"idx_t_a\"", kName, kOne, true},
      {"\"IDX_T_A   \"", kName, kThree, true},
      {"\"  IDX_T_A\"", kName, kThree, false},
      {"\"IDX_T_A x\"", kName, kThree, false},
      {"\"-- x\" idx_t_a", kName, kBoth, true},
      {"\"-- idx_t_a\"", kName, kBoth, false},
      {"\"say \"\"hi\"\" idx_t_a\"", kName, kOne, true},
      {"\"say \"\"hi\"\" idx_t_a\"", kName, kThree, false},
      {"\"my idx\"", "my idx", kThree, true},
      {"my idx", "my idx", kThree, false},
      {"\"MY IDX\"", "my idx", kThree, false},
      {"\"my  idx\"", "my idx", kThree, false},
      {"\"my idx\"", "my", kThree, false},
      {"'\"my idx\"'", "my idx", kThree, true},
      {"\"a\"\"b\"", "a\"b", kThree, true},
      {"\"a\"\"b\"", "a", kThree, false},
      {"\"unterminated idx_t_a", kName, kThree, false},
      {"\"IDX_T_A", kName, kThree, true},
      // Literals count: their content is read again as statement text.
      {"execute statement 'select 1 from t plan (t index (idx_t_a))'", kName, kBoth, true},
      {"'-- idx_t_a'", kName, kBoth, false},
      {"'-- x' || idx_t_a", kName, kBoth, true},
      {"'/* x' || idx_t_a", kName, kBoth, true},
      {"'it''s idx_t_a'", kName, kBoth, true},
      {"'x''-- idx_t_a'", kName, kBoth, false},
      {"'x' '-- idx_t_a'", kName, kBoth, false},
      {"'unterminated idx_t_a", kName, kBoth, true},
      {"'unterminated -- idx_t_a", kName, kBoth, false},
      {"'\"IDX_T_A\"'", kName, kThree, true},
      {"'\"idx_t_a\"'", kName, kThree, false},
      {"'''-- idx_t_a'''", kName, kBoth, false},
      {"'''idx_t_a'''", kName, kBoth, true},
      {"'\"it''s\"'", "it's", kThree, true},
      {"'execute statement ''select \"it''''s\" from t'''", "it's", kThree, true},
      {"'execute statement ''select \"it''''s\" from t'''", "it''s", kThree, false},
      {"\"'-- x\" idx_t_a", kName, kOne, true},
      {"\"'--\" idx_t_a", kName, kOne, true},
      {"'\"--' idx_t_a", kName, kOne, true},
      // q'...' literals: the pairs (), [], {}, <>, or one byte repeated; a
      // closing byte not followed by a quote is content. Read wrongly (as
      // q then '...'), each of these sources would name IDX_T_A outside a
      // comment.
      {"q'{'}'--' idx_t_a", kName, kBoth, false},
      {"Q'{'}'--' idx_t_a", kName, kBoth, false},
      {"q'(')'--' idx_t_a", kName, kBoth, false},
      {"q'[']'--' idx_t_a", kName, kBoth, false},
      {"q'<'>'--' idx_t_a", kName, kBoth, false},
      {"q'!'!'--' idx_t_a", kName, kBoth, false},
      {"q'x'x'--' idx_t_a", kName, kBoth, false},
      {"q' ' '--' idx_t_a", kName, kBoth, false},
      {"q'\n'\n'--' idx_t_a", kName, kBoth, false},
      {"q'{a}b'}'--' idx_t_a", kName, kBoth, false},
      {"q'!a!!'--' idx_t_a", kName, kBoth, false},
      {"q'-x-- idx_t_a-'", kName, kBoth, false},
      {"q'{a}b}'", "AB", kBoth, false},
      // ... and these would name it only inside one.
      {"q'{ '/*' }' idx_t_a", kName, kBoth, true},
      {"q'{plan (t index (idx_t_a))}'", kName, kBoth, true},
      {"q'{-- idx_t_a}'", kName, kBoth, false},
      {"q'{-- x}' idx_t_a", kName, kBoth, true},
      {"q'{x}'idx_t_a", kName, kBoth, true},
      {"q'{\"IDX_T_A\"}'", kName, kThree, true},
      {"q'{ idx_t_a", kName, kBoth, true},
      {"q'{ -- idx_t_a", kName, kBoth, false},
      // Only a lone q opens one: xq is a word, the literal '{' follows.
      {"xq'{'--' idx_t_a", kName, kBoth, false},
      {"'q''{''}''--'' idx_t_a'", kName, kBoth, false},
      // x'...' of an even number of hex digits is a binary literal: its x is
      // no name, and the bytes it spells are read as statement text.
      {"x'41'", "X", kBoth, false},
      {"X'41' || x''", "X", kBoth, false},
      {"x'ABCD'", "ABCD", kBoth, false},
      {"x'41'idx_t_a", kName, kBoth, true},
      {"execute statement " + HexLiteral("select 1 from t plan (t index (idx_t_a))"),
       kName, kBoth, true},
      {"execute statement X" + HexLiteral("idx_t_a").substr(1), kName, kBoth, true},
      {"execute statement " + HexLiteral("-- idx_t_a"), kName, kBoth, false},
      {"execute statement " + HexLiteral("'-- x' idx_t_a"), kName, kBoth, true},
      {"execute statement " + HexLiteral("\"IDX_T_A\""), kName, kThree, true},
      {Literal("execute statement " + HexLiteral("idx_t_a")), kName, kBoth, true},
      {"'execute statement x''' || 'idx_t_a'", kName, kBoth, true},
      // Else, as the server reads it, x is a name and '...' a literal: an
      // odd number of digits, or anything else than hex digits inside.
      {"x'414'", "X", kBoth, true},
      {"x'41 42'", "X", kBoth, true},
      {"x'AB CD'", "CD", kBoth, true},
      {"x'ABG'", "ABG", kBoth, true},
      {"x'AB-- idx_t_a'", kName, kBoth, false},
      {"x'AB-- x' || idx_t_a", kName, kBoth, true},
      {"x'A", "X", kBoth, true},
      {"x'A", "A", kBoth, true},
      {"x'", "X", kBoth, true},
      {"ax'41'", "AX", kBoth, true},
      {"ax'ABCD'", "ABCD", kBoth, true},
  };
  for (const Case& c : cases) {
    for (int dialect : c.dialects) {
      SCOPED_TRACE("source [" + c.source + "] name [" + c.name + "] dialect " +
                   std::to_string(dialect));
      EXPECT_EQ(RefersTo(c.source, c.name, dialect), c.refers);
      // The names listed agree with the test for one.
      bool listed = false;
      for (const std::string& name : NamesIn(c.source, dialect)) {
        listed = listed || (!c.name.empty() && name == WithoutTrailingBlanks(c.name));
      }
      EXPECT_EQ(listed, c.refers);
    }
  }
}

TEST(SourceReferences, ListsEveryNameInOrderWithDuplicates) {
  const std::string source =
      "select a, \"Mixed Case  \", t.b from t where x = :p -- c idx\r\n"
      "and 'execute statement ''select idx from u''' /* d */ || q'{x}' || Q "
      "|| \"\" || \"   \" || \"a\"\"b\" || 1e5 || _utf8 'z' || x'41' || q";
  EXPECT_EQ(NamesIn(source, 3),
            (std::vector<std::string>{"SELECT", "A", "Mixed Case", "T", "B", "FROM", "T",
                                      "WHERE", "X", "P", "AND", "EXECUTE", "STATEMENT",
                                      "SELECT", "IDX", "FROM", "U", "X", "Q", "a\"b", "Z",
                                      "A", "Q"}));
  EXPECT_EQ(NamesIn(source, 1),
            (std::vector<std::string>{"SELECT", "A", "MIXED", "CASE", "T", "B", "FROM", "T",
                                      "WHERE", "X", "P", "AND", "EXECUTE", "STATEMENT",
                                      "SELECT", "IDX", "FROM", "U", "X", "Q", "A", "B", "Z",
                                      "A", "Q"}));
  EXPECT_EQ(NamesIn("", 3), std::vector<std::string>());
  EXPECT_EQ(NamesIn("-- only idx_t_a\n/* idx_t_a */ 1 + 2", 3), std::vector<std::string>());
}

TEST(SourceReferences, DeepNestingIsReadToTheEnd) {
  // Ten literals deep, each level doubling the quotes of the one inside.
  std::string plan = "select 1 from t plan (t index (idx_t_a))";
  std::string comment = "-- idx_t_a";
  for (int depth = 0; depth < 10; ++depth) {
    plan = "execute statement " + Literal(plan);
    comment = "execute statement " + Literal(comment);
  }
  EXPECT_TRUE(RefersTo(plan, "IDX_T_A", 3));
  EXPECT_FALSE(RefersTo(comment, "IDX_T_A", 3));
  EXPECT_EQ(NamesIn(plan, 3).back(), "IDX_T_A");
  // Unterminated q'(...' literals nest once per three bytes, far past any
  // real source; the name after them is still found, a comment is still
  // one.
  const std::string nested = Repeated("q'(", 100000);
  EXPECT_TRUE(RefersTo(nested + " idx_t_a", "IDX_T_A", 3));
  EXPECT_FALSE(RefersTo(nested + " -- idx_t_a", "IDX_T_A", 3));
  EXPECT_EQ(NamesIn(nested + " idx_t_a", 3).back(), "IDX_T_A");
}

// Random texts of the bytes that matter to the reading.
std::string RandomText(std::mt19937& random) {
  static const char* const kPieces[] = {
      "a", "idx", "Idx_1", "q", "Q", "x", "1", "_", "$", "\xc3\xa9", " ", "\n", "\r",
      "-", "--", "/", "*", "/*", "*/", "'", "''", "\"", "\"\"", "{", "}", "(", ")",
      "!", ":", ".", "q'", "q'{", "}'", "x'", "X'", "4f", "b"};
  const std::size_t count = sizeof(kPieces) / sizeof(kPieces[0]);
  std::string text;
  const int pieces = static_cast<int>(random() % 40);
  for (int i = 0; i < pieces; ++i) text += kPieces[random() % count];
  return text;
}

// Without its literals a text refers to the names of its code alone: a
// literal, of any quotes, ends where it ends for RefersTo, and what follows
// it is code again.
TEST(SourceReferences, CodeAloneLeavesLiteralsOut) {
  const std::string kName = "F_V";
  const std::vector<Case> cases = {
      {"select f_v(id) from t", kName, kBoth, true},
      {"select 'f_v(id)' from t", kName, kBoth, false},
      {"select 'it''s f_v' from t", kName, kBoth, false},
      {"select 'a' || f_v(id) || 'b' from t", kName, kBoth, true},
      {"select q'{f_v}' from t", kName, kBoth, false},
      {"select q'{'}' || f_v(1) from t", kName, kBoth, true},
      {"select x'465f56' from t", kName, kBoth, false},
      {"select \"f_v\" from t", kName, kOne, false},
      {"select \"F_V\"(id) from t", kName, kThree, true},
      {"select 1 /* f_v */ from t -- f_v", kName, kBoth, false},
      {"select 'f_v", kName, kBoth, false},
  };
  for (const Case& c : cases) {
    for (int dialect : c.dialects) {
      SCOPED_TRACE("source [" + c.source + "] dialect " + std::to_string(dialect));
      EXPECT_EQ(CodeRefersTo(c.source, c.name, dialect), c.refers);
    }
  }
  // The code's names are some of the names that RefersTo finds.
  std::mt19937 random(20261218);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = RandomText(random) + " idx";
    for (int dialect : {1, 3}) {
      if (CodeRefersTo(text, "IDX", dialect)) {
        EXPECT_TRUE(RefersTo(text, "IDX", dialect)) << text;
      }
    }
  }
}

// A literal's content is read as the text it holds, whatever that text:
// the same names, at any depth, whichever quotes hold it.
TEST(SourceReferences, ALiteralReadsAsTheTextItHolds) {
  std::mt19937 random(20240611);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = RandomText(random);
    for (int dialect : {1, 3}) {
      SCOPED_TRACE("text [" + text + "] dialect " + std::to_string(dialect));
      const std::vector<std::string> names = NamesIn(text, dialect);
      EXPECT_EQ(NamesIn(Literal(text), dialect), names);
      EXPECT_EQ(NamesIn(Literal(Literal(text)), dialect), names);
      std::vector<std::string> around = {"X"};
      around.insert(around.end(), names.begin(), names.end());
      around.push_back("Y");
      EXPECT_EQ(NamesIn("x " + Literal(text) + " y", dialect), around);
      if (text.find("}'") == std::string::npos) {
        EXPECT_EQ(NamesIn("q'{" + text + "}'", dialect), names);
      }
      // The digits of a binary literal in what a binary literal spells
      // are read as no binary literal (they are not in the source).
      if (text.find("x'") == std::string::npos && text.find("X'") == std::string::npos) {
        EXPECT_EQ(NamesIn(HexLiteral(text), dialect), names);
        EXPECT_EQ(NamesIn(Literal(HexLiteral(text)), dialect), names);
      }
      if (dialect == 1) {
        std::string quoted = "\"";
        for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        EXPECT_EQ(NamesIn(quoted + "\"", dialect), names);
      }
      // The test for one name agrees with the list.
      for (const std::string& name : names) EXPECT_TRUE(RefersTo(text, name, dialect)) << name;
      const bool listed = std::find(names.begin(), names.end(), "IDX") != names.end();
      EXPECT_EQ(RefersTo(text, "IDX", dialect), listed);
    }
  }
}

// What the server itself takes for a reference in code: the index
// dependencies it records for PLAN clauses. Where it records one, the
// procedure's source must refer to the index; in comments it records none
// and the source refers to nothing. Text run by EXECUTE STATEMENT makes no
// dependency, but refers to the index all the same.
TEST(SourceReferences, AgreesWithTheIndexDependenciesTheServerRecords) {
  struct ProcedureCase {
    std::string body;
    std::string index;
    bool depends;
    bool refers;
  };
  const std::string kSelect = "begin for select a from t where a = 1";
  const std::string kRest = " into :x do suspend; end";
  const std::vector<ProcedureCase> cases = {
      {kSelect + " plan (t index (idx_t_a))" + kRest, "IDX_T_A", true, true},
      {kSelect + " plan (t index (\"IDX_T_A\"))" + kRest, "IDX_T_A", true, true},
      {kSelect + " plan (t index (IDX_T_AB))" + kRest, "IDX_T_A", false, false},
      {kSelect + " plan (t index (IDX_T_AB))" + kRest, "IDX_T_AB", true, true},
      {kSelect + " -- plan (t index (idx_t_a))\n" + kRest, "IDX_T_A", false, false},
      {kSelect + " /* plan (t index (idx_t_a)) */" + kRest, "IDX_T_A", false, false},
      {kSelect + " -- x\r plan (t index (idx_t_a))" + kRest, "IDX_T_A", true, true},
      {kSelect + " -- x\r\n plan (t index (idx_t_a))" + kRest, "IDX_T_A", true, true},
      {kSelect + "/**/plan/*x*/(t/**/index(idx_t_a/**/))" + kRest, "IDX_T_A", true, true},
      {kSelect + " plan (t index (\"my idx\"))" + kRest, "my idx", true, true},
      {kSelect + " plan (t index (\"a\"\"b\"))" + kRest, "a\"b", true, true},
      {"begin execute statement 'select a from t where a = 1 plan (t index (idx_t_a))'"
       " into :x; suspend; end",
       "IDX_T_A", false, true},
      // A binary literal is no name, and the text it spells may be run.
      {kSelect + " and x'AB' <> x'' plan (t index (idx_t_a))" + kRest, "AB", false, false},
      {"begin execute statement " +
           HexLiteral("select a from t where a = 1 plan (t index (idx_t_a))") +
           " into :x; suspend; end",
       "IDX_T_A", false, true},
  };
  std::string sql =
      "create table t (a integer);\n"
      "create index idx_t_a on t (a);\n"
      "create index idx_t_ab on t (a);\n"
      "create index ab on t (a);\n"
      "create index \"my idx\" on t (a);\n"
      "create index \"a\"\"b\" on t (a);\n"
      "set term ^;\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The terminator on a line of its own: isql reads a -- comment up to
    // the LF, whatever CR comes first.
    sql += "create procedure p" + std::to_string(i) + " returns (x integer) as\n" +
           cases[i].body + "\n^\n";
  }
  sql += "set term ;^\ncommit;\n";
  const std::string db = ibtest::DatabaseFromSql(sql, 3);
  const std::vector<std::string> listed = ibtest::QueryColumn(
      db,
      "select trim(rdb$dependent_name) || '|' || trim(rdb$depended_on_name) "
      "from rdb$dependencies where rdb$depended_on_type = 10 order by 1");
  const std::set<std::string> dependencies(listed.begin(), listed.end());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ProcedureCase& c = cases[i];
    SCOPED_TRACE("body [" + c.body + "] index [" + c.index + "]");
    EXPECT_EQ(dependencies.count("P" + std::to_string(i) + "|" + c.index) == 1, c.depends);
    EXPECT_EQ(RefersTo(c.body, c.index, 3), c.refers);
  }
}

}  // namespace
}  // namespace mdprune
