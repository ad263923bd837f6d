// SHA-256 block compression with the x86 SHA extensions (used by QXSHA256).
#pragma once

#include <cstddef>
#include <cstdint>

// True when the processor has the SHA extensions and the SSSE3 and SSE4.1
// instructions the routine needs; false on every other processor.
bool qx_sha256_x86_available();

// Compresses blocks 64-byte blocks at data (any alignment) into state.
// Call only when qx_sha256_x86_available() is true.
void qx_sha256_x86_blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);
