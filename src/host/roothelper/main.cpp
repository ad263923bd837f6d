// norvane-root-helper: runs the installer's root shells for one batch.
//
// Started as root by the elevation command, with a socket to the installer
// as standard input and output. Says "ready", then reads framed requests
// (host/RootFrames.h) one at a time: each runs as /bin/sh -c SCRIPT norvane
// ARG... with its output streamed back and its wait status last. Ends at an
// "end" request, when its input closes, or at a malformed frame.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/FrameStream.h"
#include "host/RootShell.h"

namespace {

constexpr int kMalformed = 2;

// Sends frame to the installer; when it is gone the frame is dropped.
void send(std::string_view frame) { static_cast<void>(host::writeFrame(STDOUT_FILENO, frame)); }

// Streams the shell's output to the installer and reports its end. A script
// always runs to its end: when the installer is gone the output is read and
// dropped.
void run(const host::RootRequest& request) {
  auto shell = host::startRootShell(request);
  if (!shell) {
    send(host::exitFrame(127 << 8));
    return;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(shell->output.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    send(host::outputFrame({chunk, static_cast<size_t>(n)}));
  }
  shell->output.reset();
  const int status = host::waitForChild(shell->pid);
  send(host::exitFrame(static_cast<uint32_t>(status)));
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    std::fputs("norvane-root-helper: not running as root\n", stderr);
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  if (host::writeFrame(STDOUT_FILENO, host::readyFrame()) != 0) return 1;
  host::FrameInput input(STDIN_FILENO);
  for (;;) {
    host::RootRequest request;
    bool ending = false;
    const host::FrameRead state = input.next([&](std::string_view bytes, size_t& used) {
      return host::readRootRequest(bytes, used, request, ending);
    });
    if (state == host::FrameRead::malformed) return kMalformed;
    if (state == host::FrameRead::incomplete || ending) return 0;
    run(request);
  }
}
