/*
 * Puts NORVANE_TEST_SIGN_TOOL before the caller's arguments and passes the list to runProgram.
 */
#include "SignTool.h"

ProgramRun signTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{NORVANE_TEST_SIGN_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}
