// Running the bundle's tool stand-ins and the programs that make fixtures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Subprocess.h"

// The path of the bundle's tool name ("hdiutil", "installer", "ditto").
std::string toolPath(std::string_view name);

// Runs the bundle's tool name with args and answers how it ended.
ProgramRun runTool(std::string_view name, const std::vector<std::string>& args);

// Runs a fixture-making program; a failure is reported as a test failure
// (with the program's errors) and answers false.
bool runFixture(const std::vector<std::string>& argv);
