#include "base/Random.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace orv::base {

void randomBytes(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int count; the callers ask for a few dozen bytes at most.
  constexpr std::size_t kChunk = 1u << 20;
  for (std::size_t done = 0; done < out.size(); done += kChunk) {
    const std::size_t n = std::min(kChunk, out.size() - done);
    if (RAND_bytes(out.data() + done, static_cast<int>(n)) != 1) {
      std::fputs("orvelline: the random generator failed\n", stderr);
      std::abort();
    }
  }
}

std::uint64_t randomNumber() {
  std::uint8_t bytes[8];
  randomBytes(bytes);
  std::uint64_t n = 0;
  for (std::uint8_t b : bytes) n = (n << 8) | b;
  return n;
}

std::uint32_t randomBetween(std::uint32_t low, std::uint32_t high) {
  if (high <= low) return low;
  const std::uint64_t span = std::uint64_t{high} - low + 1;
  // Numbers at or above the largest multiple of `span` would favour the small results.
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % span;
  std::uint64_t n;
  do {
    n = randomNumber();
  } while (n >= limit);
  return static_cast<std::uint32_t>(low + n % span);
}

}  // namespace orv::base
