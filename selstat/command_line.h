#ifndef SELSTAT_COMMAND_LINE_H_
#define SELSTAT_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "settings.h"

namespace selstat {

// Reads the arguments (without the program name) into run settings. Never
// throws. No arguments at all set NoArguments. Option words (-user,
// -password, -s, -c, -u, -nodbtriggers) are matched against the whole
// argument without regard to letter case under the current locale; -user
// and -password take the next argument unchanged, and as the last argument
// change nothing. Any other argument beginning with "-" stops the scan and
// sets ScanError to "unknown option " followed by that argument; later
// arguments are not looked at. Every other argument, an empty one included,
// becomes the database name, the last one winning. PasswordFile is left
// empty.
Settings ReadCommandLine(const std::vector<std::string>& arguments);

}  // namespace selstat

#endif  // SELSTAT_COMMAND_LINE_H_
