/*
 * Reads program identifiers from a package's needs; items that are not strings are skipped, and a
 * missing list gives an empty result.
 */
#include "NVPrograms.h"

std::vector<std::string> NVProgramsOf(const NVPackage& package) {
  std::vector<std::string> programs;
  if (const QXList list = qxArray(package.needs(), "programs"))
    for (const QXValue& item : *list)
      if (const auto ident = item.string()) programs.emplace_back(*ident);
  return programs;
}
