// The command-line listing: reads the package index, examines this Mac the
// way the window does and prints one line per package. Runs entirely on the
// calling thread; no GUI toolkit is involved.
#pragma once

#include <cstdio>
#include <string>

#include "NVIndexReader.h"

// Lists the index at url: the table on out, exit status 0; or, after any
// failure, one line on err, nothing on out, exit status 1.
[[nodiscard]] int NVList(const std::string& url, std::FILE* out, std::FILE* err);
