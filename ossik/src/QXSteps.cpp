/*
 * Resolves a relative path by holding one open folder at a time and opening the next step relative
 * to it. stepsOf splits the path, the steps before the last are opened (and made first if asked),
 * and the last is only looked at with fstatat. When an opening fails, whyNotOpened looks at the
 * name again to tell a link from the rest.
 */
#include "QXSteps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace {

std::vector<std::string> stepsOf(std::string_view path) {
  std::vector<std::string> steps;
  // Goes on while start equals the size, so the piece after the last slash is seen too; "/a//./b/"
  // gives a and b.
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view step = path.substr(start, end - start);
    if (!step.empty() && step != ".") steps.emplace_back(step);
    start = end + 1;
  }
  return steps;
}

// What a name that could not be opened as a folder is.
QXStepsEnd whyNotOpened(int folder, const std::string& name) {
  struct stat st {};
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return QXStepsEnd::link;
  return QXStepsEnd::missing;
}

QXDescriptor openFolder(int folder, const std::string& name) {
  return QXDescriptor(
      openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Makes the missing folder name in folder with exactly mode; a folder made
// meanwhile by another is fine, the opening after it checks what is there.
void makeFolder(int folder, const std::string& name, mode_t mode) {
  // A folder that exists already keeps its mode. A new one needs the fchmod because mkdirat
  // applies the umask: 0777 under umask 022 would stay 0755.
  if (mkdirat(folder, name.c_str(), mode) != 0) return;
  const QXDescriptor made = openFolder(folder, name);
  if (made) fchmod(made.get(), mode);
}

}  // namespace

QXSteps qx_walk_steps(int top, std::string_view relative, mode_t makeFolders) {
  QXSteps walk;
  const auto steps = stepsOf(relative);
  if (steps.empty()) return walk;
  // A duplicate, so that current can be replaced at each step while the caller's top stays open.
  QXDescriptor current(fcntl(top, F_DUPFD_CLOEXEC, 0));
  if (!current) return walk;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    if (steps[i] == "..") {
      walk.end = QXStepsEnd::link;
      return walk;
    }
    if (makeFolders) makeFolder(current.get(), steps[i], makeFolders);
    QXDescriptor next = openFolder(current.get(), steps[i]);
    if (!next) {
      walk.end = whyNotOpened(current.get(), steps[i]);
      return walk;
    }
    current = std::move(next);
  }
  walk.last = steps.back();
  struct stat st {};
  if (walk.last == "..")
    walk.end = QXStepsEnd::link;
  else if (fstatat(current.get(), walk.last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    walk.end = QXStepsEnd::missing;
  else
    walk.end = S_ISLNK(st.st_mode) ? QXStepsEnd::link : QXStepsEnd::item;
  // For an item or a missing last step the caller gets the folder in which to use last; for a link
  // it gets none.
  if (walk.end != QXStepsEnd::link) walk.parent = std::move(current);
  return walk;
}

QXSteps qx_walk_steps(const std::string& path, std::string_view relative, mode_t makeFolders) {
  const QXDescriptor top(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (top) return qx_walk_steps(top.get(), relative, makeFolders);
  QXSteps walk;
  walk.end = whyNotOpened(AT_FDCWD, path);
  return walk;
}
