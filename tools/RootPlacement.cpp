/*
 * Runs one step of a placement per call: isPlacementStep matches the arguments against a table,
 * and runPlacementStep hands the rest to the step's function, which answers a list of failures.
 * The steps share nothing in memory; the box at TMP carries the work from one to the next, and
 * openBox checks it again for keep, own and settle. The order matters: clear makes room for stage,
 * keep comes before own so that carried items change owner too, and retire frees DEST's name
 * before settle renames the copy there.
 */
#include "RootPlacement.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "CopyTree.h"
#include "QXDescriptor.h"
#include "QXFileSystem.h"
#include "QXSteps.h"
#include "RemoveTree.h"

namespace {

// The new copy's name inside the box.
constexpr const char* kInside = "item";
constexpr mode_t kPrivate = S_IRWXU;
constexpr mode_t kKeptFolders = 0755;

using Failures = std::vector<std::string>;

// Reads errno, so it must run before another call can change it.
std::string failure(const std::string& path) { return path + ": " + std::strerror(errno); }

std::string parentOf(const std::string& path) {
  // "a/b" gives "a", "app" gives "." and "/app" gives "/". Paths must come without a trailing
  // slash: "/a/b/" would give "/a/b" here and an empty name in nameOf.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash, rfind answers npos and npos + 1 wraps to 0, so the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

QXDescriptor openFolder(int folder, const std::string& name) {
  // O_NOFOLLOW together with O_DIRECTORY makes the open fail for a link at name, even one that
  // leads to a folder.
  return QXDescriptor(
      openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder that holds path, reached by the path the caller gave.
QXDescriptor openParent(const std::string& path) {
  return QXDescriptor(open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Whether the opened folder is one only this user can enter, as a box or a
// per-run folder is made.
bool isPrivate(int folder) {
  struct stat st {};
  // All twelve mode bits are compared, so a set-group-ID or sticky bit is refused as well as any
  // right for group or others.
  return fstat(folder, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) == kPrivate;
}

// The box at tmp, opened in the opened folder holding it; none with the
// failure when it is missing or anything but a box this user made.
QXDescriptor openBox(int parent, const std::string& tmp, Failures& failures) {
  QXDescriptor box = openFolder(parent, nameOf(tmp));
  if (!box)
    failures.push_back(failure(tmp));
  else if (!isPrivate(box.get()))
    failures.push_back(tmp + ": the staging copy is not the one root made");
  // The caller gets either a checked box or an empty descriptor, and in the second case failures
  // holds the reason.
  return box && isPrivate(box.get()) ? std::move(box) : QXDescriptor();
}

Failures clear(const std::string& tmp) {
  const QXDescriptor parent = openParent(tmp);
  if (!parent) return {failure(tmp)};
  // The removal starts from the opened parent; tmp serves just as the label in the answer.
  if (auto error = removeTreeAt(parent.get(), nameOf(tmp), tmp)) return {*error};
  return {};
}

Failures stage(const std::string& src, const std::string& tmp) {
  const QXDescriptor parent = openParent(tmp);
  // mkdirat fails when anything stands at the name, a link included, so a leftover must be cleared
  // first and is not reused.
  if (!parent || mkdirat(parent.get(), nameOf(tmp).c_str(), kPrivate) != 0) return {failure(tmp)};
  Failures failures;
  const QXDescriptor box = openBox(parent.get(), tmp, failures);
  if (!box) return failures;
  // AT_FDCWD lets a relative src count from the working folder, while the target is tied to the
  // opened box.
  return copyTreeAt(AT_FDCWD, src, box.get(), kInside, src, tmp);
}

Failures keep(const std::string& dest, const std::string& item, const std::string& tmp) {
  const std::string throughLink = item + " runs through a symbolic link";
  const QXSteps old = qx_walk_steps(dest, item);
  // An old copy without the item is no failure: there is nothing to carry over.
  if (old.end == QXStepsEnd::missing) return {};
  if (old.end == QXStepsEnd::link) return {throughLink};
  Failures failures;
  const QXDescriptor parent = openParent(tmp);
  const QXDescriptor box = parent ? openBox(parent.get(), tmp, failures) : QXDescriptor();
  // With parent open, openBox has already noted the reason; without it, errno still tells why the
  // parent could not be opened.
  if (!box) return parent ? failures : Failures{failure(tmp)};
  const QXDescriptor copy = openFolder(box.get(), kInside);
  if (!copy) return {failure(tmp)};
  // The walk starts at the opened copy, not at a path through tmp, so both ends of the copying
  // below hang on opened folders.
  const QXSteps made = qx_walk_steps(copy.get(), item, kKeptFolders);
  if (made.end == QXStepsEnd::link) return {throughLink};
  if (!made.parent) return {tmp + "/" + item + ": a part of its path is no folder"};
  return copyTreeAt(old.parent.get(), old.last, made.parent.get(), made.last, dest + "/" + item,
                    tmp + "/" + item);
}

std::optional<uid_t> userId(const std::string& user) {
  // Names come before numbers: a user named "501" wins over the id 501.
  if (const passwd* entry = getpwnam(user.c_str())) return entry->pw_uid;
  char* end = nullptr;
  const unsigned long id = std::strtoul(user.c_str(), &end, 10);
  // The whole text must be digits to the end: "501" passes, "12x" stops at the x and gives none.
  // Empty text also ends at its terminator, hence the separate test.
  if (user.empty() || *end != '\0') return std::nullopt;
  return static_cast<uid_t>(id);
}

std::optional<gid_t> groupId(const std::string& group) {
  if (const struct group* entry = getgrnam(group.c_str())) return entry->gr_gid;
  char* end = nullptr;
  const unsigned long id = std::strtoul(group.c_str(), &end, 10);
  if (group.empty() || *end != '\0') return std::nullopt;
  return static_cast<gid_t>(id);
}

// Gives the entry name of folder, and everything in it, to uid and gid;
// links themselves, never what they lead to.
void giveTree(int folder, const std::string& name, const std::string& label, uid_t uid, gid_t gid,
              Failures& failures) {
  // When the entry itself cannot be given away, nothing below it is tried, but the caller's loop
  // goes on with its siblings, so one run can report several failures.
  if (fchownat(folder, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
    failures.push_back(failure(label));
    return;
  }
  struct stat st {};
  // Files and links end here; just real folders are entered.
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
  const QXDescriptor inside = openFolder(folder, name);
  const auto names = inside ? qx_folder_names(inside.get()) : std::nullopt;
  if (!names) {
    failures.push_back(failure(label));
    return;
  }
  for (const auto& child : *names)
    giveTree(inside.get(), child, label + "/" + child, uid, gid, failures);
}

Failures own(const std::string& owner, const std::string& tmp) {
  const size_t colon = owner.find(':');
  const auto uid = userId(owner.substr(0, colon));
  // "user:group" splits at the colon. For "user" alone, substr up to npos takes the whole text,
  // and gid -1 tells chown to leave the group as it is. "user:" asks for a group with an empty
  // name instead.
  const auto gid = colon == std::string::npos ? std::optional<gid_t>(static_cast<gid_t>(-1))
                                              : groupId(owner.substr(colon + 1));
  if (!uid || !gid) return {owner + ": no such owner"};
  Failures failures;
  const QXDescriptor parent = openParent(tmp);
  const QXDescriptor box = parent ? openBox(parent.get(), tmp, failures) : QXDescriptor();
  if (!box) return parent ? failures : Failures{failure(tmp)};
  giveTree(box.get(), kInside, tmp, *uid, *gid, failures);
  return failures;
}

// Makes the missing folders above folder, each with mode 0755.
void makeFoldersAbove(const std::string& folder) {
  // The search starts at 1 to skip the root's slash. "/a/b/c" makes "/a" and "/a/b"; the last step
  // is left to the caller.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    const std::string above = folder.substr(0, slash);
    // The umask may take bits off mkdir's mode, so chmod sets them again. A folder that was there
    // already makes mkdir fail and keeps its mode.
    if (mkdir(above.c_str(), kKeptFolders) == 0) chmod(above.c_str(), kKeptFolders);
  }
}

// A new folder only root can enter, named after folder with a random ending.
QXDescriptor makePrivateFolder(const std::string& folder, std::string& made) {
  makeFoldersAbove(folder);
  // mkdtemp replaces the six X in place, so name holds the real path afterwards.
  std::string name = folder + ".XXXXXX";
  if (!mkdtemp(name.data())) return QXDescriptor();
  // Set before the checks below, so that a failure there can name the folder that was made.
  made = name;
  QXDescriptor opened(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened && fchmod(opened.get(), kPrivate) == 0 && isPrivate(opened.get())) return opened;
  return QXDescriptor();
}

Failures retire(const std::string& dest, const std::string& old) {
  const QXDescriptor parent = openParent(dest);
  struct stat st {};
  if (!parent) return {failure(dest)};
  // Nothing at dest means a first placement: there is no old copy to move, and no per-run folder
  // is made.
  if (fstatat(parent.get(), nameOf(dest).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Failures{} : Failures{failure(dest)};
  std::string made;
  // For OLD "/b/run/app" the folder is "/b/run." plus six random characters, and the old copy
  // becomes "app" inside it.
  const QXDescriptor run = makePrivateFolder(parentOf(old), made);
  if (!run) return {failure(made.empty() ? parentOf(old) : made)};
  // A rename works within one file system, so OLD must lie on the same one as DEST.
  if (renameat(parent.get(), nameOf(dest).c_str(), run.get(), nameOf(old).c_str()) != 0)
    return {failure(dest)};
  return {};
}

Failures settle(const std::string& tmp, const std::string& dest) {
  // The box is opened below through dest's parent by its name alone, so both must share that
  // folder. The parents are compared as text: two spellings of one folder count as different.
  if (parentOf(tmp) != parentOf(dest)) return {tmp + ": the staging copy is not beside " + dest};
  const QXDescriptor parent = openParent(dest);
  if (!parent) return {failure(dest)};
  Failures failures;
  const QXDescriptor box = openBox(parent.get(), tmp, failures);
  if (!box) return failures;
  // A folder cannot be renamed over a folder that holds something, so the old copy has to be
  // retired before this.
  if (renameat(box.get(), kInside, parent.get(), nameOf(dest).c_str()) != 0) return {failure(dest)};
  // The box is empty now; whatever may stand at its name is left alone.
  unlinkat(parent.get(), nameOf(tmp).c_str(), AT_REMOVEDIR);
  return {};
}

using Step = std::function<Failures(const std::vector<std::string>&)>;

// Each step with the number of its arguments.
const std::map<std::string, std::pair<size_t, Step>>& steps() {
  static const std::map<std::string, std::pair<size_t, Step>> table{
      {"--clear", {1, [](const auto& a) { return clear(a[0]); }}},
      {"--stage", {2, [](const auto& a) { return stage(a[0], a[1]); }}},
      {"--keep", {3, [](const auto& a) { return keep(a[0], a[1], a[2]); }}},
      {"--own", {2, [](const auto& a) { return own(a[0], a[1]); }}},
      {"--retire", {2, [](const auto& a) { return retire(a[0], a[1]); }}},
      {"--settle", {2, [](const auto& a) { return settle(a[0], a[1]); }}},
  };
  return table;
}

}  // namespace

bool isPlacementStep(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const auto step = steps().find(arguments[0]);
  // The count includes the step's name: "--keep" takes three arguments, so four are needed. A
  // wrong count answers false, like an unknown step.
  return step != steps().end() && arguments.size() == step->second.first + 1;
}

std::vector<std::string> runPlacementStep(const std::vector<std::string>& arguments) {
  // Call this after isPlacementStep answered true: at() throws for an unknown name, and the
  // table's functions index their arguments without checking the count.
  const Step& step = steps().at(arguments[0]).second;
  return step(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}
