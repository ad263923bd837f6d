// Folders on the Mac root that an install writes into, kept inside the root.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The path of the absolute Mac path macPath under the folder root, made with
// every missing folder on the way (mode 0755), in folder. Every step must
// stay inside root once symbolic links are followed; ".." steps are refused.
// Answers none, or the reason nothing more was made.
[[nodiscard]] std::optional<std::string> makeFolderInside(const std::string& root,
                                                          std::string_view macPath,
                                                          std::string& folder);
