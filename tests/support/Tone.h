#pragma once
// A test tone for the tests of the sound's way: written as a raw file that pacat plays
// (48000 Hz stereo signed 16-bit little-endian), and found again in what arrived.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace orv::test {

// `seconds` of a sine of `frequency` Hz at `amplitude` (of full scale) on both channels.
inline void writeTone(const std::filesystem::path& file, double frequency, double seconds, double amplitude) {
  std::vector<std::int16_t> tone;
  const int frames = static_cast<int>(seconds * 48000);
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / 48000));
    tone.push_back(v);
    tone.push_back(v);
  }
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
}

// Whether one channel's samples hold the tone: at least half a second louder than
// `minPeak` (of full scale), at `frequency` within 10 Hz by the zero crossings of that part.
inline bool toneIn(const std::vector<std::int16_t>& samples, double frequency, double minPeak) {
  std::size_t first = samples.size(), last = 0, crossings = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(static_cast<int>(samples[i])) > minPeak * 32767) {
      first = std::min(first, i);
      last = i;
    }
  }
  if (last < first + 24000) return false;
  for (std::size_t i = first + 1; i <= last; ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  const double found = static_cast<double>(crossings) / 2 / (static_cast<double>(last - first) / 48000);
  return std::abs(found - frequency) < 10;
}

}  // namespace orv::test
