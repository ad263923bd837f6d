// Property lists through libplist: the one reader of property lists in the
// tree. Files are read in XML or binary form and written as XML, atomically;
// new nodes are built with libplist's own calls.
//
// A node is libplist's plist_t (a void*); Plist owns one and frees it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qxplist {

struct PlistFree {
  void operator()(void* node) const;
};
using Plist = std::unique_ptr<void, PlistFree>;

// Parses bytes as an XML or binary property list. Answers the root node, or
// null when the bytes are not a property list or are beyond the bounds of
// QXPlistBounds.h (nested too deep, expanding too far), which are refused
// before the parser sees them.
Plist parsePlist(std::string_view bytes);

// Reads the property list in the regular file at path (at most 8 MiB).
// Answers its root, or null when the file is missing, is not a regular file,
// is too large or is not a property list. Never blocks on a special file.
Plist readPlist(const std::string& path);

// As readPlist, but answers null unless the root is a dictionary.
Plist readDictionary(const std::string& path);

// The value under key when node is a dictionary that has one, else null.
// The value stays owned by node.
void* dictionaryItem(void* node, const std::string& key);

// Calls visit with each key and value of node when it is a dictionary, in
// the dictionary's order; the values stay owned by node.
void forEachItem(void* node, const std::function<void(const std::string& key, void* value)>& visit);

// The elements of node in order when it is an array, else none. They stay
// owned by node.
std::optional<std::vector<void*>> arrayItems(void* node);

// The text of node when it is a string, else none.
std::optional<std::string> stringOf(void* node);

// The text under key when node is a dictionary holding a string there, else none.
std::optional<std::string> dictionaryString(void* node, const std::string& key);

// A new date node for the current time.
Plist currentDate();

// node as the text of an XML property list ("" when it cannot be written).
std::string xmlOf(void* node);

// Writes a dictionary of strings as writeXMLAtomically does.
[[nodiscard]] bool writeStrings(const std::string& path,
                                const std::map<std::string, std::string>& values);

// Writes node as an XML property list to path: into a temporary file in the
// same folder, then renamed over path. Answers false when any step fails;
// the file at path is then left as it was.
[[nodiscard]] bool writeXMLAtomically(void* node, const std::string& path);

}  // namespace qxplist
