#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "run.h"

#ifndef IBTOOLS_PASSWORD_FILE
#define IBTOOLS_PASSWORD_FILE ""
#endif

int main(int argc, char** argv) {
  // Letter case of option words and names follows the user's locale.
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  mdprune::RunSettings settings = mdprune::ReadCommandLine(args);
  settings.password_file = IBTOOLS_PASSWORD_FILE;
  return mdprune::Run(settings, std::cout);
}
