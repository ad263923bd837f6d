// The root helper's protocol: framed requests on its standard input, framed
// replies on its standard output (one socket, both ways).
//
// The installer starts the helper once per batch. The helper answers "ready"
// once it runs as root, then runs one request at a time and ends at an "end"
// request or when its input closes. A request carries the root shell's
// script, its arguments and its NORVANE_ environment values as separate
// strings; the helper hands them to the shell as its argument vector and
// environment and never reads them as shell text itself.
//
//   request := 'R' list(environment) string(script) list(arguments) | 'E'
//   reply   := 'H' (ready) | 'O' string(output bytes) | 'X' u32(wait status)
//   string  := u32 length, bytes      list := u32 count, count strings
//
// Numbers are big-endian. Strings hold no zero byte, environment entries are
// "NORVANE_NAME=value", and a whole frame is at most kLargestRootFrame bytes;
// anything else is malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr size_t kLargestRootFrame = 1 << 20;

struct RootRequest {
  std::vector<std::string> environment;
  std::string script;
  std::vector<std::string> arguments;
};

struct RootReply {
  enum class Kind { ready, output, exit };
  Kind kind = Kind::ready;
  std::string output;       // output: the bytes
  uint32_t waitStatus = 0;  // exit: the shell's wait status
};

// How reading a frame from the front of a buffer went.
enum class FrameRead { incomplete, malformed, complete };

// Reads one request from the front of bytes. On complete, used is the
// frame's length and request holds it; ending is true for an end request.
FrameRead readRootRequest(std::string_view bytes, size_t& used, RootRequest& request, bool& ending);

// Reads one reply from the front of bytes; used as above.
FrameRead readRootReply(std::string_view bytes, size_t& used, RootReply& reply);

std::string runFrame(const RootRequest& request);
std::string endFrame();
std::string readyFrame();
std::string outputFrame(std::string_view bytes);
std::string exitFrame(uint32_t waitStatus);

}  // namespace host
