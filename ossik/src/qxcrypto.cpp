#include "qxcrypto.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>
#include <memory>

#include "QXDescriptor.h"
#include "QXSHA256.h"

namespace {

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

// The check runs through libcrypto, whose SHA-512, the bulk of the work for
// a long message, is about half again as fast as libsodium's. It refuses a
// signature whose scalar is not below the group order, as libsodium does.
int qx_ed25519_verify(const uint8_t signature[64], const uint8_t publicKey[32], const void* message,
                      size_t len) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32), EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> check(EVP_MD_CTX_new(),
                                                                      EVP_MD_CTX_free);
  if (!key || !check ||
      EVP_DigestVerifyInit(check.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return -1;
  return EVP_DigestVerify(check.get(), signature, 64, static_cast<const uint8_t*>(message), len) ==
                 1
             ? 0
             : -1;
}
