#ifndef MDPRUNE_DROP_ENGINE_H_
#define MDPRUNE_DROP_ENGINE_H_

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_set>

#include "TIBBlobStream.h"
#include "TIBSQL.h"
#include "TIBStatementPool.h"
#include "console.h"
#include "dropped_objects.h"
#include "object_kind.h"
#include "settings.h"
#include "source_scans.h"

namespace mdprune {

// Three blanks per level below the first: the indentation of a drop-tree
// line at `depth`.
std::string TreeIndent(int depth);

// The dependency-ordered drop. Works on the connection and transaction of
// the run's main statement component; none of the objects passed in are
// owned, and all must outlive the engine. The statements the engine makes
// are its own and released with it.
class DropEngine {
 public:
  DropEngine(ibx::TIBSQL& main, const RunSettings& settings,
             DroppedObjects& dropped, Console& console);

  // Drops, depth first, everything that depends on the object and then the
  // object itself, printing one drop-tree line per object reached. The name
  // "*" stands for every object of the kind. An object already handled, or
  // reached again while its own drop is still in progress (a cycle), is
  // passed over silently. A refused drop statement is reported on the
  // console and absorbed; every other error (a failing catalog query or
  // commit retaining) is thrown on, and the calls in progress record
  // nothing.
  void DropObject(const std::string& name, ObjectKind kind, int depth);

 private:
  // The statement that drops an object, or the reason why none may be sent.
  struct DropStatement {
    std::string text;
    std::string refusal;
  };

  // True when the object was handled already or its call is in progress:
  // reaching it again does nothing.
  bool Handled(const std::string& key) const;
  // Executes the catalog query `text` with its parameters on a statement
  // lent by the pool; the loan holds the open result.
  ibx::TIBStatementPool::Loan Query(const char* text,
                                    std::initializer_list<std::string> params);
  // Drops the objects that the open result of `sql` lists in column 0, with
  // the kind of column 1 or, when `kind` is given, that kind; then closes it.
  void DropEachRow(ibx::TIBSQL& sql, int depth, ObjectKind kind = 0);
  void DropDependents(const std::string& name, int depth);
  void DropAllOfKind(ObjectKind kind, int depth);
  void RunDropStatement(const DropStatement& statement);

  // The extra rules of table constraints and indices: drop what depends on
  // them, then give their drop statement.
  DropStatement ConstraintRule(const std::string& name, int depth);
  DropStatement IndexRule(const std::string& name, int depth);
  // Drops the procedures, triggers and check constraints on `table` whose
  // source names `term`.
  void ScanSources(const std::string& table, const std::string& term, int depth);
  // The current row of a source scan's open result.
  static SourceScans::Row ScanRow(const ibx::TIBSQL& sql);
  // Drops the object of `row` when its source names `term`, reading the
  // source unless the row holds it already (a kept row keeps it).
  void DropIfNamed(SourceScans::Row& row, const std::string& term,
                   ibx::TIBBlobStream& blob, int depth);

  ibx::TIBSQL& main_;
  const RunSettings& settings_;
  DroppedObjects& dropped_;
  Console& console_;
  // The catalog queries, each prepared once and executed again with new
  // parameters; a call in progress holds its own statement while the calls
  // nested in it run the same query.
  ibx::TIBStatementPool queries_;
  // Runs the drop statements, each once: they are not prepared.
  ibx::TIBSQL ddl_;
  // Whether the source scans are kept: only while no commit can let other
  // attachments' changes in, that is without -ce, in a snapshot.
  bool keep_scans_;
  SourceScans scans_;
  // Keys of the objects whose call is in progress, folded to lower case.
  std::unordered_set<std::string> in_progress_;
};

}  // namespace mdprune

#endif  // MDPRUNE_DROP_ENGINE_H_
