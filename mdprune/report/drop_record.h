// The drop tree as a run goes through it, recorded for the report and the
// graph: every tree line, the edges to objects reached again, and what
// became of each.

#ifndef MDPRUNE_REPORT_DROP_RECORD_H_
#define MDPRUNE_REPORT_DROP_RECORD_H_

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/drop_listener.h"
#include "objects/names.h"
#include "objects/object_kind.h"

namespace mdprune {

// One tree line and what became of its object.
struct TreeNode {
  enum class Result { kInProgress, kDropped, kRestored, kKept, kRefused };
  ObjectName name;  // as the catalog spells it
  ObjectKind kind = 0;
  int depth = 0;
  // The node whose line it hangs under; none for what the command line names.
  std::optional<std::size_t> parent;
  Result result = Result::kInProgress;
  // Kept: the dependent that keeps it, or why it got no statement.
  std::string why;
  // Refused: the server's message lines, codes and SQLSTATE.
  std::vector<std::string> message;
  long sql_code = 0;
  long error_code = 0;
  std::string sql_state;
  // The place of its drop statement among those that stand, while it stands.
  std::optional<std::size_t> position;
};

// Records the drop tree from the engine's calls, and passes the calls of the
// script (BeforeDrop, Undone, BeforeCommit) on to `next` (not owned; null
// for none), which must outlive the record. Throws only what `next` throws.
class DropRecord : public DropListener {
 public:
  explicit DropRecord(DropListener* next) : next_(next) {}

  void BeforeDrop(const ObjectName& name, ObjectKind kind, std::size_t position) override;
  void Undone(std::size_t standing) override;
  void BeforeCommit() override;
  void Reached(const ObjectName& name, ObjectKind kind, int depth) override;
  void ReachedAgain(const ObjectName& name, ObjectKind kind) override;
  void Finished(const ObjectName& name, ObjectKind kind, const DropEnd& end) override;

  // The tree lines, in the order they were printed.
  const std::vector<TreeNode>& Nodes() const { return nodes_; }
  // Every edge (parent node, dependent node): the tree's own, and one for
  // each further parent of an object reached again, in the order reached.
  const std::vector<std::pair<std::size_t, std::size_t>>& Edges() const { return edges_; }

 private:
  DropListener* next_;
  std::vector<TreeNode> nodes_;
  std::vector<std::pair<std::size_t, std::size_t>> edges_;
  // The nodes whose calls are in progress, innermost last.
  std::vector<std::size_t> open_;
  // The latest node of each object, by kind and name.
  std::unordered_map<std::string, std::size_t> latest_;
};

}  // namespace mdprune

#endif  // MDPRUNE_REPORT_DROP_RECORD_H_
