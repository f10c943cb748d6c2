// The drop tree's record, from the engine's calls.

#include "report/drop_record.h"

namespace mdprune {
namespace {

std::string Key(const ObjectName& name, ObjectKind kind) {
  return std::to_string(kind) + '\0' + name.table + '\0' + name.name;
}

}  // namespace

void DropRecord::BeforeDrop(const ObjectName& name, ObjectKind kind, std::size_t position) {
  if (!open_.empty()) nodes_[open_.back()].position = position;
  if (next_ != nullptr) next_->BeforeDrop(name, kind, position);
}

void DropRecord::Undone(std::size_t standing) {
  // A node whose drop no longer stands is in the catalog again: restored,
  // once it had been dropped; one in progress is told by its Finished.
  for (TreeNode& node : nodes_) {
    if (!node.position || *node.position < standing) continue;
    node.position.reset();
    if (node.result == TreeNode::Result::kDropped) node.result = TreeNode::Result::kRestored;
  }
  if (next_ != nullptr) next_->Undone(standing);
}

void DropRecord::BeforeCommit() {
  if (next_ != nullptr) next_->BeforeCommit();
}

void DropRecord::Reached(const ObjectName& name, ObjectKind kind, int depth) {
  TreeNode node;
  node.name = name;
  node.kind = kind;
  node.depth = depth;
  if (!open_.empty()) node.parent = open_.back();
  const std::size_t index = nodes_.size();
  nodes_.push_back(std::move(node));
  if (!open_.empty()) edges_.emplace_back(open_.back(), index);
  open_.push_back(index);
  latest_[Key(name, kind)] = index;
}

void DropRecord::ReachedAgain(const ObjectName& name, ObjectKind kind) {
  if (open_.empty()) return;
  const auto found = latest_.find(Key(name, kind));
  // An object the engine passes over without a line of this run (none is
  // known) has no node to point to.
  if (found == latest_.end()) return;
  const std::pair<std::size_t, std::size_t> edge{open_.back(), found->second};
  for (const auto& known : edges_) {
    if (known == edge) return;
  }
  edges_.push_back(edge);
}

void DropRecord::Finished(const ObjectName&, ObjectKind, const DropEnd& end) {
  if (open_.empty()) return;
  TreeNode& node = nodes_[open_.back()];
  open_.pop_back();
  if (!end.refusal.empty()) {
    node.result = TreeNode::Result::kRefused;
    node.message = end.refusal;
    node.sql_code = end.sql_code;
    node.error_code = end.error_code;
    node.sql_state = end.sql_state;
  } else if (!end.gone) {
    node.result = TreeNode::Result::kKept;
    node.why = !end.kept_by.empty()      ? end.kept_by + " depends on it"
               : !end.no_statement.empty() ? end.no_statement
                                           : "refused";
  } else if (node.position) {
    node.result = TreeNode::Result::kDropped;
  } else {
    // Gone as far as the tree goes, without a statement of its own: a
    // column of -column, or a target that the run keeps.
    node.result = TreeNode::Result::kKept;
    node.why = "no statement";
  }
}

}  // namespace mdprune
