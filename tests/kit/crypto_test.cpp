/*
 * Checks the hashing, text encoding, random and Ed25519 functions against known answers and
 * against inputs that must be refused. Two helpers turn the C-style output buffers into strings
 * and check the terminating zero, so the tests can compare plain text. The signature tests derive
 * a key pair from a seed, sign with the secret part and verify with the public one. One of them
 * also feeds the same cases to QXEd25519Check in pieces and expects the verdict of the one-shot
 * function.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QXEd25519Check.h"
#include "qxcrypto.h"

namespace {

// The buffer has one byte more than the digits need and starts full of '?', so the zero at its end
// can only come from qx_hex. Three bytes give a buffer of 7 and a text of 6.
std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string out(2 * bytes.size() + 1, '?');
  qx_hex(bytes.data(), bytes.size(), out.data());
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

// qx_base64_len does not count the terminating zero, hence the extra byte: "abc" needs 4 + 1.
std::string base64Of(std::string_view text) {
  std::string out(qx_base64_len(text.size()) + 1, '?');
  qx_base64_encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data());
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

using Signature = std::array<uint8_t, 64>;
using PublicKey = std::array<uint8_t, 32>;

// The same signature with the group order added to its scalar (little
// endian, the last 32 bytes): it fits the same equation and must be refused.
Signature withTheOrderAdded(Signature signature) {
  const uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                             0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                             0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // Two bytes and a carry make at most 255 + 255 + 1 = 511, so the carry passed on is 0 or 1.
    // With 0xff in the first place, 0xff + 0xed = 0x1ec leaves 0xec and carries 1.
    carry += signature[32 + i] + order[i];
    signature[32 + i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  // A genuine scalar is below the order, so the sum stays below twice the order and no carry is
  // lost past the last byte.
  return signature;
}

// The check of message given in pieces of random sizes.
bool checkedInPieces(const Signature& signature, const PublicKey& key, const std::string& message,
                     std::mt19937& random) {
  // The signature and key come first, then the message in order, and the verdict last. An empty
  // message skips the loop, so verifies() must also answer without a single add().
  QXEd25519Check check(signature, key);
  for (size_t at = 0; at < message.size();) {
    // A piece may be empty, since the draw runs from 0 to 299; the loop then simply draws again.
    const size_t piece = std::min<size_t>(message.size() - at, random() % 300);
    check.add(message.data() + at, piece);
    at += piece;
  }
  return check.verifies();
}

}  // namespace

TEST(Crypto, Sha256OfKnownTexts) {
  uint8_t digest[32];
  qx_sha256("abc", 3, digest);
  // The two pointers in braces are taken as a range, which makes a vector of the 32 digest bytes.
  EXPECT_EQ(hexOf({digest, digest + 32}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  qx_sha256("", 0, digest);
  EXPECT_EQ(hexOf({digest, digest + 32}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, HexIsLowerCaseHighHalfFirst) {
  EXPECT_EQ(hexOf({0, 255, 0x1a}), "00ff1a");
  EXPECT_EQ(hexOf({}), "");
}

TEST(Crypto, Base64LengthsAndEncoding) {
  const std::pair<size_t, size_t> lengths[] = {{0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}};
  // Each started group of three bytes takes four characters, so 4 bytes need 8.
  for (const auto& [n, len] : lengths) EXPECT_EQ(qx_base64_len(n), len) << n;
  EXPECT_EQ(base64Of("abc"), "YWJj");
  EXPECT_EQ(base64Of("a"), "YQ==");
  EXPECT_EQ(base64Of("ab"), "YWI=");
  EXPECT_EQ(base64Of(""), "");
  // These bits split into the sixes 63, 63, 59 and 61, which are '/', '/', '7' and '9' in the
  // standard alphabet.
  EXPECT_EQ(base64Of("\xff\xfe\xfd"), "//79");
}

TEST(Crypto, Base64DecodesStrictTextOnly) {
  // The number is the count of decoded bytes, or -1 for refused text: a length that is no multiple
  // of four, padding before the end, a space, or '-' from the URL alphabet.
  const std::pair<const char*, long> cases[] = {
      {"", 0},      {"YWJj", 3},      {"YQ==", 1},  {"YWI=", 2},  {"YWJjYQ==", 4}, {"YWJjY", -1},
      {"YW=j", -1}, {"YQ==YWJj", -1}, {"Y===", -1}, {"YW J", -1}, {"YWJ-", -1},    {"=WJj", -1},
  };
  for (const auto& [text, n] : cases) {
    uint8_t out[16];
    EXPECT_EQ(qx_base64_decode(text, out), n) << text;
  }
  uint8_t out[8];
  ASSERT_EQ(qx_base64_decode("YWJjYQ==", out), 4);
  EXPECT_EQ(std::memcmp(out, "abca", 4), 0);
}

TEST(Crypto, RandomFillsTheBuffer) {
  std::array<uint8_t, 64> a{}, b{};
  ASSERT_EQ(qx_random(a.data(), a.size()), 0);
  ASSERT_EQ(qx_random(b.data(), b.size()), 0);
  // Both arrays start as zeros, so a call that reported success without writing would leave them
  // equal. Two real draws of 64 bytes practically never match.
  EXPECT_NE(a, b);
}

TEST(Crypto, Ed25519SignsAndVerifiesAndKeepsTheSeed) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  uint8_t seedCopy[32];
  std::memcpy(seedCopy, seed, 32);
  uint8_t pub[32], sec[64], sig[64];
  qx_ed25519_keypair(seed, pub, sec);
  EXPECT_EQ(std::memcmp(seed, seedCopy, 32), 0);

  std::string message = "install Editor 2.1";
  qx_ed25519_sign(sig, sec, message.data(), message.size());
  EXPECT_EQ(qx_ed25519_verify(sig, pub, message.data(), message.size()), 0);
  // Flipping the lowest bit turns 'i' into 'h'. The second flip below restores the text, so the
  // later refusals come from the signature or the key alone.
  message[0] ^= 1;
  EXPECT_EQ(qx_ed25519_verify(sig, pub, message.data(), message.size()), -1);
  message[0] ^= 1;
  const Signature malleable = withTheOrderAdded(std::to_array(sig));
  EXPECT_EQ(qx_ed25519_verify(malleable.data(), pub, message.data(), message.size()), -1);
  uint8_t notAKey[32] = {2};
  EXPECT_EQ(qx_ed25519_verify(sig, notAKey, message.data(), message.size()), -1);
}

// The check in pieces agrees with libsodium's one-shot check on genuine
// signatures and on every kind of forgery: another message, a changed point
// or scalar, the scalar plus the group order, another key, a point of small
// order as the signature's point or as the key.
TEST(Crypto, Ed25519CheckInPiecesAgreesWithTheOneShotCheck) {
  // The fixed seed makes each run draw the same cases.
  std::mt19937 random(7);
  const PublicKey identity = {1};
  for (int round = 0; round < 30; ++round) {
    uint8_t seed[32], secret[64], otherSecret[64];
    PublicKey key, otherKey;
    for (uint8_t& byte : seed) byte = static_cast<uint8_t>(random());
    qx_ed25519_keypair(seed, key.data(), secret);
    seed[0] ^= 1;
    qx_ed25519_keypair(seed, otherKey.data(), otherSecret);
    std::string message(random() % 3000, '\0');
    for (char& byte : message) byte = static_cast<char>(random());
    Signature genuine;
    qx_ed25519_sign(genuine.data(), secret, message.data(), message.size());

    std::string otherMessage = message + "!";
    Signature changedPoint = genuine, changedScalar = genuine, smallOrderPoint = genuine;
    // The first 32 bytes hold the point and the last 32 the scalar, so this index stays in the
    // point; the next line changes one of bytes 32 to 62.
    changedPoint[random() % 32] ^= 4;
    changedScalar[32 + random() % 31] ^= 4;
    std::copy(identity.begin(), identity.end(), smallOrderPoint.begin());
    // The message is held by reference, so both strings must outlive this table.
    const struct {
      const char* name;
      Signature signature;
      PublicKey key;
      const std::string& message;
    } cases[] = {
        {"genuine", genuine, key, message},
        {"another message", genuine, key, otherMessage},
        {"a changed point", changedPoint, key, message},
        {"a changed scalar", changedScalar, key, message},
        {"the order added", withTheOrderAdded(genuine), key, message},
        {"another key", genuine, otherKey, message},
        {"a point of small order", smallOrderPoint, key, message},
        {"a key of small order", genuine, identity, message},
    };
    for (const auto& c : cases) {
      const bool oneShot = qx_ed25519_verify(c.signature.data(), c.key.data(), c.message.data(),
                                             c.message.size()) == 0;
      EXPECT_EQ(checkedInPieces(c.signature, c.key, c.message, random), oneShot) << c.name;
      // Agreement alone would also hold if both checks were wrong in the same way, so the verdict
      // itself is pinned too.
      EXPECT_EQ(oneShot, std::string(c.name) == "genuine") << c.name;
    }
  }
}

TEST(Crypto, Ed25519MatchesTheStandardTestVector) {
  // The first test vector of the Ed25519 standard: an empty message.
  const uint8_t seed[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                            0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                            0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
  uint8_t pub[32], sec[64], sig[64];
  qx_ed25519_keypair(seed, pub, sec);
  EXPECT_EQ(hexOf({pub, pub + 32}),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  qx_ed25519_sign(sig, sec, "", 0);
  EXPECT_EQ(hexOf({sig, sig + 64}),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
            "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
}
