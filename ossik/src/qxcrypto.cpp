/*
 * Hashes, hex-encodes, draws random bytes and signs, with each result written to a buffer the
 * caller supplies. The Ed25519 routines call qx_ensure_sodium themselves, so their callers need no
 * set-up step; the other routines here skip it.
 */
#include "qxcrypto.h"

#include <fcntl.h>
#include <sodium.h>

#include <cstring>

#include "QXDescriptor.h"
#include "QXSHA256.h"

void qx_ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

void qx_sha256(const void* data, size_t len, uint8_t out[32]) {
  const QXSHA256::Digest digest = QXSHA256::of(data, len);
  std::memcpy(out, digest.data(), digest.size());
}

void qx_hex(const uint8_t* bytes, size_t len, char* out) {
  static constexpr char digits[] = "0123456789abcdef";
  // The high half goes first: byte 0xa7 at index 1 puts 'a' at out[2] and '7' at out[3].
  for (size_t i = 0; i < len; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * len] = '\0';
}

int qx_random(void* out, size_t len) {
  const QXDescriptor fd(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return -1;
  auto* p = static_cast<uint8_t*>(out);
  // A read may give fewer bytes than asked for, so p and len advance until nothing is left. After
  // -1, out may be partly filled.
  while (len > 0) {
    const ssize_t n = read(fd.get(), p, len);
    if (n <= 0) return -1;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

void qx_ed25519_keypair(const uint8_t seed[32], uint8_t publicKey[32], uint8_t secretKey[64]) {
  qx_ensure_sodium();
  uint8_t copy[32];
  std::memcpy(copy, seed, sizeof copy);
  crypto_sign_seed_keypair(publicKey, secretKey, copy);
  // The seed determines the whole secret key, so its copy must not stay on the stack; the compiler
  // may not drop sodium_memzero as it may a plain memset.
  sodium_memzero(copy, sizeof copy);
}

void qx_ed25519_sign(uint8_t signature[64], const uint8_t secretKey[64], const void* message,
                     size_t len) {
  qx_ensure_sodium();
  crypto_sign_detached(signature, nullptr, static_cast<const uint8_t*>(message), len, secretKey);
}

int qx_ed25519_verify(const uint8_t signature[64], const uint8_t publicKey[32], const void* message,
                      size_t len) {
  qx_ensure_sodium();
  return crypto_sign_verify_detached(signature, static_cast<const uint8_t*>(message), len,
                                     publicKey) == 0
             ? 0
             : -1;
}
