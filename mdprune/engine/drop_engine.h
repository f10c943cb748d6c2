// The drop engine: drops each named object after everything that depends on
// it, printing the tree. The transaction is the run's; -ce commits retaining.

#ifndef MDPRUNE_ENGINE_DROP_ENGINE_H_
#define MDPRUNE_ENGINE_DROP_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TIBBlobStream.h"
#include "TIBSQL.h"
#include "TIBStatementPool.h"
#include "command_line/console.h"
#include "command_line/settings.h"
#include "engine/drop_listener.h"
#include "engine/dropped_objects.h"
#include "engine/refusal_hook.h"
#include "engine/stack.h"
#include "objects/names.h"
#include "objects/object_kind.h"
#include "scans/name_set.h"
#include "scans/row_facts.h"
#include "scans/source_scans.h"

namespace mdprune {

// Three blanks per level below the first: the indentation of a drop-tree
// line at `depth`.
std::string TreeIndent(int depth);

// A drop statement that the run executed and that stands (it was not undone
// by a rollback to a savepoint).
struct ExecutedDrop {
  std::string text;
  // The index the statement drops, itself or with its constraint; empty for
  // statements that drop no index.
  std::string index;
  // The object the statement drops, in its final form, and its kind.
  ObjectName name;
  ObjectKind kind = 0;
};

// The dependency-ordered drop. Works on the connection and transaction of
// the run's main statement component; none of the objects passed in are
// owned, and all must outlive the engine. The statements the engine makes
// are its own and released with it.
//
// Every catalog query is read whole and closed before the objects it lists
// are dropped, so a nesting level holds its rows, not an open result, and
// each query is prepared once for the run. An object that a catalog row
// names is dropped only while it still exists: one that the server dropped
// together with another (a view's triggers, a package's body) is passed
// over silently.
//
// Without -ce what is dropped for an object can be undone: when the
// object's own drop is refused, or it gets no statement, or one of its
// dependents stays (and so on upward: the server would refuse the drop at
// the commit), the object and everything dropped for it stay, and a line
// says so. With -ce every object
// is committed as soon as it is dropped (the members of a cycle together,
// once the first of them reached is dropped); what is committed stays, but
// a cycle's drops are still uncommitted when one of its members stays, and
// are undone as without -ce.
class DropEngine {
 public:
  DropEngine(ibx::TIBSQL& main, const RunSettings& settings, const NameRules& names,
             DroppedObjects& dropped, Console& console);

  // Drops an object named on the command line, or every object of the kind
  // for "*". A name for which no object of the kind exists gets one line
  // ("no view V1"), the first time it is given, and nothing is dropped for
  // it. Throws what DropObject
  // throws.
  void DropRequested(const RequestedName& name, ObjectKind kind);

  // Drops, depth first, everything that depends on the object and then the
  // object itself, printing one drop-tree line per object reached. `name`
  // is in its final form (see NameRules); a column's holds its table. An object already handled, or
  // reached again while its own drop is still in progress (a cycle), is
  // passed over silently. A drop statement that the server refuses is
  // reported on the console and absorbed; every other error (a failing
  // catalog query or commit retaining, an error of a drop statement that is
  // no refusal of the object: a lost connection, a read-only database, a
  // full disk) is thrown on; what the request in progress dropped is
  // rolled back, and the calls in progress record nothing.
  //
  // Returns true when the object is gone, or will be: dropped now or
  // before, or in progress (a cycle). False when it stays: its drop was
  // refused, it gets no statement, or a dependent of it stays; then what
  // was dropped for it is restored (without -ce), and a line names the
  // dependent that keeps it.
  //
  // `no_dependents`: a row read in this run's snapshot showed that nothing
  // depends on the object (see RowFacts); its dependents are not read.
  bool DropObject(const ObjectName& name, ObjectKind kind, int depth,
                  bool no_dependents = false);

  // Tells `listener` (not owned; null for none) before each drop statement,
  // after what a refusal or rollback undid, and before each commit
  // retaining.
  void SetListener(DropListener* listener) { listener_ = listener; }

  // With -ce: walks as -ce walks (no savepoint per request, a cycle's
  // commits held), but leaves out each commit retaining, so that the caller
  // can count what a -ce run would drop and roll it all back. The listener
  // is then not told of the commits either.
  void LeaveOutCommits() { commits_left_out_ = true; }

  // Asks `hook` after the console printed the server's refusal of a drop
  // statement, with the statement's object, and prints the lines it
  // returns, as it prints the message.
  void SetRefusalHook(RefusalHook hook) { refusal_hook_ = std::move(hook); }

  // The drop statements that stand, in the order they ran.
  const std::vector<ExecutedDrop>& Executed() const { return executed_; }

 private:
  // An object reached from another: its name as the catalog delivered it.
  struct CatalogRow {
    CatalogRow() = default;
    CatalogRow(ObjectName row_name, ObjectKind row_kind, RowFacts row_facts = {})
        : name(std::move(row_name)), kind(row_kind), facts(row_facts) {}
    ObjectName name;
    ObjectKind kind = 0;
    // What the query that delivered the row showed about its object; used
    // only where they hold (see FactsHold).
    RowFacts facts;
  };
  // The statement that drops an object, or the reason why none may be sent.
  struct DropStatement {
    std::string text;
    std::string refusal;
    std::string index;  // see ExecutedDrop
    ObjectName name;
    ObjectKind kind = 0;
  };
  enum class Outcome { kDropped, kRefused };
  // One call of DropObject in progress, with how far the run had come
  // when it began.
  struct Frame {
    std::string lookup_key;
    std::size_t dropped_mark = 0;
    std::size_t executed_mark = 0;
    std::uint64_t reading_mark = 0;
    // The first dependent that stays, as its tree line shows it; empty
    // while every dependent reached is gone.
    std::string kept_by;
    // Why the object itself stays, for the listener (see DropEnd).
    DropEnd end;
  };

  // True when the object was handled already or its call is in progress:
  // reaching it again does nothing; `gone` then tells whether it is gone or
  // will be (see DropObject). Reaching an object in progress with -ce
  // holds the commits until that object is dropped (a cycle).
  bool Handled(const std::string& lookup_key, bool& gone);
  // The same without holding commits.
  bool Seen(const std::string& lookup_key) const;
  // True when the object was handled and stays.
  bool Stayed(const std::string& lookup_key) const;
  // Drops the object of a catalog row one level below `depth`, unless it
  // was handled already or no longer exists (which the row's facts tell,
  // where they hold; a query otherwise). When it stays, it is noted as
  // what keeps the object of the current call, whose further rows are then
  // passed over.
  void DropRow(const CatalogRow& row, int depth);
  bool StillExists(const CatalogRow& row);
  // True when rows' facts stay true while the run drops (see RowFacts):
  // where scans are kept, and no DDL trigger fires, which could drop or
  // create objects of its own at each drop. Asked once. Throws EIBError
  // when the query fails.
  bool FactsHold();
  // Sets the request's savepoint, once, before the first dependent of its
  // objects is dropped.
  void EnsureSavepoint();
  // Undoes what the call of `frame` dropped for its object, and says so,
  // naming the dependent that keeps it, if one does. Throws when what ran
  // before it cannot run again.
  void Restore(const Frame& frame, const ObjectName& name, ObjectKind kind);
  // With -ce, when a cycle first holds the commits: sets a savepoint and
  // notes in hold_ how far the run had come. Throws when the server
  // refuses the savepoint.
  void BeginHold();
  void CommitEach();
  // Fails with a clear error when the stack has no room for another level.
  void CheckStack() const;

  Outcome DropBody(const ObjectName& name, ObjectKind kind, int depth, bool no_dependents);
  // Sorts rows by their names' bytes (a column's table first), then by
  // kind: the order in which the engine takes the rows of one query, the
  // same whatever order the server delivered them in. Never fails.
  static void SortRows(std::vector<CatalogRow>::iterator first,
                       std::vector<CatalogRow>::iterator last);
  // Executes the catalog query `text` with its parameters and returns its
  // rows, sorted (SortRows): column 0 the name, column 1 the catalog's
  // kind code or, when `kind` is given, that kind.
  std::vector<CatalogRow> ReadRows(const std::string& text,
                                   std::initializer_list<std::string> params,
                                   ObjectKind kind = 0);
  // Drops what depends on the object: the dependency rows' objects, and for
  // a routine or package the computed columns that call it of which the
  // catalog lost the rows (ReadComputedCallers; for a column, ColumnRule). `no_dependents` (see
  // DropObject) leaves out only the dependency rows.
  void DropDependents(const std::string& name, ObjectKind kind, int depth,
                      bool no_dependents);
  // A computed field whose dependency rows are all gone, with its source
  // and the table whose column it is; or a view with an expression column
  // whose field has no dependency row left: `field` the first such field,
  // `source` the view's, `table` the view, `view` true and `named` the
  // routines (and packages) that the rows left of the view and of its
  // expression columns still name.
  struct ComputedSource {
    std::string field;
    std::string source;
    std::string table;
    bool view = false;
    std::unordered_set<std::string> named;
  };
  // The computed fields of tables' columns that have no dependency row
  // left, then the views that have such an expression column: read once
  // where scans are kept (until Restore), else on each call. Throws
  // EIBError when a query or a blob read fails.
  const std::vector<ComputedSource>& OrphanedComputedSources();
  // Appends, as rows of computed fields (catalog code 3, as if their
  // dependency rows were there), the fields of OrphanedComputedSources
  // whose source refers to `name` (a procedure's or function's name, or a
  // package's, by which its routines are called; with `table`, one of that
  // table's columns, and only that table's fields count), in the way the
  // index scans read sources (scans/source_references.h). A view counts
  // only for a routine, and only while no row left names it.
  void ReadComputedCallers(const std::string& name, const std::string& table,
                           std::vector<CatalogRow>& rows);
  // Appends the rows of a dependents query (column 0 the name, 1 the
  // catalog's kind code, 2 a check constraint's name or NULL, 3 when the
  // query has it the row's facts), each object once, sorted (SortRows).
  void ReadDependents(const std::string& query, const std::vector<std::string>& params,
                      std::vector<CatalogRow>& rows);
  // Drops the objects of dependents' rows one level below `depth`; a
  // computed field (catalog code 3) stands for its view, or for its
  // table's computed column.
  void DropDependentRows(const std::vector<CatalogRow>& rows, int depth);
  // Why `name` of `kind` cannot be written into a statement, or empty.
  std::string Unwritable(const ObjectName& name, ObjectKind kind) const;
  void DropAllOfKind(ObjectKind kind);
  Outcome RunDropStatement(const DropStatement& statement);

  // The extra rules of table constraints and indices: drop what depends on
  // them, then give their drop statement.
  DropStatement ConstraintRule(const std::string& name, int depth);
  DropStatement IndexRule(const std::string& name, int depth);
  // The rule of a table's columns: drop what uses the column, then give
  // the computed column's drop statement (none for a column of -column).
  DropStatement ColumnRule(const ObjectName& name, ObjectKind kind, int depth);
  // Drops the procedures, triggers and check constraints on `table` whose
  // source refers to the index `term`.
  void ScanSources(const std::string& table, const std::string& term, int depth);
  // The rows of `scan` on `table`, sorted by name, then kind (as SortRows
  // sorts). A source delivered in its row is read at
  // once: for a kept scan (`keep`) the index names it refers to are kept,
  // unless they are already; for a live one, whether it refers to `term`.
  // Throws EIBError with the server's message.
  SourceScans::Rows ReadScan(const char* scan, const std::string& table,
                             const std::string& term, bool keep);
  // The names of `indices` that `source` refers to.
  std::unordered_set<std::string> NamesIn(const std::string& source,
                                          const NameSet& indices) const;
  // True when the source of `row` refers to `index`: read live, or from
  // the names kept for it (read once).
  bool RefersTo(const SourceScans::Row& row, const std::string& index, bool keep);
  const NameSet& IndexNames();

  ibx::TIBSQL& main_;
  const RunSettings& settings_;
  const NameRules& names_;
  DroppedObjects& dropped_;
  Console& console_;
  // The catalog queries, each prepared once and executed again with new
  // parameters.
  ibx::TIBStatementPool queries_;
  // Runs the drop statements, each once: they are not prepared.
  ibx::TIBSQL ddl_;
  ibx::TIBBlobStream blob_;
  // Savepoints undo refused objects' dependents: only where nothing is
  // committed in between, that is without -ce.
  bool savepoints_;
  // Whether the source scans are kept (read once per run): only while no
  // commit can let other attachments' changes in, that is without -ce, in
  // a snapshot. Otherwise every scan is read live.
  bool keep_scans_;
  // Whether the facts of rows read earlier stand in for reading them again
  // (FactsHold): for as long as kept scans are right, and for the same
  // reason, unless a DDL trigger may fire.
  std::optional<bool> facts_hold_;
  SourceScans scans_;
  std::uint64_t readings_ = 0;
  std::unique_ptr<NameSet> index_names_;
  // See OrphanedComputedSources; null until read, and after a restore.
  std::unique_ptr<std::vector<ComputedSource>> orphaned_computed_;
  std::vector<Frame> frames_;
  // Lookup keys of the calls in progress, with their place in frames_.
  std::unordered_map<std::string, std::size_t> in_progress_;
  // Lookup keys of the handled objects that stayed. Only those also in
  // dropped_ count: a key that dropped_ forgets is handled again.
  std::unordered_set<std::string> stayed_;
  // Lookup keys of the names given for which no object of their kind
  // exists, each reported once.
  std::unordered_set<std::string> missing_;
  // With -ce: the place of the first member of a cycle in progress, whose
  // drop commits the whole cycle; no commit happens before it.
  std::size_t commit_hold_;
  // Where the hold in progress began (its marks; see BeginHold).
  Frame hold_;
  std::vector<ExecutedDrop> executed_;
  // Whether the request in progress has its savepoint, and how many drop
  // statements stood when it was set.
  bool request_savepoint_ = false;
  std::size_t request_mark_ = 0;
  DropListener* listener_ = nullptr;
  // See LeaveOutCommits.
  bool commits_left_out_ = false;

  RefusalHook refusal_hook_;
  // The stack the engine runs on, for CheckStack.
  StackBounds stack_;
};

}  // namespace mdprune

#endif  // MDPRUNE_ENGINE_DROP_ENGINE_H_
