// The command line read into run settings: option words and object lists.
// It reports nothing and opens nothing; the run acts on what it read.

#ifndef MDPRUNE_COMMAND_LINE_COMMAND_LINE_H_
#define MDPRUNE_COMMAND_LINE_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "command_line/settings.h"

namespace mdprune {

// True when `word` is one of the option words, without regard to letter
// case.
bool IsOptionWord(const std::string& word);

// Reads the process arguments (without the program's name) into run
// settings, in two passes: the first takes -database, -user, -password,
// -silent, -ce, -dryrun, -nodbtriggers, -recreate, -apply and -wait, the second the object
// lists in command-line order. The command line is kept as text with the
// value of -password masked.
// Reports nothing: unknown words are passed over, and a value-taking option
// as the last argument changes nothing, except -wait, whose missing or
// wrong value (see kMaxWaitSeconds) is kept in wait_error for the run to
// refuse.
RunSettings ReadCommandLine(const std::vector<std::string>& args);

}  // namespace mdprune

#endif  // MDPRUNE_COMMAND_LINE_COMMAND_LINE_H_
