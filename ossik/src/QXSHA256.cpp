// libcrypto's SHA-256 functions are its low-level interface, kept for
// compatibility and marked deprecated in favour of EVP; EVP would bring the
// whole library with its providers into the program.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "QXSHA256.h"

#include "qxcrypto.h"

void QXSHA256::reset() { SHA256_Init(&context_); }

void QXSHA256::update(const void* data, std::size_t n) { SHA256_Update(&context_, data, n); }

QXSHA256::Digest QXSHA256::digest() const {
  SHA256_CTX copy = context_;
  Digest out;
  SHA256_Final(out.data(), &copy);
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
