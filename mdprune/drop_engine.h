#ifndef MDPRUNE_DROP_ENGINE_H_
#define MDPRUNE_DROP_ENGINE_H_

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_set>

#include "TIBSQL.h"
#include "console.h"
#include "dropped_objects.h"
#include "object_kind.h"
#include "settings.h"

namespace mdprune {

// Three blanks per level below the first: the indentation of a drop-tree
// line at `depth`.
std::string TreeIndent(int depth);

// The dependency-ordered drop. Works on the connection and transaction of
// the run's main statement component; none of the objects passed in are
// owned, and all must outlive the engine.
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

  std::unique_ptr<ibx::TIBSQL> NewStatement() const;
  // Sets `text` with its parameters and executes it.
  void Execute(ibx::TIBSQL& sql, const char* text,
               std::initializer_list<std::string> params) const;
  // Drops the objects that the open result of `sql` lists in column 0, with
  // the kind of column 1 or, when `kind` is given, that kind; then closes it.
  void DropEachRow(ibx::TIBSQL& sql, int depth, ObjectKind kind = 0);
  void DropDependents(ibx::TIBSQL& sql, const std::string& name, int depth);
  void DropAllOfKind(ibx::TIBSQL& sql, ObjectKind kind, int depth);
  void RunDropStatement(ibx::TIBSQL& sql, const DropStatement& statement);

  // The extra rules of table constraints and indices: drop what depends on
  // them, then give their drop statement.
  DropStatement ConstraintRule(ibx::TIBSQL& sql, const std::string& name, int depth);
  DropStatement IndexRule(ibx::TIBSQL& sql, const std::string& name, int depth);
  // Drops the procedures, triggers and check constraints on `table` whose
  // source names `term`.
  void ScanSources(ibx::TIBSQL& sql, const std::string& table,
                   const std::string& term, int depth);

  ibx::TIBSQL& main_;
  const RunSettings& settings_;
  DroppedObjects& dropped_;
  Console& console_;
  // Keys of the objects whose call is in progress, folded to lower case.
  std::unordered_set<std::string> in_progress_;
};

}  // namespace mdprune

#endif  // MDPRUNE_DROP_ENGINE_H_
