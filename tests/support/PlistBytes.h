// Property-list bytes that no writer makes: nesting far beyond sense, and
// binary references that loop or fan out.
#pragma once

#include <string>
#include <utility>
#include <vector>

// An Info.plist dictionary, in XML, with CFBundleIdentifier
// "org.example.editor", CFBundleShortVersionString "1.0" and under "Deep" a
// string inside `levels` nested arrays.
std::string deepXMLInfo(size_t levels);
// The same dictionary in binary form.
std::string deepBinaryInfo(size_t levels);

// A binary array object holding references to the objects numbered refs
// (4 bytes each).
std::string binaryArray(const std::vector<size_t>& refs);
// A binary dictionary object of (key, value) object numbers.
std::string binaryDictionary(const std::vector<std::pair<size_t, size_t>>& entries);
// A binary ASCII string object.
std::string binaryString(const std::string& text);
// A binary property list of objects (each its marker and contents), the
// first one on top.
std::string binaryPlist(const std::vector<std::string>& objects);
