// Streaming SHA-256, the one digest of the whole program.
//
// Where the processor has the x86 SHA extensions the blocks are compressed by
// our own routine that uses them; elsewhere BearSSL's SHA-256 does the work.
// The choice is made once per process from the processor's feature flags.
#pragma once

#include <bearssl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class QXSHA256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // Which implementation compresses the blocks.
  enum class Engine { automatic, bearssl, extensions };

  // Starts an empty digest. Engine::extensions on a processor without them
  // falls back to BearSSL, like automatic; never fails.
  QXSHA256() : QXSHA256(Engine::automatic) {}
  explicit QXSHA256(Engine engine);

  // Forgets everything fed so far; the engine stays.
  void reset();
  // Feeds n bytes at data (any alignment; n may be 0).
  void update(const void* data, std::size_t n);
  // The digest of everything fed so far; feeding may go on afterwards.
  Digest digest() const;
  // The digest as 64 lower-case hexadecimal digits.
  std::string hex() const;

  // True when this object compresses with the SHA extensions.
  bool usesExtensions() const { return extensions_; }
  // True when the processor running us has the SHA extensions.
  static bool extensionsAvailable();
  // The digest of n bytes at data, in one call.
  static Digest of(const void* data, std::size_t n);

 private:
  void updateOwn(const std::uint8_t* data, std::size_t n);
  Digest digestOwn() const;

  bool extensions_;
  br_sha256_context bearssl_;
  std::uint32_t state_[8];
  std::uint8_t block_[64];
  std::uint64_t count_;
};
