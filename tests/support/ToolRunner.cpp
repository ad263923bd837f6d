/*
 * Builds argument lists with the program first and hands them to runProgram; only runFixture
 * judges the status.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

std::string toolPath(std::string_view name) {
  return std::string(NORVANE_TEST_BUNDLE_DIR) + "/Contents/Resources/tools/" + std::string(name);
}

ProgramRun runTool(std::string_view name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {toolPath(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

bool runFixture(const std::vector<std::string>& argv) {
  const ProgramRun run = runProgram(argv);
  if (run.status == 0) return true;
  // Does not stop the test, so callers must check the answer. argv must not be empty.
  ADD_FAILURE() << argv.front() << " ended with status " << run.status << ": " << run.errors;
  return false;
}
