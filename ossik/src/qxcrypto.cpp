#include "qxcrypto.h"

#include <fcntl.h>
#include <sodium.h>

#include <cstring>

#include "QXDescriptor.h"
#include "QXSHA256.h"

namespace {

constexpr char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The index of c in the Base64 alphabet, or -1 (also for the NUL).
int b64val(char c) {
  if (c == '\0') return -1;
  const char* at = std::strchr(b64, c);
  return at ? static_cast<int>(at - b64) : -1;
}

// libsodium must be set up once before its first use; the call is idempotent
// and thread-safe.
void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

}  // namespace

void qx_sha256(const void* data, size_t len, uint8_t out[32]) {
  const QXSHA256::Digest digest = QXSHA256::of(data, len);
  std::memcpy(out, digest.data(), digest.size());
}

void qx_hex(const uint8_t* bytes, size_t len, char* out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < len; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * len] = '\0';
}

size_t qx_base64_len(size_t len) { return 4 * ((len + 2) / 3); }

void qx_base64_encode(const uint8_t* bytes, size_t len, char* out) {
  size_t o = 0;
  for (size_t i = 0; i < len; i += 3) {
    const size_t left = len - i;
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    out[o++] = b64[(group >> 18) & 63];
    out[o++] = b64[(group >> 12) & 63];
    out[o++] = left > 1 ? b64[(group >> 6) & 63] : '=';
    out[o++] = left > 2 ? b64[group & 63] : '=';
  }
  out[o] = '\0';
}

long qx_base64_decode(const char* text, uint8_t* out) {
  const size_t len = std::strlen(text);
  if (len % 4 != 0) return -1;
  long written = 0;
  for (size_t i = 0; i < len; i += 4) {
    const int a = b64val(text[i]), b = b64val(text[i + 1]);
    const int c = text[i + 2] == '=' ? -2 : b64val(text[i + 2]);
    const int d = text[i + 3] == '=' ? -2 : b64val(text[i + 3]);
    if (a < 0 || b < 0 || c == -1 || d == -1 || (c == -2 && d != -2)) return -1;
    const bool padded = d == -2;
    if (padded && i + 4 != len) return -1;
    const uint32_t group = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (c >= 0 ? uint32_t(c) << 6 : 0) |
                           (d >= 0 ? uint32_t(d) : 0);
    out[written++] = static_cast<uint8_t>(group >> 16);
    if (c >= 0) out[written++] = static_cast<uint8_t>(group >> 8);
    if (d >= 0) out[written++] = static_cast<uint8_t>(group);
  }
  return written;
}

int qx_random(void* out, size_t len) {
  const QXDescriptor fd(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return -1;
  auto* p = static_cast<uint8_t*>(out);
  while (len > 0) {
    const ssize_t n = read(fd.get(), p, len);
    if (n <= 0) return -1;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

void qx_ed25519_keypair(const uint8_t seed[32], uint8_t publicKey[32], uint8_t secretKey[64]) {
  ensureSodium();
  uint8_t copy[32];
  std::memcpy(copy, seed, sizeof copy);
  crypto_sign_seed_keypair(publicKey, secretKey, copy);
  sodium_memzero(copy, sizeof copy);
}

void qx_ed25519_sign(uint8_t signature[64], const uint8_t secretKey[64], const void* message,
                     size_t len) {
  ensureSodium();
  crypto_sign_detached(signature, nullptr, static_cast<const uint8_t*>(message), len, secretKey);
}

int qx_ed25519_verify(const uint8_t signature[64], const uint8_t publicKey[32],
                      const void* message, size_t len) {
  ensureSodium();
  return crypto_sign_verify_detached(signature, static_cast<const uint8_t*>(message), len,
                                     publicKey) == 0
             ? 0
             : -1;
}
