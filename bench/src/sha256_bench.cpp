// Throughput of the streaming SHA-256 with the SHA extensions against
// BearSSL's, on the same buffer fed in 64 KiB blocks (as a download does).
// Usage: sha256_bench MEBIBYTES
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QXSHA256.h"

namespace {

constexpr std::size_t kBlock = 65536;

// Seconds to digest mebibytes MiB; the digest's first byte keeps the work alive.
double secondsFor(QXSHA256::Engine engine, const std::vector<unsigned char>& block, long mebibytes,
                  unsigned& sink) {
  const auto start = std::chrono::steady_clock::now();
  QXSHA256 sha(engine);
  for (long i = 0; i < mebibytes * 16; ++i) sha.update(block.data(), block.size());
  sink += sha.digest()[0];
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long mebibytes = argc > 1 ? std::atol(argv[1]) : 256;
  std::vector<unsigned char> block(kBlock);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + 7);
  unsigned sink = 0;
  const double ours = secondsFor(QXSHA256::Engine::extensions, block, mebibytes, sink);
  const double bearssl = secondsFor(QXSHA256::Engine::bearssl, block, mebibytes, sink);
  std::printf("digest check byte %u; SHA extensions %s\n", sink & 0xff,
              QXSHA256::extensionsAvailable() ? "present" : "absent (both runs use BearSSL)");
  // Throughputs in MB/s (10^6 bytes); the ratio compares times, below 1 is better.
  const double megabytes = static_cast<double>(mebibytes) * 1048576 / 1e6;
  std::printf("sha256: ours %.0f MB/s, bearssl %.0f MB/s, ratio %.2f\n", megabytes / ours,
              megabytes / bearssl, ours / bearssl);
  return 0;
}
