/*
 * Upper-cases one code point into UTF-8: a binary search of the special cases, which can give
 * several characters, comes first, and the runs of simple offsets answer for the rest.
 */
#include <algorithm>

#include "QXText.h"
#include "QXUpperCaseTable.h"

namespace {

using namespace qx_upper_case_table;

// The simple upper case of c: c itself when no run holds it.
char32_t simpleUpperCase(char32_t c) {
  // Finds the first run that starts after c, so only the run before it can hold c; this needs the
  // runs sorted by first.
  const Run* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), c,
                                    [](char32_t code, const Run& r) { return code < r.first; });
  if (run == std::begin(kRuns)) return c;
  --run;
  // In a run of stride 2, a code at an odd distance from first is no member and stays unchanged.
  if (c > run->last || (c - run->first) % static_cast<char32_t>(run->stride) != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + run->offset);
}

}  // namespace

std::string qx_upper_case(char32_t c) {
  std::string out;
  const Special* special =
      std::lower_bound(std::begin(kSpecials), std::end(kSpecials), c,
                       [](const Special& s, char32_t code) { return s.code < code; });
  if (special != std::end(kSpecials) && special->code == c) {
    // Zero entries of upper add nothing.
    for (const char32_t u : special->upper)
      if (u) qx_append_utf8(out, u);
    return out;
  }
  qx_append_utf8(out, simpleUpperCase(c));
  return out;
}
