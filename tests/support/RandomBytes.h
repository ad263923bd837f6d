// Bytes that do not compress and are the same on every run for a seed: file
// contents for downloads, disk images and copies.
#pragma once

#include <cstddef>
#include <string>

std::string randomBytes(std::size_t n, unsigned seed = 7);
