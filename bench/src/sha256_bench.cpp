// Throughput of the streaming SHA-256 (libcrypto's) against BearSSL's, on the
// same buffer fed in 64 KiB blocks (as a download does).
// Usage: sha256_bench MEBIBYTES [NAME]; NAME starts the last line ("sha256").
#include <bearssl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QXSHA256.h"

namespace {

constexpr std::size_t kBlock = 65536;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds to digest mebibytes MiB; the digest's first byte keeps the work alive.
double oursFor(const std::vector<unsigned char>& block, long mebibytes, unsigned& sink) {
  const auto start = Clock::now();
  QXSHA256 sha;
  for (long i = 0; i < mebibytes * 16; ++i) sha.update(block.data(), block.size());
  sink += sha.digest()[0];
  return secondsSince(start);
}

double bearsslFor(const std::vector<unsigned char>& block, long mebibytes, unsigned& sink) {
  const auto start = Clock::now();
  br_sha256_context context;
  br_sha256_init(&context);
  for (long i = 0; i < mebibytes * 16; ++i) br_sha224_update(&context, block.data(), block.size());
  unsigned char out[32];
  br_sha256_out(&context, out);
  sink += out[0];
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const long mebibytes = argc > 1 ? std::atol(argv[1]) : 256;
  const char* name = argc > 2 ? argv[2] : "sha256";
  std::vector<unsigned char> block(kBlock);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + 7);
  unsigned sink = 0;
  const double ours = oursFor(block, mebibytes, sink);
  const double bearssl = bearsslFor(block, mebibytes, sink);
  // Throughputs in MB/s (10^6 bytes); the ratio compares times, below 1 is better.
  const double megabytes = static_cast<double>(mebibytes) * 1048576 / 1e6;
  std::printf("digest check byte %u\n", sink & 0xff);
  std::printf("%s: ours %.0f MB/s, bearssl %.0f MB/s, ratio %.2f\n", name, megabytes / ours,
              megabytes / bearssl, ours / bearssl);
  return 0;
}
