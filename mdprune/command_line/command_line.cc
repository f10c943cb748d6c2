// The process arguments read in two passes: the settings, then the lists.

#include "command_line/command_line.h"

#include "objects/names.h"

namespace mdprune {
namespace {

// The option words that are no object list; the lists' words stand in the
// kind table.
const char* const kSettingWords[] = {"-user", "-password", "-database", "-silent", "-ce",
                                     "-dryrun", "-nodbtriggers", "-recreate",
                                     "-apply", "-wait", "-report", "-graph"};

bool IsValueOption(const std::string& word) {
  return SameText(word, "-user") || SameText(word, "-password") ||
         SameText(word, "-database") || SameText(word, "-recreate") ||
         SameText(word, "-apply") || SameText(word, "-wait") || SameText(word, "-report") ||
         SameText(word, "-graph");
}

// The value of -wait, checked: a whole number of seconds from 0 to
// kMaxWaitSeconds, digits only; anything else leaves `seconds` unchanged
// and the run's message in `error`.
void ReadWait(const std::string& value, RunSettings& settings) {
  const std::string refused = "-wait needs a whole number of seconds from 0 to " +
                              std::to_string(kMaxWaitSeconds) + ", not \"" + value +
                              "\"; nothing was changed";
  if (value.empty() || value.size() > 12 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    settings.wait_error = refused;
    return;
  }
  const long long seconds = std::stoll(value);
  if (seconds > kMaxWaitSeconds) {
    settings.wait_error = refused;
    return;
  }
  settings.lock_timeout_seconds = static_cast<int>(seconds);
  settings.wait_error.clear();
}

void FirstPass(const std::vector<std::string>& args, RunSettings& settings) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& word = args[i];
    if (IsValueOption(word)) {
      ++i;
      // A -wait without its value is refused, not passed over: the run
      // would otherwise wait for the default time, which nobody asked for.
      if (SameText(word, "-wait") && i == args.size()) ReadWait("", settings);
      if (i < args.size()) {
        if (SameText(word, "-user")) {
          settings.user_name = args[i];
        } else if (SameText(word, "-password")) {
          settings.password = args[i];
          settings.password_given = true;
        } else if (SameText(word, "-recreate")) {
          settings.recreate_file = args[i];
          settings.recreate_given = true;
        } else if (SameText(word, "-apply")) {
          settings.apply_file = args[i];
          settings.apply_given = true;
          settings.keep_targets = true;
        } else if (SameText(word, "-wait")) {
          ReadWait(args[i], settings);
        } else if (SameText(word, "-report")) {
          settings.report_file = args[i];
          settings.report_given = true;
        } else if (SameText(word, "-graph")) {
          settings.graph_file = args[i];
          settings.graph_given = true;
        } else {
          settings.database_name = args[i];
        }
      }
      ++i;
    } else {
      if (SameText(word, "-silent")) settings.silent = true;
      if (SameText(word, "-ce")) settings.commit_each = true;
      if (SameText(word, "-dryrun")) settings.dry_run = true;
      if (SameText(word, "-nodbtriggers")) settings.no_db_triggers = true;
      ++i;
    }
  }
}

const KindRow* FindListOption(const std::string& word) {
  for (const KindRow* const* kind = ListedKinds(); *kind != nullptr; ++kind) {
    if (SameText(word, (*kind)->option)) return *kind;
  }
  return nullptr;
}

void SecondPass(const std::vector<std::string>& args, RunSettings& settings) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& word = args[i];
    if (const KindRow* option = FindListOption(word)) {
      ++i;
      while (i < args.size() && !IsOptionWord(args[i])) {
        settings.objects.push_back({args[i], option->kind});
        ++i;
      }
    } else if (IsValueOption(word)) {
      i += 2;
    } else {
      ++i;
    }
  }
}

}  // namespace

bool IsOptionWord(const std::string& word) {
  for (const char* option : kSettingWords) {
    if (SameText(word, option)) return true;
  }
  return FindListOption(word) != nullptr;
}

RunSettings ReadCommandLine(const std::vector<std::string>& args) {
  RunSettings settings;
  if (args.empty()) {
    settings.no_arguments = true;
    return settings;
  }
  FirstPass(args, settings);
  SecondPass(args, settings);
  // The command line as the script's header shows it: the password's value
  // is never written down.
  settings.command_line = "mdprune";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool password = i > 0 && SameText(args[i - 1], "-password");
    settings.command_line += " " + (password ? std::string("***") : args[i]);
  }
  return settings;
}

}  // namespace mdprune
