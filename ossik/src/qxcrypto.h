// Small crypto routines of the kit: SHA-256, hexadecimal and Base64 texts,
// system randomness and Ed25519 signatures. None allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// The SHA-256 digest of data[0..len) into out[32].
void qx_sha256(const void* data, size_t len, uint8_t out[32]);

// Two lower-case hexadecimal digits per byte, high half first, then a NUL;
// out holds 2 * len + 1 chars.
void qx_hex(const uint8_t* bytes, size_t len, char* out);

// The length of the Base64 text of len bytes, without the NUL.
size_t qx_base64_len(size_t len);
// The Base64 text (standard alphabet, "=" padding) of bytes, NUL-terminated;
// out holds qx_base64_len(len) + 1 chars.
void qx_base64_encode(const uint8_t* bytes, size_t len, char* out);
// Decodes the NUL-terminated strict Base64 text into out (3 bytes per 4
// chars at most). Answers the number of bytes written, or -1 for text that
// is not strict Base64.
long qx_base64_decode(const char* text, uint8_t* out);

// Fills out with len bytes from /dev/urandom: 0, or -1 when that failed.
[[nodiscard]] int qx_random(void* out, size_t len);

// Sets libsodium up before its first use; idempotent and thread-safe.
void qx_ensure_sodium();

// The Ed25519 key pair of a 32-byte seed; the seed is left unchanged.
void qx_ed25519_keypair(const uint8_t seed[32], uint8_t publicKey[32], uint8_t secretKey[64]);
// The 64-byte signature of message[0..len) with the 64-byte secret key.
void qx_ed25519_sign(uint8_t signature[64], const uint8_t secretKey[64], const void* message,
                     size_t len);
// 0 when signature is valid for message under publicKey, else -1.
int qx_ed25519_verify(const uint8_t signature[64], const uint8_t publicKey[32], const void* message,
                      size_t len);
