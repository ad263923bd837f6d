// SHA-256 compression with the SHA-NI instructions (sha256rnds2, sha256msg1,
// sha256msg2). The state is kept in the ABEF/CDGH layout the instructions
// want; each step does four rounds and extends the message schedule by four
// words. Only this file is compiled for those instructions, through target
// attributes, so the rest of the program runs on any x86 processor.
#include "QXSHA256x86.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace {

alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

#define QX_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// Four rounds with the message words w (already big-endian) of step i.
QX_SHA_TARGET inline void fourRounds(__m128i& abef, __m128i& cdgh, __m128i w, int i) {
  __m128i kw = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * i)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, kw);
  kw = _mm_shuffle_epi32(kw, 0x0E);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, kw);
}

// The next four schedule words from the last sixteen (w0 oldest, w3 newest).
QX_SHA_TARGET inline __m128i nextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
  return _mm_sha256msg2_epu32(partial, w3);
}

QX_SHA_TARGET void compressBlock(__m128i& abef, __m128i& cdgh, const std::uint8_t* block) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i w[4];
  for (int i = 0; i < 4; ++i)
    w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byteSwap);
  const __m128i abefSaved = abef;
  const __m128i cdghSaved = cdgh;
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    if (i >= 4) w[i % 4] = nextWords(w[i % 4], w[(i + 1) % 4], w[(i + 2) % 4], w[(i + 3) % 4]);
    fourRounds(abef, cdgh, w[i % 4], i);
  }
  abef = _mm_add_epi32(abef, abefSaved);
  cdgh = _mm_add_epi32(cdgh, cdghSaved);
}

}  // namespace

bool qx_sha256_x86_available() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & bit_SSSE3, sse41 = c & bit_SSE4_1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA);
}

QX_SHA_TARGET void qx_sha256_x86_blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
  // state is A..H; the instructions want ABEF and CDGH (highest word first).
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, data += 64) compressBlock(abef, cdgh, data);
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool qx_sha256_x86_available() { return false; }

// Never called: qx_sha256_x86_available() is false on these processors.
void qx_sha256_x86_blocks(std::uint32_t*, const std::uint8_t*, std::size_t) {}

#endif
