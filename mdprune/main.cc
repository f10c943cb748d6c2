// mdprune's entry point: the standard descriptors, the locale, the command
// line, the run. Nothing here opens a database.

#include <clocale>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "command_line/console.h"
#include "command_line/standard_descriptors.h"
#include "run/run.h"

#ifndef IBTOOLS_PASSWORD_FILE
#define IBTOOLS_PASSWORD_FILE ""
#endif

int main(int argc, char** argv) {
  // Before anything can open a file: see standard_descriptors.h. Without
  // them nothing could be reported either.
  if (!mdprune::OpenStandardDescriptors()) return 2;
  mdprune::IgnoreBrokenPipes();
  // Letter case of option words and names follows the user's locale.
  std::setlocale(LC_ALL, "");
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    mdprune::RunSettings settings = mdprune::ReadCommandLine(args);
    settings.password_file = IBTOOLS_PASSWORD_FILE;
    return mdprune::Run(settings, std::cout);
  } catch (const std::exception& e) {
    // What the run lets out: the usage text that could not be written.
    // Nothing is attached then.
    mdprune::Console(std::cout).TryLines(mdprune::MessageLines(e));
  } catch (...) {
    mdprune::Console(std::cout).TryLine("unexpected error");
  }
  return 2;
}
