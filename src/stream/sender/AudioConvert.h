#pragma once
// The audio frame of the peer link: interleaved signed 16-bit little-endian stereo at
// 48000 Hz, full scale 32767, 4 bytes per sample frame (left, then right), no header, no
// count, no timestamp. pcm16 makes one from a captured buffer.

#include <optional>

#include "base/Bytes.h"
#include "platform/AudioCapture.h"

namespace orv::stream::AudioConvert {

inline constexpr double kSampleRate = 48000;

// The audio frame body of one captured buffer of 32-bit float samples, or nothing for any
// other sample format, an empty buffer or buffers shorter than they claim. Mono goes to
// both sides, channels beyond the second are left out, a channel without data is silent.
// Samples are clamped to -1...1 (NaN is silence) and scaled by 32767, truncated toward
// zero. A buffer at another rate is resampled to 48000 Hz (linear interpolation). One pass,
// no intermediate copy; pure, any thread.
std::optional<base::Bytes> pcm16(const platform::AudioBuffer& buffer);

}  // namespace orv::stream::AudioConvert
