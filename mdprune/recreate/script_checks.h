// For mdprune's tests of -recreate: reading a script, comparing two
// scripts apart from the lines that name their run, and replaying one.

#ifndef MDPRUNE_RECREATE_SCRIPT_CHECKS_H_
#define MDPRUNE_RECREATE_SCRIPT_CHECKS_H_

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace mdprune {

// The whole content of the file at `path`; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The script without the lines of its header that name the run's own
// database, time and command line.
inline std::string WithoutRunLines(const std::string& script) {
  std::string text;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("   database: ") == 0 || line.find("   written: ") == 0 ||
        line.find("   command line: ") == 0) {
      continue;
    }
    text += line + "\n";
  }
  return text;
}

// Runs the script on `database` as a DBA would, stopping at its first
// error, isql's environment changed by `env` (as RunProgram's); a failure
// of the test when isql stops or writes to standard error.
inline void Replay(const std::string& script, const std::string& database,
                   const std::vector<std::string>& env = {}) {
  ibtest::ProgramResult run =
      ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-i", script, database}, env);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_SCRIPT_CHECKS_H_
