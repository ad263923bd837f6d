// The streaming SHA-256 against BearSSL's as the reference. ctest runs these
// once as they are and once for each code path of libcrypto below the best
// one, with OPENSSL_ia32cap hiding processor features from it.
#include <bearssl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QXSHA256.h"
#include "QXSHA256Thread.h"

namespace {

QXSHA256::Digest bearsslDigest(const std::uint8_t* data, std::size_t n) {
  br_sha256_context context;
  br_sha256_init(&context);
  br_sha224_update(&context, data, n);
  QXSHA256::Digest out;
  br_sha256_out(&context, out.data());
  return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

TEST(Sha256, KnownVectors) {
  const struct {
    std::string text, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    QXSHA256 sha;
    sha.update(c.text.data(), c.text.size());
    EXPECT_EQ(sha.hex(), c.hex) << c.text;
  }
}

// Every length from 0 to five blocks, at every alignment of a 16-byte word.
TEST(Sha256, EveryLengthAndAlignmentMatchesBearSSL) {
  const auto bytes = randomBytes(5 * 64 + 16, 1);
  for (std::size_t offset = 0; offset < 16; ++offset)
    for (std::size_t length = 0; length <= 5 * 64; ++length) {
      QXSHA256 sha;
      sha.update(bytes.data() + offset, length);
      ASSERT_EQ(sha.digest(), bearsslDigest(bytes.data() + offset, length))
          << "offset " << offset << ", length " << length;
    }
}

// Large inputs fed in random pieces, with digests taken along the way.
TEST(Sha256, SplitUpdatesMatchOneUpdate) {
  std::mt19937 generator(7);
  for (unsigned round = 0; round < 40; ++round) {
    const auto bytes = randomBytes(generator() % 200000, round);
    QXSHA256 sha;
    std::size_t fed = 0;
    while (fed < bytes.size()) {
      const std::size_t most = generator() % 3 == 0 ? 130 : 70000;
      const std::size_t piece = std::min<std::size_t>(bytes.size() - fed, generator() % most);
      sha.update(bytes.data() + fed, piece);
      fed += piece;
      if (generator() % 8 == 0) {
        ASSERT_EQ(sha.digest(), bearsslDigest(bytes.data(), fed));
      }
    }
    ASSERT_EQ(sha.digest(), bearsslDigest(bytes.data(), bytes.size())) << "round " << round;
  }
}

TEST(Sha256, ResetStartsAgain) {
  QXSHA256 sha;
  sha.update("something else", 14);
  sha.reset();
  sha.update("abc", 3);
  EXPECT_EQ(sha.digest(), bearsslDigest(reinterpret_cast<const std::uint8_t*>("abc"), 3));
}

TEST(Sha256, OneCallIsTheStreamedDigest) {
  const auto bytes = randomBytes(1000, 3);
  EXPECT_EQ(QXSHA256::of(bytes.data(), bytes.size()), bearsslDigest(bytes.data(), bytes.size()));
}

// Many more blocks than the thread has, of every size up to a whole block,
// with digests and a reset along the way; blocks still waiting when the
// object goes are dropped without hanging.
TEST(Sha256Thread, DigestsWhatWasFedInOrder) {
  std::mt19937 generator(11);
  const auto bytes = randomBytes(64 * QXSHA256Thread::kBlockSize, 5);
  QXSHA256Thread sha;
  sha.feed(0);
  EXPECT_EQ(sha.hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (const bool resetHalfway : {false, true}) {
    std::size_t fed = 0, start = 0;
    while (fed < bytes.size()) {
      const std::size_t piece =
          std::min<std::size_t>(bytes.size() - fed, generator() % (QXSHA256Thread::kBlockSize + 1));
      std::memcpy(sha.block(), bytes.data() + fed, piece);
      sha.feed(piece);
      fed += piece;
      if (resetHalfway && start == 0 && fed > bytes.size() / 2) {
        sha.reset();
        start = fed;
      }
    }
    QXSHA256 expected;
    expected.update(bytes.data() + start, bytes.size() - start);
    EXPECT_EQ(sha.hex(), expected.hex()) << (resetHalfway ? "reset halfway" : "whole");
    ASSERT_EQ(expected.digest(), bearsslDigest(bytes.data() + start, bytes.size() - start));
    sha.reset();
  }
  for (std::size_t i = 0; i < 2 * QXSHA256Thread::kBlocks; ++i) {
    sha.block();
    sha.feed(QXSHA256Thread::kBlockSize);
  }
}

}  // namespace
