#pragma once
// The program's one source of randomness: the operating system's, through OpenSSL's
// generator, for keys, nonces and ids alike. A generator that fails cannot be worked
// around safely (what it makes would be guessable), so the process ends with a message.
// Any thread.

#include <cstdint>
#include <span>

namespace orv::base {

void randomBytes(std::span<std::uint8_t> out);
std::uint64_t randomNumber();
// A number from `low` to `high` (both included), each equally likely.
std::uint32_t randomBetween(std::uint32_t low, std::uint32_t high);

}  // namespace orv::base
