// The Ed25519 check of a message that may be given in pieces as it arrives.
//
// Nearly all the work of checking a signature over a long message is one
// SHA-512 pass over its bytes; here that pass is made as the bytes come, so
// that what is left once the last byte is there is the check of one
// equation. It accepts what libsodium's one-shot check accepts from a
// signer that follows the standard, and refuses a scalar that is not below
// the group order, a point that is not valid (of small order, outside the
// main subgroup or not in its one encoding), and any other message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class QXEd25519Check {
 public:
  QXEd25519Check(const std::array<uint8_t, 64>& signature,
                 const std::array<uint8_t, 32>& publicKey);
  ~QXEd25519Check();
  QXEd25519Check(QXEd25519Check&&) noexcept;
  QXEd25519Check& operator=(QXEd25519Check&&) noexcept;

  // The next bytes of the message.
  void add(const void* bytes, size_t size);
  // Whether the signature is valid for the bytes added so far.
  bool verifies() const;

 private:
  struct Hash;
  std::array<uint8_t, 64> signature_;
  std::array<uint8_t, 32> publicKey_;
  std::unique_ptr<Hash> hash_;  // SHA-512 of the signature's point, the key and the message
};
