#include "command_line.h"

#include <cctype>
#include <cstddef>

namespace selstat {
namespace {

// Lower case by the current locale's single-byte rules, so that option words
// match in any letter case the user's locale knows.
std::string LowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

}  // namespace

Settings ReadCommandLine(const std::vector<std::string>& arguments) {
  Settings settings;
  if (arguments.empty()) {
    settings.NoArguments = true;
    return settings;
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const std::string word = LowerCase(argument);
    if (word == "-user") {
      if (i + 1 < arguments.size()) settings.UserName = arguments[++i];
    } else if (word == "-password") {
      if (i + 1 < arguments.size()) settings.Password = arguments[++i];
    } else if (word == "-s") {
      settings.IncludeSystem = true;
    } else if (word == "-c") {
      settings.CommitEach = true;
    } else if (word == "-u") {
      settings.IncludeUnique = true;
    } else if (word == "-nodbtriggers") {
      settings.NoDbTriggers = true;
    } else if (!argument.empty() && argument[0] == '-') {
      settings.ScanError = "unknown option " + argument;
      break;
    } else {
      // An empty argument has no first character to make it an option, so
      // it is taken as the database name like any other word; alone it then
      // fails at attach with "Database name is missing".
      settings.DatabaseName = argument;
    }
  }
  return settings;
}

}  // namespace selstat
