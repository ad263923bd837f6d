// norvane-sign, the site owner's tool, run as its own process.
#pragma once

#include <string>
#include <vector>

#include "Subprocess.h"

// Runs norvane-sign with args; answers its status and output.
ProgramRun signTool(const std::vector<std::string>& args);
