// norvane-root-helper: runs the installer's root shells for one batch.
//
// Started as root by the elevation command, with a socket to the installer
// as standard input and output. Says "ready", then reads framed requests
// (host/RootFrames.h) one at a time: each runs as /bin/sh -c SCRIPT norvane
// ARG... with its output streamed back and its wait status last. Ends at an
// "end" request, when its input closes, or at a malformed frame.
//
// It runs only the fixed scripts it carries (host/RootScripts.h): a request
// with any other text ends it before anything runs. Of the request's
// environment it takes the Mac root alone; the stand-in tools the scripts
// start are those of its own bundle, so a process that can write to its
// socket gets no more than those scripts' operations.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "host/FrameStream.h"
#include "host/RootScripts.h"
#include "host/RootShell.h"
#include "host/Tools.h"

namespace {

constexpr int kMalformed = 2;
constexpr int kRefused = 3;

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
  std::string output;
  while (host::readShellOutput(*shell, output)) {
    send(host::outputFrame(output));
    output.clear();
  }
  shell->output.reset();
  const int status = host::waitForChild(shell->pid);
  send(host::exitFrame(static_cast<uint32_t>(status)));
}

// The request as the helper runs it: the installer's Mac root with this
// bundle's stand-ins.
host::RootRequest ownEnvironment(host::RootRequest request) {
  constexpr std::string_view root = "NORVANE_ROOT=";
  std::string macRoot;
  for (const auto& entry : request.environment)
    if (entry.starts_with(root)) macRoot = entry.substr(root.size());
  request.environment = host::rootScriptEnvironment(macRoot);
  return request;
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
    if (!host::isRootScript(request.script)) {
      std::fputs("norvane-root-helper: refused a script it does not carry\n", stderr);
      return kRefused;
    }
    run(ownEnvironment(std::move(request)));
  }
}
