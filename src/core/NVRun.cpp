#include "NVRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "QXChild.h"
#include "QXDescriptor.h"
#include "QXText.h"
#include "TextDecoding.h"

namespace {

constexpr off_t kLargestOutput = 16 << 20;

bool outputTooLarge(int output) {
  struct stat st {};
  return fstat(output, &st) == 0 && st.st_size > kLargestOutput;
}

// The whole output, or with a limit at most its first 16 MiB, cut where a
// UTF-8 character begins so that a cut cannot make the text read as Mac OS
// Roman.
std::string readOutput(int output, bool limited) {
  std::string bytes;
  if (lseek(output, 0, SEEK_SET) != 0) return bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(output, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  if (limited) bytes.resize(qx_utf8_prefix(bytes, kLargestOutput).size());
  return decodeUTF8OrMacRoman(bytes);
}

}  // namespace

// The tool runs in a process group of its own, ended with it: nothing it
// starts outlives the call. Under a limit no file it or its helpers write
// can grow beyond the output cap and one byte, so the output file cannot
// fill the disk even when a helper leaves the group.
int NVRun(const std::vector<std::string>& args, std::string* out, int seconds) {
  char name[] = "/tmp/norvane.XXXXXX";
  const QXDescriptor output(mkostemp(name, O_CLOEXEC));
  if (!output) {
    if (out) *out = "no temporary file";
    return -1;
  }
  ::unlink(name);

  const bool limited = seconds > 0;
  QXChildPlan plan;
  plan.argv = args;
  plan.output = plan.errors = output.get();
  plan.ownGroup = true;
  if (limited) plan.largestFile = kLargestOutput + 1;
  QXChild child(plan);
  std::optional<int> status;
  if (child.started() && limited)
    status = child.waitAtMost(seconds, [&output] { return outputTooLarge(output.get()); });
  else if (child.started())
    status = child.wait();

  const bool cut = limited && outputTooLarge(output.get());
  if (out) *out = readOutput(output.get(), limited);
  if (!status || !WIFEXITED(*status) || cut) return -1;
  return WEXITSTATUS(*status);
}
