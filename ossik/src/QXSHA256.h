// Streaming SHA-256, the one digest of the whole program.
//
// The blocks are compressed by OpenSSL's libcrypto, which picks at run time
// the fastest code this processor has: the x86 SHA extensions where present,
// else its AVX2, AVX or SSSE3 code (about twice BearSSL's speed there). Only
// its SHA-256 is linked in, statically: the whole library would cost every
// run of the program its loading, hashing or not. The tests take BearSSL's
// SHA-256 as the reference.
#pragma once

#include <openssl/sha.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class QXSHA256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // Starts an empty digest; never fails.
  QXSHA256() { reset(); }

  // Forgets everything fed so far.
  void reset();
  // Feeds n bytes at data (any alignment; n may be 0).
  void update(const void* data, std::size_t n);
  // The digest of everything fed so far; feeding may go on afterwards.
  Digest digest() const;
  // The digest as 64 lower-case hexadecimal digits.
  std::string hex() const;

  // The digest of n bytes at data, in one call.
  static Digest of(const void* data, std::size_t n);

 private:
  SHA256_CTX context_;
};
