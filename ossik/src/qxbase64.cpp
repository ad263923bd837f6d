// Base64 texts of the kit's crypto routines (declared in qxcrypto.h), in a
// file of their own so that a program using only them links no libsodium.
#include <cstdint>
#include <cstring>

#include "qxcrypto.h"

namespace {

constexpr char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The index of c in the Base64 alphabet, or -1 (also for the NUL).
int b64val(char c) {
  if (c == '\0') return -1;
  const char* at = std::strchr(b64, c);
  return at ? static_cast<int>(at - b64) : -1;
}

}  // namespace

size_t qx_base64_len(size_t len) { return 4 * ((len + 2) / 3); }

void qx_base64_encode(const uint8_t* bytes, size_t len, char* out) {
  size_t o = 0;
  for (size_t i = 0; i < len; i += 3) {
    const size_t left = len - i;
    const uint32_t group = (uint32_t{bytes[i]} << 16) |
                           (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    out[o++] = b64[(group >> 18) & 63];
    out[o++] = b64[(group >> 12) & 63];
    out[o++] = left > 1 ? b64[(group >> 6) & 63] : '=';
    out[o++] = left > 2 ? b64[group & 63] : '=';
  }
  out[o] = '\0';
}

long qx_base64_decode(const char* text, uint8_t* out) {
  const size_t len = std::strlen(text);
  if (len % 4 != 0) return -1;
  long written = 0;
  for (size_t i = 0; i < len; i += 4) {
    const int a = b64val(text[i]), b = b64val(text[i + 1]);
    const int c = text[i + 2] == '=' ? -2 : b64val(text[i + 2]);
    const int d = text[i + 3] == '=' ? -2 : b64val(text[i + 3]);
    if (a < 0 || b < 0 || c == -1 || d == -1 || (c == -2 && d != -2)) return -1;
    const bool padded = d == -2;
    if (padded && i + 4 != len) return -1;
    const uint32_t group = (uint32_t(a) << 18) | (uint32_t(b) << 12) |
                           (c >= 0 ? uint32_t(c) << 6 : 0) | (d >= 0 ? uint32_t(d) : 0);
    out[written++] = static_cast<uint8_t>(group >> 16);
    if (c >= 0) out[written++] = static_cast<uint8_t>(group >> 8);
    if (d >= 0) out[written++] = static_cast<uint8_t>(group);
  }
  return written;
}
