// Running another program and collecting what it prints.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ProgramRun {
  int status = -1;     // exit status; 128 + signal when killed; -1 when it could not run
  std::string output;  // standard output, when collected
  std::string errors;  // standard error, when collected
};

struct ProgramOptions {
  bool collect = true;  // false: the program shares this process's output and error
  std::string folder;   // working folder; empty: this process's
  std::vector<std::pair<std::string, std::string>> environment;  // added variables
};

// Runs argv[0] (looked up in PATH) with argv and standard input from
// /dev/null, and waits for it. Never fails: a program that could not be
// started answers status -1 (or 127 from the child) with the reason in errors.
ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// The last line of a program's output that is not blank ("" when none is).
std::string lastLine(std::string_view text);
