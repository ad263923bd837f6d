#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "qxcrypto.h"

namespace {

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string out(2 * bytes.size() + 1, '?');
  qx_hex(bytes.data(), bytes.size(), out.data());
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

std::string base64Of(std::string_view text) {
  std::string out(qx_base64_len(text.size()) + 1, '?');
  qx_base64_encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data());
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

}  // namespace

TEST(Crypto, Sha256OfKnownTexts) {
  uint8_t digest[32];
  qx_sha256("abc", 3, digest);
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
  for (const auto& [n, len] : lengths) EXPECT_EQ(qx_base64_len(n), len) << n;
  EXPECT_EQ(base64Of("abc"), "YWJj");
  EXPECT_EQ(base64Of("a"), "YQ==");
  EXPECT_EQ(base64Of("ab"), "YWI=");
  EXPECT_EQ(base64Of(""), "");
  EXPECT_EQ(base64Of("\xff\xfe\xfd"), "//79");
}

TEST(Crypto, Base64DecodesStrictTextOnly) {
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
  message[0] ^= 1;
  EXPECT_EQ(qx_ed25519_verify(sig, pub, message.data(), message.size()), -1);
  message[0] ^= 1;
  // The same signature with the group order added to its scalar (little
  // endian, the last 32 bytes) verifies the same equation; it must be refused.
  const uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                             0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                             0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  uint8_t malleable[64];
  std::memcpy(malleable, sig, 64);
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    carry += malleable[32 + i] + order[i];
    malleable[32 + i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  EXPECT_EQ(qx_ed25519_verify(malleable, pub, message.data(), message.size()), -1);
  uint8_t notAKey[32] = {2};
  EXPECT_EQ(qx_ed25519_verify(sig, notAKey, message.data(), message.size()), -1);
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
