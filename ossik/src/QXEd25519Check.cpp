#include "QXEd25519Check.h"

#include <sodium.h>

#include <cstring>

#include "qxcrypto.h"

struct QXEd25519Check::Hash {
  crypto_hash_sha512_state state;
};

namespace {

// Whether the 32-byte little-endian scalar is below the group order: it is
// when reducing it leaves it as it is.
bool isReduced(const uint8_t* scalar) {
  uint8_t wide[64] = {};
  std::memcpy(wide, scalar, 32);
  uint8_t reduced[32];
  crypto_core_ed25519_scalar_reduce(reduced, wide);
  return std::memcmp(reduced, scalar, 32) == 0;
}

}  // namespace

QXEd25519Check::QXEd25519Check(const std::array<uint8_t, 64>& signature,
                               const std::array<uint8_t, 32>& publicKey)
    : signature_(signature), publicKey_(publicKey), hash_(std::make_unique<Hash>()) {
  qx_ensure_sodium();
  crypto_hash_sha512_init(&hash_->state);
  crypto_hash_sha512_update(&hash_->state, signature_.data(), 32);
  crypto_hash_sha512_update(&hash_->state, publicKey_.data(), publicKey_.size());
}

QXEd25519Check::~QXEd25519Check() = default;
QXEd25519Check::QXEd25519Check(QXEd25519Check&&) noexcept = default;
QXEd25519Check& QXEd25519Check::operator=(QXEd25519Check&&) noexcept = default;

void QXEd25519Check::add(const void* bytes, size_t size) {
  crypto_hash_sha512_update(&hash_->state, static_cast<const uint8_t*>(bytes), size);
}

// The signature (R, S) is valid when R = [S]B - [h]A, h being the SHA-512 of
// R, the key A and the message, reduced to a scalar.
bool QXEd25519Check::verifies() const {
  const uint8_t* point = signature_.data();
  const uint8_t* scalar = signature_.data() + 32;
  if (!isReduced(scalar) || !crypto_core_ed25519_is_valid_point(point) ||
      !crypto_core_ed25519_is_valid_point(publicKey_.data()))
    return false;
  Hash finished = *hash_;
  uint8_t digest[64], h[32];
  crypto_hash_sha512_final(&finished.state, digest);
  crypto_core_ed25519_scalar_reduce(h, digest);
  uint8_t sB[32], hA[32], expected[32];
  if (crypto_scalarmult_ed25519_base_noclamp(sB, scalar) != 0 ||
      crypto_scalarmult_ed25519_noclamp(hA, h, publicKey_.data()) != 0 ||
      crypto_core_ed25519_sub(expected, sB, hA) != 0)
    return false;
  return crypto_verify_32(expected, point) == 0;
}
