// Which errors of a drop statement refuse one object and which end the run.
// Decided by error codes alone; it reports nothing.

#ifndef MDPRUNE_ENGINE_ERROR_CLASSES_H_
#define MDPRUNE_ENGINE_ERROR_CLASSES_H_

#include "EIBError.h"

namespace mdprune {

// True when the failure of a drop statement is the server refusing that
// one object (it does not exist, something still depends on it, rights are
// missing, another attachment holds it), after which the run goes on. False
// when the failure says the run cannot go on: an error of the files or the
// device (a full disk), a database that is read-only, shut down or
// damaged, the server's own failure, memory exhausted, the operation
// cancelled, or the connection lost. Decided by the failure's error codes;
// the man page lists them.
bool IsRefusal(const ibx::EIBError& error);

}  // namespace mdprune

#endif  // MDPRUNE_ENGINE_ERROR_CLASSES_H_
