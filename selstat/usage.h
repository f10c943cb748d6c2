#ifndef SELSTAT_USAGE_H_
#define SELSTAT_USAGE_H_

#include "console.h"

namespace selstat {

// Writes the usage text shown when the tool is started without arguments:
// nine lines, the option descriptions beginning in the fourteenth column.
void WriteUsage(Console& console);

}  // namespace selstat

#endif  // SELSTAT_USAGE_H_
