/*
 * Polls until a wanted count is reached or a fixed deadline passes; neither function reports a
 * timeout as an error.
 */
#include "Waiting.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "NginxServer.h"
#include "QXMain.h"

namespace {

constexpr auto kLongest = std::chrono::seconds(60);

}  // namespace

void runPostedCalls(int count) {
  const auto end = std::chrono::steady_clock::now() + kLongest;
  // Pumps in short slices so that the deadline is checked between them.
  for (int ran = 0; ran < count && std::chrono::steady_clock::now() < end;)
    ran += int(QXMain::queue().pumpFor(std::chrono::milliseconds(50)));
}

int loggedRequests(const NginxServer& nginx, int atLeast) {
  const auto end = std::chrono::steady_clock::now() + kLongest;
  for (;;) {
    const std::string log = nginx.accessLog();
    // Counts line ends, so a line still being written is left out.
    const int count = int(std::count(log.begin(), log.end(), '\n'));
    // The count may be above atLeast, or below it after the deadline, so callers must compare it
    // themselves.
    if (count >= atLeast || std::chrono::steady_clock::now() >= end) return count;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
