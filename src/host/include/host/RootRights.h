// Administrator rights for one batch of installs, and the root shells run
// with them.
//
// At euid 0 the rights are granted at once, and each root shell is a child
// of this process. Otherwise obtain() starts the root helper (the bundle's
// Contents/MacOS/norvane-root-helper) through the elevation command: the
// program NORVANE_ELEVATE names, else /usr/bin/pkexec, which asks for an
// administrator's password and runs the helper as root. The helper then runs
// every root shell of the batch, one at a time, over the framed protocol of
// host/RootFrames.h, until the rights are destroyed; so a batch asks once.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

// One root shell's output (standard output and error together), read in
// pieces as fgets reads a stream.
class RootOutput {
 public:
  virtual ~RootOutput() = default;

  // The bytes up to and including the next line feed, but at most max bytes
  // (a longer line comes in pieces); none once the output has ended.
  std::optional<std::string> piece(size_t max);

  // Stops reading and waits for the root shell to end; what it writes
  // meanwhile is dropped. Answers the shell's wait status, or none when it
  // cannot be known (the helper is gone). Once only.
  [[nodiscard]] virtual std::optional<int> finish() = 0;

 protected:
  // Appends more output to buffer; false at its end.
  virtual bool fill(std::string& buffer) = 0;

 private:
  std::string buffer_;
  bool ended_ = false;
};

class RootRights {
 public:
  struct Refusal {
    enum class Kind {
      cancelled,   // the password dialog was dismissed (exit status 126)
      cannotAsk,   // the elevation command found no way to ask (127) or cannot run (127 too)
      refused,     // any other end of the elevation command before the helper ran
      notStarted,  // the elevation command or the helper could not be started
    };
    Kind kind;
    long status;  // the exit status (128 + signal when killed); errno for notStarted
  };

  // True when obtain() may ask for a password: not at euid 0.
  static bool asksForPassword();

  // Gets the rights; see above. Blocks while the password is asked for.
  static std::variant<std::unique_ptr<RootRights>, Refusal> obtain();

  // Ends the helper, if there is one, and waits for it.
  ~RootRights();
  RootRights(const RootRights&) = delete;
  RootRights& operator=(const RootRights&) = delete;

  // Starts /bin/sh -c script norvane arguments... as root, with the root
  // script environment (host/Tools.h). Answers its output, or nullptr with
  // errno's value for the failure in failure.
  std::unique_ptr<RootOutput> execute(std::string_view script,
                                      const std::vector<std::string>& arguments, long& failure);

  class Helper;

 private:
  explicit RootRights(std::unique_ptr<Helper> helper);

  std::unique_ptr<Helper> helper_;  // none at euid 0
};

}  // namespace host
