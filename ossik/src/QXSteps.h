// Walking a relative path one step at a time from a folder, never following
// a symbolic link: each folder on the way is opened relative to the one
// before it, so that an entry swapped for a link on the way is refused, not
// followed, and the walk cannot leave the folder it started from.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "QXDescriptor.h"

// How a walk ended: at an item, at a missing step, or at a step (the last
// included) that is a symbolic link or leads out ("..").
enum class QXStepsEnd { item, missing, link };

struct QXSteps {
  QXStepsEnd end = QXStepsEnd::missing;
  // The opened folder that holds the last step, when every step on the way
  // is an opened folder (also when the last step is missing).
  QXDescriptor parent;
  // The last step's name.
  std::string last;
};

// Walks the steps of relative (split at "/", empty and "." steps skipped)
// from the opened folder top. With makeFolders, a missing folder on the way
// is made with exactly that mode. A step on the way that is no folder ends
// the walk as missing.
[[nodiscard]] QXSteps qx_walk_steps(int top, std::string_view relative, mode_t makeFolders = 0);

// The same from the folder at path; path itself is opened without following
// a link, so a link there ends the walk as link.
[[nodiscard]] QXSteps qx_walk_steps(const std::string& path, std::string_view relative,
                                    mode_t makeFolders = 0);
