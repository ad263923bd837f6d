#include "host/Log.h"

#include <unistd.h>

#include <string>

namespace host {

void log(std::string_view line) {
  std::string text(line);
  text += '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace host
