/*
 * Fills a string from a seeded Mersenne Twister, keeping each number's low byte.
 */
#include "RandomBytes.h"

#include <random>

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}
