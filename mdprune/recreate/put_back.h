// Runs the statements of a re-create script inside the run's transaction,
// each dropped object's statements of a step under a savepoint of their
// own, so that every object that fails is known, not only the first. It
// reads no catalog and commits nothing.
#ifndef MDPRUNE_RECREATE_PUT_BACK_H_
#define MDPRUNE_RECREATE_PUT_BACK_H_

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TIBSQL.h"
#include "engine/refusal_hook.h"
#include "recreate/recreate_script.h"

namespace mdprune {

// A dropped object that could not be put back, with the server's message.
struct PutBackFailure {
  std::size_t record;  // index into RecreateScript::Records()
  std::vector<std::string> message;  // its lines
};

// Puts back the records of `script` through the connection and transaction
// of `main`, which must be active; neither is owned, both must outlive this.
class PutBack {
 public:
  PutBack(ibx::TIBSQL& main, const RecreateScript& script);

  // What to run of each record: all of it, only its privileges and
  // comments (an object that the change defined itself; with the triggers
  // that the server dropped with it, where none of their names stands), or
  // nothing.
  enum class Part { kAll, kPrivilegesAndComments, kNothing };

  // Runs the script's plan in its order, the statements of each record in
  // each step under a savepoint. A group the server refuses is rolled back
  // to its savepoint, and the record's later steps are passed over (they
  // would fail for the same reason). `parts` holds one Part per record;
  // `keep_comment` (may be empty: every comment is run) is asked for each
  // comment statement of a record whose Part is kPrivilegesAndComments, and
  // a comment it refuses is not run. Returns the records that failed, in the
  // order they failed. Throws EIBError when what fails is no refusal of a
  // statement (the connection lost, a savepoint refused).
  std::vector<PutBackFailure> Run(
      const std::vector<Part>& parts,
      const std::function<bool(std::size_t record, const ScriptStatement&)>& keep_comment = {});

  // Asks `hook` for each refusal, with the record's object, and adds the
  // lines it returns to the failure's message, after the server's.
  void SetRefusalHook(RefusalHook hook) { hook_ = std::move(hook); }

  // The number of statements the last Run executed.
  std::size_t Executed() const { return executed_; }

 private:
  // Runs one statement text. Throws EIBError with the server's message.
  void Execute(const std::string& text);

  ibx::TIBSQL& main_;
  const RecreateScript& script_;
  ibx::TIBSQL ddl_;
  std::size_t executed_ = 0;
  RefusalHook hook_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_PUT_BACK_H_
