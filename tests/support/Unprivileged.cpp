// runInChild forks without an exec, to run a function of the test as another user.
#include "Unprivileged.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Environment.h"
#include "QXDescriptor.h"

namespace fs = std::filesystem;

namespace {

// The user id goes last: once root is given up, the process may no longer change its groups or
// group id.
bool becomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// Continues after partial writes and gives up silently on an error, leaving the reader with a
// shorter result.
void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Set-user-id programs only work on a file system mounted without nosuid:
// the system's temporary folder, else the build tree.
bool allowsSetUserId(const std::string& path) {
  struct statvfs info {};
  return statvfs(path.c_str(), &info) == 0 && !(info.f_flag & ST_NOSUID);
}

void copyExecutable(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

// The child sends body's result through a pipe and the parent reads it to the end before
// collecting the status. The child is a copy of this process, so changes body makes to memory are
// not seen here.
ChildOutcome runInChild(const std::function<std::string()>& body, bool asNobody) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  QXDescriptor readEnd(ends[0]);
  QXDescriptor writeEnd(ends[1]);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    readEnd.reset();
    // Status 120 tells the caller that the change of user failed and body never ran.
    if (asNobody && !becomeNobody()) _exit(120);
    writeAll(writeEnd.get(), body());
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  // While the parent held its own write end, the read loop below would never see the end of the
  // pipe.
  writeEnd.reset();
  ChildOutcome outcome;
  char chunk[4096];
  ssize_t n;
  // Reading comes before waitpid, because a child whose result fills the pipe blocks until someone
  // reads.
  while ((n = ::read(readEnd.get(), chunk, sizeof chunk)) > 0)
    outcome.result.append(chunk, static_cast<size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit with 120 gives 120; a child killed by a signal gives -1.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Saves both variables before changing them, so that the destructor can put them back.
FakeElevation::FakeElevation()
    : oldElevate_(environmentValue("NORVANE_ELEVATE")),
      oldBundle_(environmentValue("NORVANE_BUNDLE")) {
  dir_.emplace();
  if (!allowsSetUserId(dir_->path())) {
    dir_.reset();
    // Falls back to the folder of the running test program.
    dir_.emplace(fs::read_symlink("/proc/self/exe").parent_path().string());
  }
  // mkdtemp makes the folder with mode 0700, which the unprivileged child could not pass through.
  chmod(dir_->path().c_str(), 0755);
  folder_ = *dir_ / "elevate";
  bundle_ = *dir_ / "Norvane.app";
  const std::string fake = folder_ + "/fake-elevate";
  copyExecutable(NORVANE_TEST_FAKE_ELEVATE, fake);
  chown(fake.c_str(), 0, kNobody);
  // Comes after chown, which can clear the set-user-id bit. 04750 is that bit, full access for
  // root, read and run for the group, and nothing for others.
  chmod(fake.c_str(), 04750);
  const std::string built = NORVANE_TEST_BUNDLE_DIR;
  copyExecutable(built + "/Contents/MacOS/norvane-root-helper",
                 bundle_ + "/Contents/MacOS/norvane-root-helper");
  for (const char* tool : {"ditto", "installer", "hdiutil"})
    copyExecutable(built + "/Contents/Resources/tools/" + tool,
                   bundle_ + "/Contents/Resources/tools/" + tool);
  setenv("NORVANE_ELEVATE", fake.c_str(), 1);
  setenv("NORVANE_BUNDLE", bundle_.c_str(), 1);
}

FakeElevation::~FakeElevation() {
  setEnvironmentValue("NORVANE_ELEVATE", oldElevate_);
  setEnvironmentValue("NORVANE_BUNDLE", oldBundle_);
}

// The file holds the status as text, such as "126"; with none it is removed, and a file already
// absent is no error.
void FakeElevation::answer(std::optional<int> status) const {
  const std::string path = folder_ + "/answer";
  if (status)
    std::ofstream(path) << *status << "\n";
  else
    fs::remove(path);
}

// Counts the log's lines; a log that does not exist yet gives 0.
int FakeElevation::prompts() const {
  std::ifstream log(folder_ + "/elevations.log");
  int count = 0;
  for (std::string line; std::getline(log, line);) ++count;
  return count;
}

// lchown changes links themselves, so files they point to outside the tree keep their owner. path
// must be a folder, as the iterator throws on anything else.
void giveToNobody(const std::string& path) {
  lchown(path.c_str(), kNobody, kNobody);
  for (const auto& entry : fs::recursive_directory_iterator(path))
    lchown(entry.path().c_str(), kNobody, kNobody);
}
