// Dialect-3 names that hold control characters, run through the program
// itself: every line it prints shows them in their console form, so that
// no name ends a line or forges one (a tree line for an object that was not
// dropped); its statements and its -recreate script keep them exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "metadata_extract.h"
#include "row_snapshot.h"
#include "run_program.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const char kFixture[] = "mdprune_control_names.sql";

// The fixture's names, byte for byte.
const std::string kForging = "X\r\n   KEEP_ME (v)";
const std::string kTabView = "tab\tview";
const std::string kEscProc = "esc\x1B[2Kproc";
const std::string kLfView = "lf\n   KEEP_ME (v)";
const std::string kCyrillicView = "\xD0\x92\xD0\xB8\xD0\xB4\x7F";
const std::string kBackslashView = "dir\\new\\b";
const std::string kKeptView = "kept\nview";
const std::string kPrimaryKey = "pk\r\n   KEEP_ME (v)";
const std::string kGuardedProc = "keep\nproc";

// The catalog's names with their control characters written as the
// fixture's comments write them: read by the server, not by mdprune.
std::string Visible(const std::string& column) {
  return "replace(replace(replace(replace(replace(trim(trailing from " + column +
         "), ascii_char(13), '<CR>'), ascii_char(10), '<LF>'), ascii_char(9), '<TAB>'), "
         "ascii_char(27), '<ESC>'), ascii_char(127), '<DEL>')";
}
const std::string kViewsShown = "select " + Visible("rdb$relation_name") +
                                " from rdb$relations where rdb$view_blr is not null "
                                "and coalesce(rdb$system_flag, 0) = 0 ";
const std::string kProceduresShown = "select " + Visible("rdb$procedure_name") +
                                     " from rdb$procedures "
                                     "where coalesce(rdb$system_flag, 0) = 0 ";
const Names kAllViews = {"KEEP_ME",       "X<CR><LF>   KEEP_ME (v)", "cr<CR>tab<TAB>view",
                         "dir\\new\\b",   "kept<LF>view",           "lf<LF>   KEEP_ME (v)",
                         "tab<TAB>view",  "\xD0\x92\xD0\xB8\xD0\xB4<DEL>"};
const Names kAllProcedures = {"del<DEL>proc", "esc<ESC>[2Kproc", "keep<LF>proc",
                              "kept<TAB>proc", "plan<LF>proc"};

// `names` sorted by their bytes: the order in which they are compared.
Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The names that `query` lists on `database`, sorted.
Names Left(const std::string& database, const std::string& query) {
  return Sorted(Catalog(database, query));
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The program on a database, with the further arguments `args`.
ibtest::ProgramResult RunProgramOn(const std::string& database,
                                   std::vector<std::string> args) {
  args.insert(args.begin(), {"-database", database});
  return ibtest::RunProgram(MDPRUNE_BINARY, args, {"ISC_USER", "ISC_PASSWORD"});
}

// The lines of `out`, each ended by CR LF; a text that does not end so
// gives a last line that says so.
Names OutputLines(const std::string& out) {
  Names lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("(no line end) " + out.substr(at));
      break;
    }
    lines.push_back(out.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// True when a byte of `line` is a control character: a line end or a
// terminal's command that a name brought in.
bool HoldsControl(const std::string& line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

TEST(ControlNames, EveryLineShowsThemInTheirConsoleFormAndNoLineIsForged) {
  const std::string too_long = "long\t" + std::string(ibtest::CatalogNameLength(), 'x');
  const std::string too_long_shown = "long\\t" + std::string(ibtest::CatalogNameLength(), 'x');
  const std::vector<std::string> requests = {
      "-v",          Quoted(kForging),  Quoted(kBackslashView), Quoted(kCyrillicView),
      Quoted("no\nsuch"), Quoted(kKeptView), Quoted(too_long)};
  const Names tree = {
      "dropping metadata: ",
      "X\\r\\n   KEEP_ME (v) (v)",
      "   tab\\tview (v)",
      "      esc\\x1B[2Kproc (p)",
      "dir\\\\new\\b (v)",
      "\xD0\x92\xD0\xB8\xD0\xB4\\x7F (v)",
      "no view no\\nsuch",
      "kept\\nview (v)",
      "   kept\\tproc (p)",
      "   kept\\x1Bfn (f)",
      "      d\\tkept (ERROR)",
      "kept\\x1Bfn (f) not dropped: d\\tkept (ERROR) depends on it",
      "kept\\nview (v) not dropped: kept\\x1Bfn (f) depends on it; the 1 object dropped for "
      "it is restored",
      too_long_shown + " (v)",
      "cannot drop view \"" + too_long_shown + "\": the name is longer than " +
          std::to_string(ibtest::CatalogNameLength()) + " characters"};
  const Names guard_refusal = {
      "dropping metadata: ", "keep\\nproc (p)", "exception 1", "E_GUARD",
      "keep<LF>proc must stay", "At trigger 'guard\\t\\x1B\\r\\nX' line: 3, col: 14",
      "the commit failed in the database trigger guard\\t\\x1B\\r\\nX (on transaction "
      "commit); with -nodbtriggers the database triggers do not fire"};
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    Names lines;
    Names views_left;
    Names procedures_left;
  };
  Names dry_tree = tree;
  dry_tree.push_back("dry run: nothing was changed; the server would commit these drops");
  Names dry_guard = guard_refusal;
  dry_guard.push_back("dry run: nothing was changed; the server would not commit these drops");
  std::vector<std::string> dry_requests = requests;
  dry_requests.insert(dry_requests.begin(), "-dryrun");
  const std::vector<Case> cases = {
      {requests, 0, tree,
       Without(kAllViews, {"X<CR><LF>   KEEP_ME (v)", "tab<TAB>view", "dir\\new\\b",
                           "\xD0\x92\xD0\xB8\xD0\xB4<DEL>"}),
       Without(kAllProcedures, {"esc<ESC>[2Kproc"})},
      {dry_requests, 0, dry_tree, kAllViews, kAllProcedures},
      // The commit trigger's name, in the server's message and in the line
      // that explains it.
      {{"-p", Quoted(kGuardedProc)}, 2, guard_refusal, kAllViews, kAllProcedures},
      {{"-dryrun", "-p", Quoted(kGuardedProc)}, 2, dry_guard, kAllViews, kAllProcedures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(kFixture, 3);
    const ibtest::ProgramResult run = RunProgramOn(db, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(OutputLines(run.out), c.lines);
    EXPECT_EQ(Left(db, kViewsShown), Sorted(c.views_left));
    EXPECT_EQ(Left(db, kProceduresShown), Sorted(c.procedures_left));
  }
}

// The server refuses the drop of the primary key's index, and its message
// echoes the name with its CR LF: each of the message's lines is printed in
// its console form, so the name's line end starts no line of its own.
TEST(ControlNames, AServersMessageThatEchoesANameIsShownLineByLine) {
  const std::string db = ibtest::FixtureCopy(kFixture, 3);
  const ibtest::ProgramResult run = RunProgramOn(db, {"-i", Quoted(kPrimaryKey)});
  EXPECT_EQ(run.exit_code, 0);
  const Names lines = OutputLines(run.out);
  ASSERT_GE(lines.size(), 5u) << run.out;
  EXPECT_EQ(Names(lines.begin(), lines.begin() + 3),
            (Names{"dropping metadata: ", "pk\\r\\n   KEEP_ME (v) (i)", "   plan\\nproc (p)"}));
  EXPECT_EQ(lines.back(),
            "pk\\r\\n   KEEP_ME (v) (i) not dropped: the 1 object dropped for it is restored");
  // The server's own lines lie between; one of them names the index.
  const Names message(lines.begin() + 3, lines.end() - 1);
  EXPECT_NE(std::find_if(message.begin(), message.end(),
                         [](const std::string& line) {
                           return line.find("pk\\r\\n   KEEP_ME (v)") != std::string::npos;
                         }),
            message.end())
      << run.out;
  for (const std::string& line : lines) {
    EXPECT_FALSE(HoldsControl(line)) << line;
    EXPECT_NE(line.substr(0, 10), "   KEEP_ME") << run.out;
  }
  EXPECT_EQ(Left(db, kProceduresShown), Sorted(kAllProcedures));
  EXPECT_EQ(Catalog(db, "select count(*) from rdb$indices where rdb$index_name = 'pk' || "
                        "ascii_char(13) || ascii_char(10) || '   KEEP_ME (v)'"),
            Names{"1"});
}

// The script writes the names exactly, as quoted identifiers, and puts back
// what the run dropped: the extract after it equals the one before, rows
// unchanged. (isql reads a CR before LF in a script as a line end: the
// replay is checked on names that hold LF, a CR alone, TAB, DEL and ESC,
// and on a source that names "tab<TAB>view".)
TEST(ControlNames, TheScriptKeepsThemExactAndPutsBackWhatWasDropped) {
  {
    const std::string db = ibtest::FixtureCopy(kFixture, 3);
    const std::string script = db + ".sql";
    const ibtest::ProgramResult run =
        RunProgramOn(db, {"-recreate", script, "-v", Quoted(kForging)});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    const std::string text = ReadFile(script);
    for (const std::string& statement :
         // Each inside the block that runs it only where its object is
         // missing (its text a literal, which holds these names unchanged).
         {"CREATE VIEW \"" + kForging + "\" (\"ID\") AS\nselect id from base'",
          "CREATE VIEW \"" + kTabView + "\" (\"ID\") AS\nselect id from \"" + kForging + "\"'",
          "CREATE PROCEDURE \"" + kEscProc + "\"\n"}) {
      EXPECT_NE(text.find(statement), std::string::npos) << statement << "\n" << text;
    }
  }
  const std::string db = ibtest::FixtureCopy(kFixture, 3);
  const std::string script = db + ".sql";
  const std::vector<std::string> before = ibtest::ExtractMetadata(db);
  const auto rows = ibtest::RowSnapshot(db);
  const ibtest::ProgramResult run =
      RunProgramOn(db, {"-recreate", script, "-v", Quoted(kLfView), Quoted(kBackslashView),
                        Quoted(kCyrillicView), "-p", Quoted(kEscProc)});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(OutputLines(run.out),
            (Names{"dropping metadata: ", "lf\\n   KEEP_ME (v) (v)", "   cr\\rtab\\tview (v)",
                   "      del\\x7Fproc (p)", "dir\\\\new\\b (v)",
                   "\xD0\x92\xD0\xB8\xD0\xB4\\x7F (v)", "esc\\x1B[2Kproc (p)"}));
  EXPECT_EQ(Left(db, kViewsShown), Sorted({"KEEP_ME", "X<CR><LF>   KEEP_ME (v)",
                                           "kept<LF>view", "tab<TAB>view"}));
  EXPECT_EQ(Left(db, kProceduresShown),
            Sorted({"keep<LF>proc", "kept<TAB>proc", "plan<LF>proc"}));
  // The names beyond ASCII make the script ask for UTF8.
  const ibtest::ProgramResult replay =
      ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", "-i", script, db});
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_EQ(replay.err, "");
  EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
  EXPECT_EQ(ibtest::RowSnapshot(db), rows);
  EXPECT_EQ(Left(db, kViewsShown), Sorted(kAllViews));
  EXPECT_EQ(Left(db, kProceduresShown), Sorted(kAllProcedures));
}

}  // namespace
}  // namespace mdprune
