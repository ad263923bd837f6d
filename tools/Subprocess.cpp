/*
 * Starts a program, gathers its two output streams in memory and turns its end into one number.
 * runProgram opens the pipes, hands their write ends to the child, closes its own copies, reads
 * until both streams end and then waits. That order is needed: an open copy here would hold off
 * the end of the streams, and waiting first could block for good on a child whose pipe is full.
 */
#include "Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "QXChild.h"
#include "QXDescriptor.h"

namespace {

struct Pipe {
  QXDescriptor read;
  QXDescriptor write;
  bool open() {
    int fds[2];
    // Close-on-exec keeps these ends from leaking into other programs this process starts.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

// Reads both pipes until the child closes them.
void collect(Pipe& out, Pipe& err, ProgramRun& run) {
  // Both streams are watched together; reading one to its end first would stall a child that fills
  // the other.
  pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
  std::string* targets[2] = {&run.output, &run.errors};
  char buffer[65536];
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // revents is also set when the writer hangs up, so the read below gets to see the end of the
      // stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips negative descriptors, so the finished stream is left out while the other goes
        // on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

int exitStatus(std::optional<int> status) {
  if (!status) return -1;
  if (WIFEXITED(*status)) return WEXITSTATUS(*status);
  // Follows the shell's habit: a program killed by signal 9 gives 137.
  return 128 + WTERMSIG(*status);
}

}  // namespace

// Unlike NVRun, the program keeps this process's group, so that an interrupt
// at the terminal reaches it and what a package script starts stays running,
// as under the Mac's Installer; and it is looked up in PATH.
ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  ProgramRun run;
  Pipe out;
  Pipe err;
  // Without collect the pipes stay unopened.
  if (argv.empty() || (options.collect && (!out.open() || !err.open()))) {
    run.errors = "cannot start a program";
    return run;
  }
  QXChildPlan plan;
  plan.argv = argv;
  plan.searchPath = true;
  plan.output = out.write.get();
  plan.errors = err.write.get();
  plan.sayWhyExecFailed = true;
  plan.folder = options.folder;
  plan.environment = options.environment;
  QXChild child(plan);
  if (!child.started()) {
    run.errors = std::string("fork: ") + std::strerror(child.startError());
    return run;
  }
  out.write.reset();
  err.write.reset();
  if (options.collect) collect(out, err, run);
  run.status = exitStatus(child.wait());
  return run;
}

std::string lastLine(std::string_view text) {
  // "a\nb \n\n" gives "b": the end is found first, then the line break before it. Spaces at the
  // line's start are kept.
  const size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string_view::npos) return "";
  const size_t newline = text.rfind('\n', end);
  const size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  return std::string(text.substr(start, end - start + 1));
}
