#include "QXSHA256.h"

#include <algorithm>
#include <cstring>

#include "QXSHA256x86.h"
#include "qxcrypto.h"

namespace {

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

void putBigEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

}  // namespace

bool QXSHA256::extensionsAvailable() {
  static const bool available = qx_sha256_x86_available();
  return available;
}

QXSHA256::QXSHA256(Engine engine)
    : extensions_(engine != Engine::bearssl && extensionsAvailable()) {
  reset();
}

void QXSHA256::reset() {
  br_sha256_init(&bearssl_);
  std::memcpy(state_, kInitialState, sizeof state_);
  count_ = 0;
}

void QXSHA256::update(const void* data, std::size_t n) {
  if (extensions_)
    updateOwn(static_cast<const std::uint8_t*>(data), n);
  else
    br_sha224_update(&bearssl_, data, n);
}

QXSHA256::Digest QXSHA256::digest() const {
  if (extensions_) return digestOwn();
  Digest out;
  br_sha256_out(&bearssl_, out.data());
  return out;
}

std::string QXSHA256::hex() const {
  const Digest bytes = digest();
  std::array<char, 2 * sizeof(Digest) + 1> text;
  qx_hex(bytes.data(), bytes.size(), text.data());
  return text.data();
}

QXSHA256::Digest QXSHA256::of(const void* data, std::size_t n) {
  QXSHA256 sha;
  sha.update(data, n);
  return sha.digest();
}

// Tops up the pending block, then compresses whole blocks straight from data.
void QXSHA256::updateOwn(const std::uint8_t* data, std::size_t n) {
  std::size_t pending = count_ % 64;
  count_ += n;
  if (pending > 0) {
    const std::size_t take = std::min(n, 64 - pending);
    std::memcpy(block_ + pending, data, take);
    data += take;
    n -= take;
    if (pending + take < 64) return;
    qx_sha256_x86_blocks(state_, block_, 1);
  }
  qx_sha256_x86_blocks(state_, data, n / 64);
  std::memcpy(block_, data + n / 64 * 64, n % 64);
}

// Pads a copy of the state: 0x80, zeros, then the bit count, big-endian.
QXSHA256::Digest QXSHA256::digestOwn() const {
  std::uint32_t state[8];
  std::memcpy(state, state_, sizeof state);
  std::uint8_t tail[128] = {};
  const std::size_t pending = count_ % 64;
  std::memcpy(tail, block_, pending);
  tail[pending] = 0x80;
  const std::size_t tailLength = pending < 56 ? 64 : 128;
  putBigEndian(tail + tailLength - 8, count_ * 8, 8);
  qx_sha256_x86_blocks(state, tail, tailLength / 64);
  Digest out;
  for (int i = 0; i < 8; ++i) putBigEndian(out.data() + 4 * i, state[i], 4);
  return out;
}
