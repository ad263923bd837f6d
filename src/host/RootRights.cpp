/*
 * Runs scripts as root and passes on their output, through a shell of its own when the process has
 * effective user id 0, else through a helper started by an elevation command. obtain() comes first
 * and returns once the helper has said it is ready or has ended. execute() then starts a script
 * and returns a RootOutput: piece() cuts its output into pieces, calling fill() for more, and
 * finish() gives the wait status. Scripts share the helper's one socket and replies name no
 * script, so one output has to be finished before the next execute().
 */
#include "host/RootRights.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "QXChild.h"
#include "QXDescriptor.h"
#include "host/FrameStream.h"
#include "host/RootShell.h"
#include "host/Tools.h"

namespace host {

namespace {

// refusal() reads these from the elevation command's exit status, so a command named in
// NORVANE_ELEVATE has to use them as pkexec does.
constexpr int kCancelled = 126;
constexpr int kCannotAsk = 127;

std::string elevationCommand() {
  const char* named = std::getenv("NORVANE_ELEVATE");
  return named && *named ? named : "/usr/bin/pkexec";
}

std::string helperPath() { return bundleFolder() + "/Contents/MacOS/norvane-root-helper"; }

long exitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // As shells do: signal 9 gives 137.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// A root shell started by this process (at euid 0).
class ChildOutput final : public RootOutput {
 public:
  explicit ChildOutput(StartedShell shell) : shell_(std::move(shell)) {}
  ~ChildOutput() override { static_cast<void>(finish()); }

  std::optional<int> finish() override {
    if (shell_.pid < 0) return std::nullopt;
    // Closed before waiting: a shell with more to write could otherwise block on output that
    // nobody reads, and the wait would not end.
    shell_.output.reset();
    const int status = waitForChild(shell_.pid);
    // Marks the shell as waited for, so the destructor's finish() does not wait for a process id
    // that may be in use again.
    shell_.pid = -1;
    if (status < 0) return std::nullopt;
    return status;
  }

 protected:
  bool fill(std::string& buffer) override { return readShellOutput(shell_, buffer); }

 private:
  StartedShell shell_;
};

}  // namespace

// The root helper as this process sees it: the socket to it and the
// elevation command's process (the helper itself once pkexec has exec'd it).
class RootRights::Helper {
 public:
  Helper(QXDescriptor socket, std::unique_ptr<QXChild> elevation)
      : socket_(std::move(socket)), elevation_(std::move(elevation)), input_(socket_.get()) {}

  ~Helper() {
    // refusal() has already closed the socket and waited.
    if (!elevation_) return;
    // The helper ends on this frame or on the closed socket, whichever it
    // sees; its status says nothing more.
    static_cast<void>(writeFrame(socket_.get(), endFrame()));
    shutdown(socket_.get(), SHUT_WR);
    socket_.reset();
    static_cast<void>(elevation_->wait());
  }

  // The next reply, or none when the helper is gone or spoke nonsense.
  std::optional<RootReply> next() {
    RootReply reply;
    const FrameRead state = input_.next(
        [&](std::string_view bytes, size_t& used) { return readRootReply(bytes, used, reply); });
    if (state != FrameRead::complete) return std::nullopt;
    return reply;
  }

  int send(std::string_view frame) { return writeFrame(socket_.get(), frame); }

  // Why the helper ended before it was ready: closes the socket, waits.
  RootRights::Refusal refusal() {
    socket_.reset();
    const std::optional<int> ended = elevation_->wait();
    elevation_.reset();
    const long status = ended ? exitStatus(*ended) : -1;
    if (status == kCannotAsk) return {Refusal::Kind::cannotAsk, status};
    return {status == kCancelled ? Refusal::Kind::cancelled : Refusal::Kind::refused, status};
  }

 private:
  // Stays ahead of input_, which is built from its descriptor, as members are initialised in order
  // of declaration.
  QXDescriptor socket_;
  std::unique_ptr<QXChild> elevation_;  // none once waited for
  FrameInput input_;
};

namespace {

// A root shell run by the helper: its output frames up to its exit frame,
// which carries its wait status.
class HelperOutput final : public RootOutput {
 public:
  explicit HelperOutput(RootRights::Helper& helper) : helper_(helper) {}
  ~HelperOutput() override { static_cast<void>(finish()); }

  std::optional<int> finish() override {
    // Reads on to the exit frame, so that the next script's replies start at the right place.
    std::string dropped;
    while (fill(dropped)) dropped.clear();
    return std::exchange(status_, std::nullopt);
  }

 protected:
  bool fill(std::string& buffer) override {
    while (!done_) {
      const auto reply = helper_.next();
      if (!reply || reply->kind != RootReply::Kind::output) {
        if (reply && reply->kind == RootReply::Kind::exit)
          status_ = static_cast<int>(reply->waitStatus);
        done_ = true;
        break;
      }
      buffer += reply->output;
      // An empty frame is passed over, so true means that buffer has grown.
      if (!reply->output.empty()) return true;
    }
    return false;
  }

 private:
  RootRights::Helper& helper_;
  bool done_ = false;
  std::optional<int> status_;
};

std::variant<std::unique_ptr<RootRights::Helper>, RootRights::Refusal> startHelper() {
  using Refusal = RootRights::Refusal;
  const std::string helper = helperPath();
  // Checked first, so a missing helper is reported before a password is asked for.
  if (access(helper.c_str(), X_OK) != 0) return Refusal{Refusal::Kind::notStarted, errno};
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return Refusal{Refusal::Kind::notStarted, errno};
  QXDescriptor mine(pair[0]);
  QXDescriptor theirs(pair[1]);
  QXChildPlan plan;
  plan.argv = {elevationCommand(), helper};
  plan.input = plan.output = theirs.get();
  plan.reportExecFailure = true;
  auto elevation = std::make_unique<QXChild>(plan);
  // An elevation command that cannot be run cannot ask either.
  if (!elevation->started()) return Refusal{Refusal::Kind::cannotAsk, kCannotAsk};
  // With this copy left open, next() would not see the end of the stream after the helper dies,
  // and obtain() would hang.
  theirs.reset();
  return std::make_unique<RootRights::Helper>(std::move(mine), std::move(elevation));
}

}  // namespace

// A piece ends at a line feed if one lies within max bytes, else it is max bytes long; a shorter
// rest comes out at the end. With max 4, "ab\ncdefg" gives "ab\n", "cdef" and "g". max has to be
// above zero, or no bytes come out.
std::optional<std::string> RootOutput::piece(size_t max) {
  for (;;) {
    const size_t lineFeed = buffer_.find('\n');
    size_t take = 0;
    if (lineFeed != std::string::npos && lineFeed < max)
      take = lineFeed + 1;
    else if (buffer_.size() >= max)
      take = max;
    else if (ended_)
      take = buffer_.size();
    if (take > 0) {
      std::string piece = buffer_.substr(0, take);
      buffer_.erase(0, take);
      return piece;
    }
    if (ended_) return std::nullopt;
    // The loop goes round once more, to hand out what is left in buffer_.
    if (!fill(buffer_)) ended_ = true;
  }
}

RootRights::RootRights(std::unique_ptr<Helper> helper) : helper_(std::move(helper)) {}

RootRights::~RootRights() = default;

bool RootRights::asksForPassword() { return geteuid() != 0; }

std::variant<std::unique_ptr<RootRights>, RootRights::Refusal> RootRights::obtain() {
  // A null helper tells execute() to start shells itself.
  if (!asksForPassword()) return std::unique_ptr<RootRights>(new RootRights(nullptr));
  auto started = startHelper();
  if (auto* refusal = std::get_if<Refusal>(&started)) return *refusal;
  auto helper = std::move(std::get<std::unique_ptr<Helper>>(started));
  const auto hello = helper->next();
  if (!hello || hello->kind != RootReply::Kind::ready) return helper->refusal();
  return std::unique_ptr<RootRights>(new RootRights(std::move(helper)));
}

std::unique_ptr<RootOutput> RootRights::execute(std::string_view script,
                                                const std::vector<std::string>& arguments,
                                                long& failure) {
  RootRequest request{rootScriptEnvironment(), std::string(script), arguments};
  if (!helper_) {
    auto shell = startRootShell(request);
    if (!shell) {
      failure = errno;
      return nullptr;
    }
    return std::make_unique<ChildOutput>(std::move(*shell));
  }
  if (const int error = helper_->send(runFrame(request))) {
    failure = error;
    return nullptr;
  }
  // The output refers to the helper, so it must not outlive this RootRights.
  return std::make_unique<HelperOutput>(*helper_);
}

}  // namespace host
