// What the benchmarks share: running a tool that must succeed, removing a
// tree that must go, an application bundle's data files made from random
// bytes, a package index of many packages, and the median of timings.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "RemoveTree.h"
#include "Subprocess.h"

// The middle value of values (the upper one of an even count).
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs argv and ends the benchmark with the tool's output when it fails.
inline void mustRun(const std::vector<std::string>& argv) {
  const ProgramRun run = runProgram(argv);
  if (run.status == 0) return;
  std::fprintf(stderr, "%s failed (%d): %s%s\n", argv.front().c_str(), run.status,
               run.output.c_str(), run.errors.c_str());
  std::exit(1);
}

// Removes the tree at path, or ends the benchmark with the reason: what is
// left over would be measured with the next round.
inline void mustRemove(const std::string& path) {
  if (const std::optional<std::string> failure = removeTree(path)) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    std::exit(1);
  }
}

// files files of equal size adding up to megabytes in app/Contents/Resources,
// in folders of 100; the same bytes on every run.
inline void writeDataFiles(const std::string& app, int files, int megabytes) {
  const size_t size = static_cast<size_t>(megabytes) * 1024 * 1024 / static_cast<size_t>(files);
  std::mt19937_64 random(7);
  std::string bytes(size, '\0');
  for (int i = 0; i < files; ++i) {
    const std::string folder = app + "/Contents/Resources/set" + std::to_string(i / 100);
    std::filesystem::create_directories(folder);
    for (auto& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(folder + "/file" + std::to_string(i) + ".bin", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

// The text of an index of count applications, their downloads under base;
// about 330 bytes a package. With chained, each package requires the next.
inline std::string benchIndex(int count, const std::string& base, bool chained = false) {
  std::ostringstream json;
  json << "{\"packages\":[";
  for (int i = 0; i < count; ++i) {
    json << (i ? "," : "") << "{\"id\":\"pkg" << i << "\",";
    if (chained && i + 1 < count) json << "\"requires\":[\"pkg" << i + 1 << "\"],";
    json << "\"name\":\"Package " << i << "\",\"version\":\"1." << i % 7
         << "\",\"summary\":\"Benchmark package number " << i
         << " of the index\",\"install\":{\"kind\":\"app\",\"app\":\"App" << i
         << ".app\",\"bundle\":\"org.bench.app" << i << "\"},\"download\":{\"url\":\"" << base
         << "/pkg" << i << ".dmg\",\"name\":\"pkg" << i << ".dmg\",\"size\":" << 100000 + i
         << ",\"sha256\":\"" << std::string(64, 'a') << "\"}}";
  }
  json << "]}";
  return json.str();
}
