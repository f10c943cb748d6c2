// The command line: both passes of ReadCommandLine, the password masked in
// the kept text, and which words are option words.

#include "command_line/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mdprune {
namespace {

// Flattens the settings into one string the cases compare against. The password shows as <default>
// until -password is given. Wait shows only when it differs from 10, so {"-wait","10"} reads the
// same as no -wait at all. The error shows only as a flag, not its text.
std::string Describe(const RunSettings& s) {
  std::string text = "db=" + s.database_name + " user=" + s.user_name +
                     " password=" + (s.password_given ? s.password : "<default>") +
                     (s.silent ? " silent" : "") + (s.commit_each ? " ce" : "") +
                     (s.dry_run ? " dryrun" : "") + (s.no_db_triggers ? " nodbtriggers" : "") +
                     (s.recreate_given ? " recreate=" + s.recreate_file : "") +
                     (s.lock_timeout_seconds != 10
                          ? " wait=" + std::to_string(s.lock_timeout_seconds)
                          : "") +
                     (s.wait_error.empty() ? "" : " wait_error");
  // Objects appear in the order the second pass pushed them, each as name/kind number, so a list
  // option with no words adds nothing here.
  for (const ObjectRequest& o : s.objects) {
    text += " " + o.name + "/" + std::to_string(o.kind);
  }
  return text;
}

// Only an empty vector sets no_arguments; a single empty-string argument is still an argument and
// leaves it false.
TEST(ReadCommandLine, NoArgumentsAsksForTheUsageText) {
  EXPECT_TRUE(ReadCommandLine({}).no_arguments);
  EXPECT_FALSE(ReadCommandLine({""}).no_arguments);
}

TEST(ReadCommandLine, BothPassesReadSettingsAndListsInOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string settings;
  };
  // Trace {"-v","a","-database","db","b"}: -database is an option word, so it ends the -v list.
  // The second pass then skips "-database" and "db" together, and "b" is neither an option nor a
  // list word, so only a/1 is kept. In {"-user","-silent"}, the value option swallows the next
  // word even when it looks like an option, so silent stays off. For -wait, "0032767" passes the
  // digits-only and length checks and parses to 32767, which is taken, while 32768 is over the
  // bound and refused. A later valid -wait clears an earlier error, as "-wait x -wait 3" shows.
  const std::vector<Case> cases = {
      {{"-silent"}, "db= user=sysdba password=<default> silent"},
      {{"-database", "d", "-user"}, "db=d user=sysdba password=<default>"},
      {{"-user", "-silent"}, "db= user=-silent password=<default>"},
      {{"-user", "a", "-user", "b"}, "db= user=b password=<default>"},
      {{"-SILENT", "-Ce", "-V", "x"}, "db= user=sysdba password=<default> silent ce x/1"},
      {{"-v", "alpha", "beta", "-p", "gamma", "-v", "delta"},
       "db= user=sysdba password=<default> alpha/1 beta/1 gamma/5 delta/1"},
      {{"-v", "-p"}, "db= user=sysdba password=<default>"},
      {{"-v"}, "db= user=sysdba password=<default>"},
      {{"-v", "a", "-database", "db", "b"}, "db=db user=sysdba password=<default> a/1"},
      {{"-password", "-v", "x"}, "db= user=sysdba password=-v"},
      {{"-v", "-s"}, "db= user=sysdba password=<default> -s/1"},
      {{"-user", "", "-password", ""}, "db= user= password="},
      {{"stray", "-t", "t1", "-silent", "ignored", "-i", "i1", "-c", "c1", "-x", "x1",
        "-f", "f1", "-ce"},
       "db= user=sysdba password=<default> silent ce t1/2 i1/10 c1/4 x1/7 f1/11"},
      {{"-v", "*", " v2 ", "-database"}, "db= user=sysdba password=<default> */1  v2 /1"},
      {{"-vv", "a", "-database", "x", "-database", "y"},
       "db=y user=sysdba password=<default>"},
      {{"-K", "pk1", "-DryRun", "-k", "*"}, "db= user=sysdba password=<default> dryrun pk1/18 */18"},
      {{"-v", "a", "-dryrun", "b"}, "db= user=sysdba password=<default> dryrun a/1"},
      {{"-v", "a", "-NoDbTriggers", "b", "-x", "c"},
       "db= user=sysdba password=<default> nodbtriggers a/1 c/7"},
      {{"-user", "-nodbtriggers"}, "db= user=-nodbtriggers password=<default>"},
      // -column is a list of its own, not -c's; its words are taken as typed.
      {{"-c", "c1", "-Column", "t.a", "\"T\".\"b\"", "-col", "-c", "c2"},
       "db= user=sysdba password=<default> c1/4 t.a/21 \"T\".\"b\"/21 -col/21 c2/4"},
      // The file's name is taken as typed, even where it looks like a list.
      {{"-v", "a", "-Recreate", " -v x.sql", "b"},
       "db= user=sysdba password=<default> recreate= -v x.sql a/1"},
      {{"-recreate", "-v", "a"}, "db= user=sysdba password=<default> recreate=-v"},
      {{"-v", "a", "-recreate"}, "db= user=sysdba password=<default> a/1"},
      // -wait ends a list; its value is a whole number of seconds in range,
      // and anything else is kept for the run to refuse.
      {{"-v", "a", "-WAIT", "0", "b"}, "db= user=sysdba password=<default> wait=0 a/1"},
      {{"-wait", "25"}, "db= user=sysdba password=<default> wait=25"},
      {{"-wait", "0032767"}, "db= user=sysdba password=<default> wait=32767"},
      {{"-wait", "10"}, "db= user=sysdba password=<default>"},
      {{"-wait", "x", "-wait", "3"}, "db= user=sysdba password=<default> wait=3"},
      {{"-wait", "32768"}, "db= user=sysdba password=<default> wait_error"},
      {{"-wait", "99999999999999999999"}, "db= user=sysdba password=<default> wait_error"},
      {{"-wait", "-1"}, "db= user=sysdba password=<default> wait_error"},
      {{"-wait", "+3"}, "db= user=sysdba password=<default> wait_error"},
      {{"-wait", "1.5"}, "db= user=sysdba password=<default> wait_error"},
      {{"-wait", " 2"}, "db= user=sysdba password=<default> wait_error"},
      {{"-wait", ""}, "db= user=sysdba password=<default> wait_error"},
      {{"-wait", "two"}, "db= user=sysdba password=<default> wait_error"},
      {{"-v", "a", "-wait"}, "db= user=sysdba password=<default> wait_error a/1"},
  };
  // The argument vector is printed with a failure so the failing case can be found among the many.
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(ReadCommandLine(c.args)), c.settings)
        << ::testing::PrintToString(c.args);
  }
}

// Masking looks at the previous word with SameText, so -PassWord in any case hides the next word.
// The option word itself is kept as typed, and "mdprune" leads the text.
TEST(ReadCommandLine, TheCommandLineIsKeptWithoutThePassword) {
  EXPECT_EQ(ReadCommandLine({"-database", "db", "-PassWord", "secret", "-v", "a"}).command_line,
            "mdprune -database db -PassWord *** -v a");
}

// Matching is whole-word and ignores letter case only, so padded, doubled-dash or shortened forms
// are false. "-s" is no list word, which is why {"-v","-s"} keeps -s as an object.
TEST(IsOptionWord, TheOptionWordsInAnyCaseAndNothingElse) {
  for (const char* word : {"-user", "-PASSWORD", "-Database", "-silent", "-CE", "-v",
                           "-P", "-t", "-I", "-c", "-f", "-X", "-k", "-DRYRUN",
                           "-NoDbTriggers", "-reCreate", "-Wait"}) {
    EXPECT_TRUE(IsOptionWord(word)) << word;
  }
  for (const char* word : {"", "-", "--v", "-s", "-silent ", " -v", "-vx", "user", "-u",
                           "-dry", "-kb", "-nodbtrigger", "-nodb"}) {
    EXPECT_FALSE(IsOptionWord(word)) << word;
  }
}

}  // namespace
}  // namespace mdprune
