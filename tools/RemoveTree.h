// Removing a whole folder tree, read-only parts included.
#pragma once

#include <optional>
#include <string>

// Removes path and everything under it. Symbolic links are removed, never
// followed; folders without write or search rights are opened up first, as
// the tree of an attached image has them. Answers none (also when path does
// not exist), or "PATH: REASON" for the first item that could not go.
[[nodiscard]] std::optional<std::string> removeTree(const std::string& path);

// The same for the entry name of the opened folder parent, label naming it in
// the answer. Every item is reached relative to its opened folder.
[[nodiscard]] std::optional<std::string> removeTreeAt(int parent, const std::string& name,
                                                      const std::string& label);
