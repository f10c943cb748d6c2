#ifndef SELSTAT_USAGE_H_
#define SELSTAT_USAGE_H_

#include "console.h"

namespace selstat {

// Writes the usage text shown when the tool is started without arguments:
// ten lines; the option descriptions begin in the fourteenth column, but
// that of -nodbtriggers, a longer word, in the seventeenth.
void WriteUsage(Console& console);

}  // namespace selstat

#endif  // SELSTAT_USAGE_H_
