// The run: the connection set, the drops on the large stack, the commit, and
// the release and message after an error.

#include "run/run.h"

#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "EIBError.h"
#include "IBErrorCodes.h"
#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"
#include "apply/apply_change.h"
#include "apply/apply_outcome.h"
#include "apply/change_file.h"
#include "command_line/console.h"
#include "command_line/default_password.h"
#include "dry_run/commit_triggers.h"
#include "dry_run/dry_run.h"
#include "engine/drop_engine.h"
#include "engine/dropped_objects.h"
#include "engine/error_classes.h"
#include "engine/stack.h"
#include "formats/commit_each_budget.h"
#include "formats/format_budget.h"
#include "objects/column_name.h"
#include "objects/names.h"
#include "recreate/recreate_script.h"
#include "recreate/script_file.h"
#include "recreate/script_trial.h"
#include "report/report_options.h"
#include "run/lock_holders.h"

namespace mdprune {
namespace {

const char* const kUsage[] = {
    "",
    "Sintax: mdprune [options]",
    "",
    "  -database {\"database name\"}",
    "  -user     {user name}",
    "  -password {password}",
    "  -silent   = silent processing",
    "  -ce       = commit after each object",
    "  -v {view1 view2 ... viewN |*}",
    "  -p {sproc1 sproc2 ... sprocN |*}",
    "  -t {trigger1 trigger2 ... triggerN |*}",
    "  -i {index1 index2 ... indexN |*}",
    "  -c {constraint1 constraint2 ... constraintN |*}",
    "  -x {exception1 exception2 ... exceptionN |*}",
    "  -f {udf1 udf2 ... udfN |*}",
    "  -k {package1 package2 ... packageN |*}",
    "  -dryrun   = change nothing: show the tree and the server's answer",
    "  -nodbtriggers = do not run the database triggers",
    "  -recreate {file} = write the script that re-creates what is dropped",
    "  -column {table1.column1 table2.column2 ... tableN.columnN}",
    "  -apply {file} = make the change in file between the drops and the re-creates",
    "  -wait {seconds} = how long a lock conflict may wait (default 10, 0 = no wait)",
    "  -report {file} = write what happened to each object of the tree (JSON)",
    "  -graph {file} = write the drop tree as a Graphviz graph",
};

// The longest name the catalog holds, in characters, as the catalog
// describes its own name columns.
const char kNameLength[] =
    "select coalesce(f.rdb$character_length, f.rdb$field_length) "
    "from rdb$relation_fields rf join rdb$fields f "
    "on f.rdb$field_name = rf.rdb$field_source "
    "where rf.rdb$relation_name = 'RDB$DEPENDENCIES' "
    "and rf.rdb$field_name = 'RDB$DEPENDENT_NAME'";
constexpr std::size_t kDefaultNameLength = 31;

// The run's statement component, owning its connection and transaction.
std::unique_ptr<ibx::TIBSQL> BuildConnectionSet(const RunSettings& settings,
                                                const std::string& password) {
  auto main = std::make_unique<ibx::TIBSQL>();
  ibx::TIBDatabase& database = main->CreateOwned<ibx::TIBDatabase>();
  main->SetDatabase(&database);
  database.DatabaseName = settings.database_name;
  database.LoginPrompt = false;
  database.Params.SetValue("user_name", settings.user_name);
  database.Params.SetValue("password", password);
  ibx::TIBTransaction& transaction = main->CreateOwned<ibx::TIBTransaction>();
  main->SetTransaction(&transaction);
  // No wait at all is the transaction's no-wait mode: a lock timeout of 0
  // is no value the server takes.
  if (settings.lock_timeout_seconds == 0) {
    transaction.Params.Add("nowait");
  } else {
    transaction.Params.Add("lock_timeout=" + std::to_string(settings.lock_timeout_seconds));
  }
  transaction.SetDefaultDatabase(&database);
  // A dry run keeps nothing, whatever ends it; nor does a change that
  // ends early: its drops without the re-creates after them would be half
  // a change.
  if (settings.dry_run || settings.apply_given) transaction.DefaultAction = ibx::TARollback;
  // A change re-creates definitions that hold the catalog's UTF-8 texts,
  // and runs the change file's UTF-8 statements: both reach the server
  // unchanged only through a UTF-8 connection (without a character set
  // Firebird 4 and 5 store a "?" for each letter outside ASCII).
  if (settings.apply_given) database.Params.SetValue("lc_ctype", "UTF8");
  return main;
}

// The line after the server's refusal of -nodbtriggers.
const char kNoDbTriggersRefused[] =
    "-nodbtriggers: only the database's owner and SYSDBA may connect without the "
    "database triggers; nothing was changed";

// Attaches. The database triggers fire for the run, as for any connection
// (a DDL trigger may refuse a drop, or record it), unless -nodbtriggers
// asks to leave them out, which the server allows only to the database's
// owner and SYSDBA. Anyone else who asks is refused: the run ends before it
// changes anything rather than run the triggers he asked not to run.
void Attach(ibx::TIBDatabase& database, bool no_db_triggers) {
  if (no_db_triggers) database.Params.SetValue("no_db_triggers", "1");
  try {
    database.Open();
  } catch (const ibx::EIBError& e) {
    if (!no_db_triggers || !e.HasErrorCode(ibx::codes::adm_task_denied)) throw;
    std::vector<std::string> lines = e.Lines();
    lines.emplace_back(kNoDbTriggersRefused);
    throw MessageLinesError(std::move(lines));
  }
}

// Whether the database writes its pages synchronously (forced writes, the
// default), which makes each commit durable when it returns; unknown is
// taken as yes.
bool ForcedWrites(ibx::TIBSQL& main) {
  try {
    ibx::TIBSQL sql;
    sql.SetDatabase(main.Database());
    sql.SetTransaction(main.Transaction());
    sql.SQL.Add("select mon$forced_writes from mon$database");
    sql.ExecQuery();
    return sql.Eof() || sql.Fields(0).AsInt64() != 0;
  } catch (const ibx::EIBError&) {
    return true;
  }
}

std::size_t MaxNameLength(ibx::TIBSQL& main) {
  ibx::TIBSQL sql;
  sql.SetDatabase(main.Database());
  sql.SetTransaction(main.Transaction());
  sql.SQL.Add(kNameLength);
  sql.ExecQuery();
  const long long length = sql.Eof() ? 0 : sql.Fields(0).AsInt64();
  return length > 0 ? static_cast<std::size_t>(length) : kDefaultNameLength;
}

// The file that keeps the definitions of a change's run when -recreate
// names none: next to the change file, named after it and the time, never
// one that is there already.
std::string ChangeScriptPath(const std::string& change_file) {
  std::string stem = change_file;
  const std::size_t slash = stem.rfind('/');
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    stem.erase(dot);
  }
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char time[32];
  std::strftime(time, sizeof time, "%Y%m%d-%H%M%S", &parts);
  const std::string base = stem + ".recreate-" + time;
  std::string path = base + ".sql";
  struct stat status;
  for (int n = 2; ::lstat(path.c_str(), &status) == 0; ++n) {
    path = base + "-" + std::to_string(n) + ".sql";
  }
  return path;
}

// Tries the script's definitions before the commit that makes the drops
// permanent, and names each that the server refuses: nobody should learn
// at replay time that a definition cannot come back. The script says so
// too, before the refused object's statements.
void TryScript(ibx::TIBSQL& main, RecreateScript& script, Console& console) {
  for (const PutBackFailure& failure : TryDefinitions(main, script)) {
    const RecreateScript::Record& record = script.Records()[failure.record];
    console.Line("the re-create script cannot put back " + record.name.Shown() + " " +
                 KindTag(record.kind) + ", the server refuses its definition: " +
                 (failure.message.empty() ? std::string() : failure.message.front()));
    for (std::size_t i = 1; i < failure.message.size(); ++i) console.Line(failure.message[i]);
    script.MarkRefused(failure.record, failure.message);
  }
}

// The formats of the tables whose computed columns the run dropped, known
// once the walk is done and before anything of it is committed (the server
// makes a table's new format at the commit): a dry run says each table's
// budget; a run that would bring a table to its last format ends here,
// rolled back and with no script written. With -ce the drops are committed
// as they go: CheckCommitEachBudget has settled it before the walk.
void CheckFormatBudget(ibx::TIBSQL& main, const RunSettings& settings,
                       const std::vector<ExecutedDrop>& executed, RecreateScript* script,
                       Console& console) {
  if (settings.commit_each && !settings.dry_run) return;
  FormatUse use;
  use.commit_each = settings.commit_each;
  use.script_puts_back = script != nullptr;
  use.apply = settings.apply_given;
  const std::vector<TableFormats> tables = ReadFormatBudget(main, executed, use);
  if (settings.dry_run) {
    for (const TableFormats& table : tables) console.Line(BudgetLine(table));
  }
  for (const TableFormats& table : tables) {
    if (!ReachesLastFormat(table)) continue;
    std::vector<std::string> lines = StopLines(table);
    if (!settings.dry_run) lines.insert(lines.begin(), BudgetLine(table));
    main.Transaction()->Rollback();
    throw MessageLinesError(std::move(lines));
  }
}

// What a run of -apply did, for the report: the steps of `apply` (null
// when the run did not come to the change), ended by the error of
// `message` when `failed`; else, for a run that attached, the drops that
// failed.
ApplyOutcome OutcomeOfChange(const ApplyChange* apply, const std::string& change_file,
                             bool attached, bool failed,
                             const std::vector<std::string>& message) {
  ApplyOutcome outcome;
  if (apply != nullptr) {
    outcome = apply->Outcome();
    if (failed) outcome.EndedBy(message, apply->DropsCommitted());
    return outcome;
  }
  outcome.change_file = change_file;
  if (attached && failed) outcome.steps.push_back({kStepDrops, kFailed, 0, message});
  return outcome;
}

// Before the first drop of a -ce run (each drop is committed as it goes):
// when a table could reach its last format by the bound of its computed
// columns, the run's walk with its commits left out counts exactly, and a
// run that would bring a table there ends before anything is dropped. The
// walk's transaction is rolled back, and a new one started for the run.
void CheckCommitEachBudget(ibx::TIBSQL& main, const RunSettings& settings,
                           const NameRules& names, bool script_puts_back) {
  if (!settings.commit_each || settings.dry_run) return;
  if (ReadCommitEachBound(main, script_puts_back).empty()) return;
  const std::optional<TableFormats> table =
      CountCommitEachFormats(main, settings, names, script_puts_back);
  if (table) {
    std::vector<std::string> lines = StopLines(*table);
    lines.insert(lines.begin(), BudgetLine(*table));
    throw MessageLinesError(std::move(lines));
  }
  main.Transaction()->StartTransaction();
}

// The run on its large stack: everything after the usage text.
int RunDrops(const RunSettings& settings, Console& console, RunReport& report) {
  std::unique_ptr<DroppedObjects> dropped;
  std::unique_ptr<ibx::TIBSQL> main;
  CommitTriggers commit_triggers;
  std::unique_ptr<ScriptFile> script_file;
  std::unique_ptr<DefinitionReader> reader;
  std::unique_ptr<RecreateScript> script;
  bool failed = false;
  // Whether the error that ended the run is the server's answer (see
  // IsRefusal), not a lost connection or a device's failure.
  bool refused = false;
  // The lines of the message that ends the run.
  std::vector<std::string> message;
  int exit_code = 0;
  ChangeFile change;
  std::unique_ptr<ApplyChange> apply;
  // Whether the run came to its drops: only then can a change's error
  // leave something to say about the database.
  bool attached = false;
  // Who may hold a lock, named after each refusal for one.
  LockHolders holders;
  try {
    // First of all: the report tells of every later failure.
    report.OpenFiles();
    if (!settings.wait_error.empty()) throw std::runtime_error(settings.wait_error);
    // A change is read whole and checked before anything is attached.
    if (settings.apply_given) {
      if (settings.commit_each) {
        throw std::runtime_error(
            "-ce cannot be given with -apply: a change commits once, with everything back");
      }
      change = ReadChangeFile(settings.apply_file);
    }
    // Before anything is attached: a file that is there already, or one
    // that cannot be made, ends the run with nothing dropped. A change
    // always keeps the definitions of what it drops on disk.
    if (!settings.recreate_file.empty() || settings.recreate_given) {
      script_file = std::make_unique<ScriptFile>(settings.recreate_file);
    } else if (settings.apply_given) {
      script_file = std::make_unique<ScriptFile>(ChangeScriptPath(settings.apply_file));
    }
    if (settings.apply_given) console.Line("re-create script: " + script_file->Path());
    const std::string password = settings.password_given
                                     ? settings.password
                                     : ReadDefaultPassword(settings.password_file);
    main = BuildConnectionSet(settings, password);
    ibx::TIBDatabase& database = *main->Database();
    Attach(database, settings.no_db_triggers);
    attached = true;
    // Statements are written for the database's own dialect: on dialect 3
    // names are quoted identifiers.
    const int dialect = database.DBSQLDialect() == 3 ? 3 : 1;
    database.SQLDialect = dialect;
    report.Attached(*main);
    if (!settings.silent) console.Line("dropping metadata: ");
    main->Transaction()->StartTransaction();
    const NameRules names(dialect, MaxNameLength(*main));
    CheckCommitEachBudget(*main, settings, names, script_file != nullptr);
    if (!settings.no_db_triggers) commit_triggers.ReadAtStart(*main);
    dropped = std::make_unique<DroppedObjects>(names.Exact());
    // A dry run commits nothing before its end either.
    RunSettings engine_settings = settings;
    if (settings.dry_run) engine_settings.commit_each = false;
    std::unique_ptr<DryRun> dry_run;
    if (settings.dry_run) {
      dry_run = std::make_unique<DryRun>(*main, names, console, settings.dry_run_hook);
    }
    DropEngine engine(*main, engine_settings, names, *dropped, console);
    if (script_file) {
      // What each commit retaining adds to the script is flushed to disk
      // before the commit as far as the commit itself will be: a database
      // with forced writes off does not flush its own commits, which a crash
      // of the machine may lose or leave half-written; the script's flushes
      // would cost more than the commits then (see bench/README.md). A kill
      // of mdprune loses nothing that was written, flushed or not.
      script_file->SetFlushing(ForcedWrites(*main));
      reader = std::make_unique<DefinitionReader>(*main, names);
      script = std::make_unique<RecreateScript>(
          *reader, *script_file,
          RecreateScript::Header{settings.database_name, settings.command_line, dialect});
    }
    engine.SetListener(report.Listener(script.get()));
    engine.SetRefusalHook(holders.Hook(database));
    try {
      for (const ObjectRequest& request : settings.objects) {
        engine.DropRequested(request.kind == kColumn
                                 ? ColumnFromCommandLine(names, request.name)
                                 : names.FromCommandLine(request.name),
                             request.kind);
      }
    } catch (...) {
      // The statement that failed did not stand: the script leaves it out.
      if (script) script->Undone(engine.Executed().size());
      holders.SetDropped(engine.Executed());
      throw;
    }
    holders.SetDropped(engine.Executed());
    CheckFormatBudget(*main, settings, engine.Executed(), script.get(), console);
    // A dry run names beforehand who may keep its commit from going
    // through: the other attachments.
    if (dry_run) {
      for (const std::string& line : holders.OtherAttachments(database)) console.Line(line);
    }
    if (settings.apply_given) {
      // The definitions are on disk before anything can be committed.
      script->BeforeLastCommit();
      apply = std::make_unique<ApplyChange>(*main, names, console, *script, *reader,
                                            settings.apply_file, change.statements);
      apply->SetHook(settings.apply_hook);
      apply->SetRefusalHook(holders.Hook(database));
      exit_code = dry_run ? apply->DryRunFinish(*dry_run, engine.Executed(), commit_triggers)
                          : apply->Run(commit_triggers);
    } else if (dry_run) {
      // What the run would drop, written as a real run would write it,
      // before the server is asked.
      if (script) TryScript(*main, *script, console);
      if (script) script->BeforeLastCommit();
      commit_triggers.ReadBeforeCommit(*main);
      exit_code = dry_run->Finish(engine.Executed(), settings.commit_each, commit_triggers);
      // The script a real run would leave: none when its commit would be
      // refused.
      if (script && dry_run->Refused()) script->CommitRefused();
    } else {
      // With -ce the drops are committed already, and what they used with
      // them: a trial now would find it gone.
      if (script && !settings.commit_each) TryScript(*main, *script, console);
      if (script) script->BeforeLastCommit();
      commit_triggers.ReadBeforeCommit(*main);
      main->Transaction()->Commit();
    }
    if (dry_run && dry_run->Reasons()) report.DryRunRefused(*dry_run->Reasons());
  } catch (const std::bad_alloc&) {
    failed = true;
    message = {"out of memory: the run cannot go on"};
  } catch (const std::exception& e) {
    failed = true;
    message = MessageLines(e);
    if (const auto* error = dynamic_cast<const ibx::EIBError*>(&e)) {
      report.Failed(*error);
      refused = IsRefusal(*error);
      // Who holds what the run waited for, while the connection is there.
      if (attached && main && main->Database()->Connected()) {
        const std::vector<std::string> holder_lines = holders.EndLines(*main->Database(), *error);
        message.insert(message.end(), holder_lines.begin(), holder_lines.end());
      }
    }
    const std::string why = commit_triggers.Explain(e);
    if (!why.empty()) message.push_back(why);
  }
  // Released before the message is printed: an active transaction is
  // committed here (rolled back in a dry run), so the work done before an
  // error stays, but only once the script holds it: when it cannot be
  // written, the transaction is rolled back instead. A transaction whose
  // commit failed is no longer active: the layer rolled it back, so the
  // failure printed is what happened.
  if (failed && script && !settings.dry_run && !settings.apply_given && main &&
      main->Transaction() != nullptr && main->Transaction()->InTransaction()) {
    try {
      script->BeforeLastCommit();
    } catch (const std::exception& e) {
      const std::vector<std::string> lines = MessageLines(e);
      if (message != lines) {
        message.back() += "; " + lines.front();
        message.insert(message.end(), lines.begin() + 1, lines.end());
      }
      message.back() += "; the drops it does not hold are rolled back";
      try {
        main->Transaction()->Rollback();
      } catch (...) {
      }
    }
  }
  // A commit that the server refused is rolled back (the transaction is
  // no longer active): what it was to make permanent stays, so the script
  // goes back to what the commit before it made permanent. Should the
  // server's answer be unknown (the connection lost), the script stays as
  // written: listing an object that was not dropped is safe, losing one
  // that was is not.
  if (failed && refused && script && !settings.dry_run && !settings.apply_given && main &&
      main->Transaction() != nullptr && !main->Transaction()->InTransaction()) {
    try {
      script->CommitRefused();
    } catch (const std::exception& e) {
      const std::vector<std::string> lines = MessageLines(e);
      message.back() += "; " + lines.front();
      message.insert(message.end(), lines.begin() + 1, lines.end());
    }
  }
  const bool drops_committed = apply && apply->DropsCommitted();
  const ApplyChange::ChangeCommit change_commit =
      apply ? apply->ChangeCommitState() : ApplyChange::ChangeCommit::kNotMade;
  const bool drops_commit_in_doubt = apply && apply->DropsCommitInDoubt();
  if (settings.apply_given) {
    report.Applied(OutcomeOfChange(apply.get(), settings.apply_file, attached, failed, message));
  }
  apply.reset();
  script.reset();
  reader.reset();
  dropped.reset();
  main.reset();
  if (failed) {
    console.TryLines(message);
    if (settings.dry_run) {
      console.TryLine(DryRun::kEndedEarly);
      report.DryRunEndedEarly(DryRun::EndedEarly(message));
    } else if (settings.apply_given && attached) {
      // The change's transaction is rolled back on release; only drops
      // committed before the change stay, which the script puts back.
      // Past the change's commit the database is changed whatever ended
      // the run; a commit without an answer may have been made or not.
      if (change_commit == ApplyChange::ChangeCommit::kMade) {
        console.TryLine("the change is committed with the objects re-created after it; "
                        "only the check of their definitions did not end");
      } else if (drops_commit_in_doubt) {
        console.TryLine("the commit of the drops got no answer: the server may have made it "
                        "or not; run " + script_file->Path() +
                        " (isql -bail -ch UTF8 -i), which puts back only what is missing");
      } else if (change_commit == ApplyChange::ChangeCommit::kInDoubt) {
        console.TryLine("the commit of the change got no answer: the server may have made it "
                        "or not; run " + script_file->Path() +
                        " (isql -bail -ch UTF8 -i), which puts back only what is missing");
      } else {
        console.TryLine(drops_committed
                            ? "the drops are committed and the change is not: run " +
                                  script_file->Path() +
                                  " (isql -bail -ch UTF8 -i) to put back what was dropped"
                            : ApplyChange::kNothingChanged);
      }
    }
    return 2;
  }
  return exit_code;
}

}  // namespace

int Run(const RunSettings& settings, std::ostream& out) {
  Console console(out);
  if (settings.no_arguments) {
    for (const char* line : kUsage) console.Line(line);
    return 1;
  }
  return RunOnLargeStack([&] {
    RunReport report(settings);
    return report.Finish(RunDrops(settings, console, report), console);
  });
}

}  // namespace mdprune
