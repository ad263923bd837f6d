/*
 * Writes and reads the frames that pass between the program and its root helper: requests R (run)
 * and E (end), replies H (ready), O (output) and X (exit). After the letter, numbers take four
 * bytes, highest first, and a string or list follows its length or count. A reader parses from the
 * start of the bytes at hand through a FrameCursor; when the frame is incomplete, it has to be
 * called again with the same bytes and more. Only a complete frame sets used.
 */
#include "host/RootFrames.h"

#include <optional>

namespace host {

namespace {

constexpr uint32_t kMostStrings = 4096;

// Highest byte first: 258 becomes 0, 0, 1, 2.
void appendNumber(std::string& out, uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
}

void appendString(std::string& out, std::string_view s) {
  appendNumber(out, static_cast<uint32_t>(s.size()));
  out += s;
}

void appendList(std::string& out, const std::vector<std::string>& list) {
  appendNumber(out, static_cast<uint32_t>(list.size()));
  for (const auto& s : list) appendString(out, s);
}

// Accepts "NORVANE_A=1" but neither "NORVANE_=1" nor "PATH=/bin", so a request that sets other
// variables is malformed.
bool isEnvironmentEntry(std::string_view entry) {
  constexpr std::string_view prefix = "NORVANE_";
  const size_t equals = entry.find('=');
  if (!entry.starts_with(prefix) || equals == std::string_view::npos || equals == prefix.size())
    return false;
  for (const char c : entry.substr(prefix.size(), equals - prefix.size()))
    if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

// Reads the parts of one frame in order; the first shortage or bad part
// decides the outcome, and later reads do nothing.
class FrameCursor {
 public:
  explicit FrameCursor(std::string_view bytes) : bytes_(bytes) {}

  FrameRead state() const { return state_; }
  size_t used() const { return at_; }

  std::optional<uint32_t> number() {
    if (!take(4)) return std::nullopt;
    uint32_t n = 0;
    // The cast stops bytes above 0x7f from being sign-extended into n.
    for (size_t i = at_ - 4; i < at_; ++i) n = (n << 8) | static_cast<unsigned char>(bytes_[i]);
    return n;
  }

  std::optional<char> kind() {
    if (!take(1)) return std::nullopt;
    return bytes_[at_ - 1];
  }

  std::optional<std::string> string() {
    const auto length = number();
    if (!length) return std::nullopt;
    if (!fits(*length) || !take(*length)) return std::nullopt;
    return std::string(bytes_.substr(at_ - *length, *length));
  }

  // A string that may reach the shell: no zero byte, which would cut it short.
  std::optional<std::string> text() {
    auto s = string();
    if (s && s->find('\0') != std::string::npos) return fail();
    return s;
  }

  std::optional<std::vector<std::string>> list() {
    const auto count = number();
    if (!count) return std::nullopt;
    // Checked before reading items, so a huge count is malformed at once instead of waiting for
    // more bytes.
    if (*count > kMostStrings) return fail<std::vector<std::string>>();
    std::vector<std::string> items;
    for (uint32_t i = 0; i < *count; ++i) {
      auto s = text();
      if (!s) return std::nullopt;
      items.push_back(std::move(*s));
    }
    return items;
  }

  template <class T = std::string>
  std::optional<T> fail() {
    // Replaces an earlier incomplete state too: no further bytes could mend the frame.
    state_ = FrameRead::malformed;
    return std::nullopt;
  }

 private:
  bool fits(uint32_t length) {
    // take() moves at_ only after this test, so at_ never exceeds the limit and the subtraction
    // cannot wrap. A length that is too large is malformed, not incomplete, or the caller would go
    // on collecting bytes.
    if (length <= kLargestRootFrame - at_) return true;
    fail();
    return false;
  }

  bool take(size_t n) {
    // Once a read has failed, later ones fail here, which lets callers chain reads and look at the
    // state once.
    if (state_ != FrameRead::complete) return false;
    if (!fits(static_cast<uint32_t>(n))) return false;
    if (bytes_.size() - at_ < n) {
      state_ = FrameRead::incomplete;
      return false;
    }
    at_ += n;
    return true;
  }

  std::string_view bytes_;
  size_t at_ = 0;
  FrameRead state_ = FrameRead::complete;
};

FrameRead finish(const FrameCursor& cursor, size_t& used) {
  if (cursor.state() == FrameRead::complete) used = cursor.used();
  return cursor.state();
}

}  // namespace

FrameRead readRootRequest(std::string_view bytes, size_t& used, RootRequest& request,
                          bool& ending) {
  FrameCursor cursor(bytes);
  const auto kind = cursor.kind();
  ending = kind == 'E';
  if (kind && !ending && *kind != 'R') cursor.fail();
  if (!kind || ending) return finish(cursor, used);
  auto environment = cursor.list();
  auto script = cursor.text();
  auto arguments = cursor.list();
  // A bad entry condemns the frame even while its script or arguments are still arriving.
  if (environment)
    for (const auto& entry : *environment)
      if (!isEnvironmentEntry(entry)) cursor.fail();
  // A complete state means that each read succeeded, so the three optionals hold values.
  if (cursor.state() == FrameRead::complete)
    request = RootRequest{std::move(*environment), std::move(*script), std::move(*arguments)};
  return finish(cursor, used);
}

FrameRead readRootReply(std::string_view bytes, size_t& used, RootReply& reply) {
  FrameCursor cursor(bytes);
  const auto kind = cursor.kind();
  if (kind == 'H') {
    reply = RootReply{};
  } else if (kind == 'O') {
    // string(), not text(): output may hold zero bytes.
    if (auto output = cursor.string()) reply = RootReply{RootReply::Kind::output, *output, 0};
  } else if (kind == 'X') {
    if (auto status = cursor.number()) reply = RootReply{RootReply::Kind::exit, {}, *status};
  } else if (kind) {
    cursor.fail();
  }
  return finish(cursor, used);
}

std::string runFrame(const RootRequest& request) {
  std::string frame = "R";
  appendList(frame, request.environment);
  appendString(frame, request.script);
  appendList(frame, request.arguments);
  return frame;
}

std::string endFrame() { return "E"; }
std::string readyFrame() { return "H"; }

std::string outputFrame(std::string_view bytes) {
  std::string frame = "O";
  appendString(frame, bytes);
  return frame;
}

std::string exitFrame(uint32_t waitStatus) {
  std::string frame = "X";
  appendNumber(frame, waitStatus);
  return frame;
}

}  // namespace host
