// What a child started from a plan gets: its standard input, environment,
// file creation mask and SIGPIPE; an exec failure reported as a start error;
// and a released child left running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "QXChild.h"
#include "QXDescriptor.h"
#include "TempDir.h"

namespace {

// Both ends close on exec, so a started program holds only the copies set up as its standard
// streams. A stray write end in the child would keep a reader from ever seeing the end. If pipe2
// fails, neither descriptor is set.
struct Pipe {
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read.reset(ends[0]);
      write.reset(ends[1]);
    }
  }
  QXDescriptor read;
  QXDescriptor write;
};

// Reads until the end or an error. The end comes only when no process holds the writing side, so
// callers must close their own copy first.
std::string readAll(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  return text;
}

// Runs plan with standard output and error into a pipe; answers what came
// out, and the wait status in status.
std::string output(QXChildPlan plan, int* status = nullptr) {
  Pipe out;
  plan.output = plan.errors = out.write.get();
  QXChild child(plan);
  // Without this, readAll would wait forever on a write end that this process holds itself.
  out.write.reset();
  const std::string text = readAll(out.read.get());
  // Waiting comes after reading: a child that fills the pipe blocks until someone reads, and would
  // never end if it were waited for first.
  const std::optional<int> ended = child.wait();
  if (status) *status = ended.value_or(-1);
  return text;
}

QXChildPlan shell(const std::string& script) {
  QXChildPlan plan;
  plan.argv = {"/bin/sh", "-c", script};
  return plan;
}

}  // namespace

TEST(QXChild, ReadsTheGivenStandardInputElseNothing) {
  Pipe in;
  ASSERT_EQ(::write(in.write.get(), "given\n", 6), 6);
  // Six bytes fit in the pipe's buffer, so they can be written before a reader exists. Closing the
  // end is what lets cat finish.
  in.write.reset();
  QXChildPlan plan = shell("cat");
  plan.input = in.read.get();
  EXPECT_EQ(output(plan), "given\n");
  EXPECT_EQ(output(shell("cat")), "") << "without one, /dev/null";
}

TEST(QXChild, ASocketCanBeStandardInputAndOutputAtOnce) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const QXDescriptor mine(pair[0]);
  QXDescriptor theirs(pair[1]);
  QXChildPlan plan = shell("read line; echo \"back: $line\"");
  plan.input = plan.output = theirs.get();
  QXChild child(plan);
  // From here only the child holds the other side, so its exit ends the readAll below.
  theirs.reset();
  ASSERT_EQ(::write(mine.get(), "hello\n", 6), 6);
  EXPECT_EQ(readAll(mine.get()), "back: hello\n");
  EXPECT_EQ(child.wait(), 0);
}

TEST(QXChild, AReplacedEnvironmentIsAllTheChildSees) {
  // Set in this process as a probe: the child prints it only if it inherited the environment.
  setenv("QXCHILD_INHERITED", "yes", 1);
  const struct {
    std::vector<std::pair<std::string, std::string>> variables;
    bool replace;
    bool inherits;
    std::string own;
  } cases[] = {
      {{{"ONLY", "1"}}, true, false, "ONLY=1\n"},
      {{}, true, false, ""},
      {{{"ONLY", "1"}}, false, true, "ONLY=1\n"},
      {{}, false, true, ""},
  };
  for (const auto& c : cases) {
    QXChildPlan plan;
    plan.argv = {"/usr/bin/env"};
    plan.environment = c.variables;
    plan.replaceEnvironment = c.replace;
    const std::string seen = output(plan);
    // A replaced environment must match the whole output, so one stray variable fails it. An
    // inherited one holds whatever this process has, so there the given variable is only searched
    // for.
    EXPECT_EQ(seen.find("QXCHILD_INHERITED=yes\n") != std::string::npos, c.inherits) << seen;
    if (c.replace)
      EXPECT_EQ(seen, c.own);
    else
      EXPECT_NE(seen.find(c.own), std::string::npos) << seen;
  }
  unsetenv("QXCHILD_INHERITED");
}

TEST(QXChild, SetsTheGivenFileCreationMaskElseKeepsThisProcesss) {
  // 077 differs from the 022 given below, which tells a set mask from a kept one. The mask belongs
  // to the whole process and is put back before the checks.
  const mode_t caller = umask(077);
  QXChildPlan masked = shell("umask");
  masked.fileMask = 022;
  const std::string given = output(masked);
  const std::string kept = output(shell("umask"));
  umask(caller);
  EXPECT_EQ(given, "0022\n");
  EXPECT_EQ(kept, "0077\n");
}

TEST(QXChild, AProgramGetsSIGPIPEAsByDefaultEvenWhenThisProcessIgnoresIt) {
  struct sigaction ignore {};
  struct sigaction before {};
  // An ignored signal stays ignored across exec, unlike one with a handler, so the child would
  // inherit this unless it is reset. Errors share the pipe with the output, so a complaint from
  // yes would show in the result.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  // yes ignoring SIGPIPE would complain of a broken pipe.
  const std::string seen = output(shell("yes | head -n 1"));
  sigaction(SIGPIPE, &before, nullptr);
  EXPECT_EQ(seen, "y\n");
}

TEST(QXChild, ReportsAFailedExecAsAStartError) {
  const TempDir dir;
  dir.write("not-executable", "#!/bin/sh\n", 0644);
  // In the last case the program exists and its working folder does not; that counts as a failed
  // start too.
  const struct {
    std::string program;
    std::string folder;
    int error;
  } cases[] = {
      {dir / "missing", "", ENOENT},
      {dir / "not-executable", "", EACCES},
      {"/bin/true", dir / "missing", ENOENT},
  };
  for (const auto& c : cases) {
    QXChildPlan plan;
    plan.argv = {c.program};
    plan.folder = c.folder;
    plan.reportExecFailure = true;
    QXChild child(plan);
    EXPECT_FALSE(child.started()) << c.program;
    EXPECT_EQ(child.startError(), c.error) << c.program;
    EXPECT_EQ(child.wait(), std::nullopt) << "already reaped";

    // The same plan without the report counts as started, and the failure shows only as exit
    // status 127, as with a shell.
    plan.reportExecFailure = false;
    int status = 0;
    output(plan, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << "unreported: " << c.program;
  }
  // A program that runs and ends with 3 did start, so its status comes from wait and not from
  // startError.
  QXChildPlan good = shell("exit 3");
  good.reportExecFailure = true;
  QXChild child(good);
  EXPECT_TRUE(child.started());
  EXPECT_EQ(child.startError(), 0);
  const std::optional<int> status = child.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3);
}

TEST(QXChild, AReleasedChildOutlivesItsOwnerInItsOwnSession) {
  // A process that already leads a group can't make a session with setsid, so asking for both must
  // still end in a session of its own.
  for (const bool ownGroup : {false, true}) {
    QXChildPlan plan;
    plan.argv = {"/bin/sleep", "600"};
    plan.ownGroup = ownGroup;
    plan.ownSession = true;
    plan.reportExecFailure = true;  // so the session is made before the exec is seen
    pid_t pid = -1;
    {
      QXChild child(plan);
      ASSERT_TRUE(child.started());
      pid = child.release();
      EXPECT_EQ(child.wait(), std::nullopt) << "no longer this object's";
    }
    // Signal 0 sends nothing and only asks whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0) << "the owner's end did not kill it";
    EXPECT_EQ(getsid(pid), pid);
    EXPECT_EQ(getpgid(pid), pid);
    EXPECT_NE(getsid(pid), getsid(0));
    // The sleeper would otherwise run on for ten minutes. It is still this process's child, as a
    // new session does not change the parent, so waitpid can reap it.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid) << "the owner reaps it";
  }
}
