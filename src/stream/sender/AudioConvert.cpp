/*
 * Converts one captured float buffer to the link's stereo format in two stages. First each output
 * side is resolved to a pointer, start and stride, which hides whether the input was interleaved,
 * and its length is checked. Then each side is read, resampled if needed and written into its own
 * byte positions of the output. Reads in the second stage have no bounds checks of their own and
 * rely on the first.
 */
#include "stream/sender/AudioConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv::stream::AudioConvert {
namespace {

// A bound on what one buffer may claim: ten seconds at the highest rate we accept.
constexpr std::int64_t kMaxFrames = 384000 * 10;
constexpr double kMaxRate = 384000;

struct Channel {
  const std::uint8_t* data = nullptr;  // null: silent
  std::size_t start = 0;               // in samples
  std::size_t stride = 1;              // in samples
};

float sampleAt(const Channel& c, std::size_t frame) {
  float x;
  std::memcpy(&x, c.data + (c.start + frame * c.stride) * sizeof(float), sizeof x);
  return x;
}

std::int16_t toPcm16(double x) {
  // NaN must be caught before the clamp, which would pass it through to an undefined integer cast.
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x, -1.0, 1.0) * 32767);  // truncates toward zero
}

}  // namespace

std::optional<base::Bytes> pcm16(const platform::AudioBuffer& buffer) {
  if (!buffer.isFloat || buffer.bitsPerChannel != 32) return std::nullopt;
  std::int64_t n = buffer.frames;
  if (n <= 0 || n > kMaxFrames) return std::nullopt;
  if (buffer.buffers.empty()) return std::nullopt;
  // Phrased so that a NaN rate fails as well; the rate is a divisor below.
  if (!(buffer.sampleRate > 0 && buffer.sampleRate <= kMaxRate)) return std::nullopt;
  std::size_t channels = static_cast<std::size_t>(std::max(buffer.channelsPerFrame, 1));
  auto frames = static_cast<std::size_t>(n);

  Channel side[2];
  for (std::size_t i = 0; i < 2; ++i) {
    std::size_t c = std::min(i, channels - 1);  // mono to both sides; channels past 2 are left out
    Channel& ch = side[i];
    base::ByteView view;
    std::size_t needed = 0;
    if (buffer.nonInterleaved) {
      if (c >= buffer.buffers.size()) continue;  // no such buffer: silent
      view = buffer.buffers[c];
      needed = frames * sizeof(float);
    } else {
      view = buffer.buffers[0];
      ch.start = c;
      ch.stride = channels;
      // Bytes up to the last sample this side reads: 480 stereo frames need (479 * 2 + 1 + 1) * 4
      // = 3840 for the right side.
      needed = ((frames - 1) * channels + c + 1) * sizeof(float);
    }
    if (view.data() == nullptr) continue;  // a buffer without data: silent
    // Unlike a missing buffer, a short one rejects the whole frame.
    if (view.size() < needed) return std::nullopt;
    ch.data = view.data();
  }

  // Output frames at 48000 Hz; the same count when the buffer already is.
  bool resample = buffer.sampleRate != kSampleRate;
  // For example, 441 frames at 44100 Hz become 480. A single frame at 384000 Hz rounds to 0 and
  // yields nothing.
  std::size_t outFrames =
      resample
          ? static_cast<std::size_t>(std::llround(static_cast<double>(n) * kSampleRate / buffer.sampleRate))
          : frames;
  if (outFrames == 0) return std::nullopt;
  // Zero filled, so a side skipped below stays silent.
  base::Bytes out(4 * outFrames, 0);
  double step = resample ? buffer.sampleRate / kSampleRate : 1.0;
  for (std::size_t i = 0; i < 2; ++i) {
    const Channel& ch = side[i];
    if (ch.data == nullptr) continue;
    for (std::size_t j = 0; j < outFrames; ++j) {
      double x;
      if (!resample) {
        x = sampleAt(ch, j);
      } else {
        double pos = static_cast<double>(j) * step;
        auto k = std::min(static_cast<std::size_t>(pos), frames - 1);
        double frac = pos - static_cast<double>(k);
        double a = sampleAt(ch, k);
        // Past the last input frame there is no neighbour, so its value is held: with 441 frames
        // at 44100 Hz, output 479 reads position 440.08.
        double b = k + 1 < frames ? sampleAt(ch, k + 1) : a;
        x = a + (b - a) * frac;
      }
      // Unsigned, so that the shift yields the plain two's complement bytes: -32767 is 0x8001,
      // stored as 01 80.
      auto y = static_cast<std::uint16_t>(toPcm16(x));
      out[4 * j + 2 * i] = static_cast<std::uint8_t>(y & 0xff);
      out[4 * j + 2 * i + 1] = static_cast<std::uint8_t>(y >> 8);
    }
  }
  return out;
}

}  // namespace orv::stream::AudioConvert
