// What the run adds after the server's refusal of one statement in a run
// that goes on: the engine, the put-back and the change know only this
// type, not what the lines say (the attachments that may hold a lock).

#ifndef MDPRUNE_ENGINE_REFUSAL_HOOK_H_
#define MDPRUNE_ENGINE_REFUSAL_HOOK_H_

#include <functional>
#include <string>
#include <vector>

#include "EIBError.h"
#include "objects/names.h"
#include "objects/object_kind.h"

namespace mdprune {

// An object that a refused statement dropped, re-created or changed around.
struct RefusedObject {
  ObjectName name;
  ObjectKind kind = 0;
};

// Called with the server's refusal, once its message is printed (or taken
// into a message), and the objects the statement was about; returns the
// lines to print after the message, none when it has nothing to add. An
// empty hook adds nothing. A hook that throws ends the run as any other
// error of its caller does.
using RefusalHook =
    std::function<std::vector<std::string>(const ibx::EIBError& error,
                                            const std::vector<RefusedObject>& objects)>;

}  // namespace mdprune

#endif  // MDPRUNE_ENGINE_REFUSAL_HOOK_H_
