/*
 * Checks how captured sound buffers become the stream's sound: 16-bit little-endian stereo at
 * 48000 Hz, four bytes a frame, left before right. The tests pack float samples into bytes,
 * describe them with an AudioBuffer and read the result back frame by frame. Input that can't be
 * converted gives an empty optional instead of bytes. An AudioBuffer here only views the sample
 * bytes, so they stay in a named local until the conversion is done.
 */
#include "stream/sender/AudioConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace orv::stream {
namespace {

using platform::AudioBuffer;

// Float samples as the bytes a sound service hands over.
base::Bytes floats(const std::vector<float>& samples) {
  base::Bytes bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Sample i of channel c sits at i * channels + c in the single buffer. `frames` is a claim that
// isn't compared with the size of `bytes`, so a test can pass too many or none.
AudioBuffer interleaved(const base::Bytes& bytes, int channels, std::int64_t frames, double rate = 48000) {
  AudioBuffer b;
  b.channelsPerFrame = channels;
  b.frames = frames;
  b.sampleRate = rate;
  b.buffers = {base::ByteView(bytes)};
  return b;
}

// Frame 2 starts at byte 8. The cast to 16 bits brings the sign back: 01 C0 reads as 0xC001, which
// is -16383.
std::int16_t left(const base::Bytes& out, std::size_t frame) {
  return static_cast<std::int16_t>(out[4 * frame] | (out[4 * frame + 1] << 8));
}
std::int16_t right(const base::Bytes& out, std::size_t frame) {
  return static_cast<std::int16_t>(out[4 * frame + 2] | (out[4 * frame + 3] << 8));
}

// The scale is 32767 on both sides of zero, so -1 gives -32767 and not -32768. Half scale is
// 16383.5, which rounding would turn into 16384; the expected 16383 pins the truncation.
TEST(AudioConvertTest, SamplesAreClampedScaledAndTruncated) {
  struct Case {
    const char* name;
    float in;
    std::int16_t out;
  } cases[] = {
      {"silence", 0.0f, 0},
      {"full scale", 1.0f, 32767},
      {"negative full scale", -1.0f, -32767},
      {"above full scale", 1.5f, 32767},
      {"far below", -2.0f, -32767},
      {"half", 0.5f, 16383},
      {"negative half, toward zero", -0.5f, -16383},
      {"NaN is silence", std::numeric_limits<float>::quiet_NaN(), 0},
      {"infinity", std::numeric_limits<float>::infinity(), 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = floats({c.in, c.in});
    auto out = AudioConvert::pcm16(interleaved(bytes, 2, 1));
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 4u);
    EXPECT_EQ(left(*out, 0), c.out);
    EXPECT_EQ(right(*out, 0), c.out);
  }
  // Little-endian on the wire: 16383 is FF 3F.
  auto bytes = floats({0.5f, -0.5f});
  EXPECT_EQ(*AudioConvert::pcm16(interleaved(bytes, 2, 1)), (base::Bytes{0xff, 0x3f, 0x01, 0xc0}));
}

TEST(AudioConvertTest, MonoGoesToBothSides) {
  std::vector<float> mono(480);
  for (std::size_t i = 0; i < mono.size(); ++i)
    mono[i] = static_cast<float>(std::sin(static_cast<double>(i) / 10));
  auto bytes = floats(mono);
  for (int channels : {1, 0}) {  // 0 channels counts as 1
    SCOPED_TRACE(channels);
    auto out = AudioConvert::pcm16(interleaved(bytes, channels, 480));
    ASSERT_TRUE(out.has_value());
    // 480 frames of two 2-byte samples, although the input had one channel.
    ASSERT_EQ(out->size(), 1920u);
    for (std::size_t j = 0; j < 480; ++j) ASSERT_EQ(left(*out, j), right(*out, j));
    // Silence on both sides would pass the comparison above; sample 100 is sin(10), about -0.54,
    // so it must not be zero.
    EXPECT_NE(left(*out, 100), 0);
  }
}

TEST(AudioConvertTest, PlanarAndInterleavedStereoGiveTheSameBytes) {
  std::vector<float> l = {0.1f, 0.2f, -0.3f}, r = {-0.9f, 0.8f, 0.7f};
  auto lb = floats(l), rb = floats(r);
  AudioBuffer planar;
  planar.nonInterleaved = true;
  planar.channelsPerFrame = 2;
  planar.frames = 3;
  planar.buffers = {base::ByteView(lb), base::ByteView(rb)};
  auto mixed = floats({0.1f, -0.9f, 0.2f, 0.8f, -0.3f, 0.7f});
  auto a = AudioConvert::pcm16(planar);
  auto b = AudioConvert::pcm16(interleaved(mixed, 2, 3));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // -0.3 * 32767 is about -9830.1, and the cast cuts it to -9830, just as the conversion does.
  EXPECT_EQ(left(*a, 2), static_cast<std::int16_t>(-0.3f * 32767));

  // A third channel is left out.
  auto three = floats({0.1f, -0.9f, 0.5f, 0.2f, 0.8f, 0.5f, -0.3f, 0.7f, 0.5f});
  EXPECT_EQ(*AudioConvert::pcm16(interleaved(three, 3, 3)), *b);
}

TEST(AudioConvertTest, MissingChannelsAreSilent) {
  auto lb = floats({0.5f, 0.5f});
  AudioBuffer oneOfTwo;
  oneOfTwo.nonInterleaved = true;
  oneOfTwo.channelsPerFrame = 2;
  oneOfTwo.frames = 2;
  // Two channels are claimed but one buffer is given, so the right side has no source.
  oneOfTwo.buffers = {base::ByteView(lb)};
  auto out = AudioConvert::pcm16(oneOfTwo);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(left(*out, 1), 16383);
  EXPECT_EQ(right(*out, 1), 0);

  AudioBuffer noData = oneOfTwo;
  // The position in the list decides the side: the empty first buffer silences the left, and the
  // same samples now come out on the right.
  noData.buffers = {base::ByteView(static_cast<const std::uint8_t*>(nullptr), 0), base::ByteView(lb)};
  out = AudioConvert::pcm16(noData);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(left(*out, 0), 0);
  EXPECT_EQ(right(*out, 0), 16383);
}

TEST(AudioConvertTest, OtherFormatsAndBadBuffersGiveNothing) {
  auto bytes = floats({0.1f, 0.2f, 0.3f, 0.4f});
  AudioBuffer ints = interleaved(bytes, 2, 2);
  ints.isFloat = false;
  ints.bitsPerChannel = 16;
  EXPECT_FALSE(AudioConvert::pcm16(ints));
  AudioBuffer doubles = interleaved(bytes, 2, 1);
  // One stereo frame of doubles takes exactly the 16 bytes present, so the sample format is the
  // only reason to refuse it.
  doubles.bitsPerChannel = 64;
  EXPECT_FALSE(AudioConvert::pcm16(doubles));
  EXPECT_FALSE(AudioConvert::pcm16(interleaved(bytes, 2, 0)));  // no samples
  // Three stereo float frames need 24 bytes, and there are 16.
  EXPECT_FALSE(AudioConvert::pcm16(interleaved(bytes, 2, 3)));  // claims more than it holds
  AudioBuffer none = interleaved(bytes, 2, 2);
  none.buffers.clear();
  EXPECT_FALSE(AudioConvert::pcm16(none));
}

TEST(AudioConvertTest, OtherRatesAreResampledTo48000) {
  struct Case {
    double rate;
    std::int64_t frames;
    std::size_t outFrames;
  } cases[] = {{44100, 441, 480}, {96000, 960, 480}, {16000, 160, 480}, {48000, 480, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // A 440 Hz tone at half scale.
    std::vector<float> mono(static_cast<std::size_t>(c.frames));
    for (std::size_t i = 0; i < mono.size(); ++i) {
      mono[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / c.rate));
    }
    auto bytes = floats(mono);
    auto out = AudioConvert::pcm16(interleaved(bytes, 1, c.frames, c.rate));
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 4 * c.outFrames);
    // Up to the last input sample; past it a buffer holds its last value.
    for (std::size_t j = 0; static_cast<double>(j) * c.rate / 48000 <= static_cast<double>(c.frames - 1);
         ++j) {
      double want = 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(j) / 48000) * 32767;
      // The allowance fits the coarsest input: at 16000 Hz the interpolation error peaks near
      // 16383 * (2 * pi * 440 / 16000)^2 / 8, about 61.
      ASSERT_NEAR(left(*out, j), want, 80) << j;  // linear interpolation of a low tone
    }
  }
}

}  // namespace
}  // namespace orv::stream
