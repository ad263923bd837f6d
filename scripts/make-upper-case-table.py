#!/usr/bin/env python3
"""Writes ossik/src/QXUpperCaseTable.h, the kit's upper-case table, from the
Unicode data files of Debian's unicode-data package.

    python3 scripts/make-upper-case-table.py [UNICODE_DATA_FOLDER]

The table holds Unicode's full upper-case mapping without language-specific
rules: the unconditional entries of SpecialCasing.txt whose upper case is not
the simple one (ß -> SS, ﬃ -> FFI, ŉ -> ʼN, ᾳ -> ΑΙ, ...), and the simple
mappings of UnicodeData.txt packed into runs of code points that share one
offset, every code point or every second one.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "ossik/src/QXUpperCaseTable.h"


def simple_mappings(folder):
    uppers = {}
    for line in (folder / "UnicodeData.txt").read_text().splitlines():
        fields = line.split(";")
        if fields[12]:
            uppers[int(fields[0], 16)] = int(fields[12], 16)
    return uppers


def special_mappings(folder, simple):
    specials = {}
    for line in (folder / "SpecialCasing.txt").read_text().splitlines():
        data = line.split("#")[0].strip()
        if not data:
            continue
        fields = [f.strip() for f in data.split(";")]
        if fields[4]:  # a condition: a language or a context
            continue
        code = int(fields[0], 16)
        upper = [int(u, 16) for u in fields[3].split()]
        if upper != [simple.get(code, code)]:
            specials[code] = upper
    return specials


def runs(simple):
    """(first, last, offset, stride) for runs of code points with one offset."""
    result = []
    for code in sorted(simple):
        offset = simple[code] - code
        if result:
            first, last, run_offset, stride = result[-1]
            step = code - last
            if run_offset == offset and (step == stride or (first == last and step in (1, 2))):
                result[-1] = (first, code, offset, step)
                continue
        result.append((code, code, offset, 1))
    return result


def unicode_version(folder):
    found = re.search(r"Version (\d+\.\d+\.\d+)", (folder / "ReadMe.txt").read_text())
    return found.group(1) if found else "unknown"


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode")
    simple = simple_mappings(folder)
    specials = special_mappings(folder, simple)
    lines = [
        "// Made by scripts/make-upper-case-table.py from the Unicode "
        f"{unicode_version(folder)} data files; do not edit.",
        "// clang-format off",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace qx_upper_case_table {",
        "",
        "// Characters whose upper case is several characters (0 ends a shorter one).",
        "struct Special {",
        "  char32_t code;",
        "  char32_t upper[3];",
        "};",
        "",
        "inline constexpr Special kSpecials[] = {",
    ]
    for code in sorted(specials):
        upper = specials[code] + [0] * (3 - len(specials[code]))
        lines.append("    {0x%04X, {%s}}," % (code, ", ".join("0x%04X" % u for u in upper)))
    lines += [
        "};",
        "",
        "// Code points first, first + stride, ... up to last whose upper case is",
        "// the code point plus offset.",
        "struct Run {",
        "  char32_t first;",
        "  char32_t last;",
        "  int32_t offset;",
        "  int32_t stride;",
        "};",
        "",
        "inline constexpr Run kRuns[] = {",
    ]
    for first, last, offset, stride in runs(simple):
        lines.append("    {0x%04X, 0x%04X, %d, %d}," % (first, last, offset, stride))
    lines += ["};", "", "}  // namespace qx_upper_case_table", ""]
    OUT.write_text("\n".join(lines))


if __name__ == "__main__":
    main()
