#include "Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "QXDescriptor.h"

namespace {

struct Pipe {
  QXDescriptor read;
  QXDescriptor write;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

[[noreturn]] void execChild(const std::vector<std::string>& argv, const ProgramOptions& options,
                            int out, int err) {
  const int input = open("/dev/null", O_RDONLY);
  if (input >= 0) dup2(input, STDIN_FILENO);
  if (out >= 0) dup2(out, STDOUT_FILENO);
  if (err >= 0) dup2(err, STDERR_FILENO);
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
  if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(127);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  const std::string reason = argv[0] + ": " + std::strerror(errno) + "\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, reason.data(), reason.size());
  _exit(127);
}

// Reads both pipes until the child closes them.
void collect(Pipe& out, Pipe& err, ProgramRun& run) {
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
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  ProgramRun run;
  Pipe out;
  Pipe err;
  if (argv.empty() || (options.collect && (!out.open() || !err.open()))) {
    run.errors = "cannot start a program";
    return run;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    run.errors = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  if (pid == 0) execChild(argv, options, out.write.get(), err.write.get());
  out.write.reset();
  err.write.reset();
  if (options.collect) collect(out, err, run);
  run.status = waitFor(pid);
  return run;
}

std::string lastLine(std::string_view text) {
  const size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string_view::npos) return "";
  const size_t newline = text.rfind('\n', end);
  const size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  return std::string(text.substr(start, end - start + 1));
}
