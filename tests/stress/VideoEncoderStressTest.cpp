// The encoder's one-result-per-frame contract across its threads: frames go in from one
// thread while results come out on the session's, and invalidate() lands in the middle of
// a burst. Run under ThreadSanitizer by scripts/test.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/PixelConvert.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "stream/sender/VideoEncoder.h"
#include "support/TestPattern.h"

namespace orv::stream {
namespace {

TEST(VideoEncoderStressTest, EveryFrameGetsExactlyOneResultThroughInvalidate) {
  auto compression = std::make_shared<platform::linux_::FfmpegVideoCompression>(
      platform::linux_::FfmpegVideoCompression::Options{.probeHardware = false});
  for (model::VideoCodec codec : {model::VideoCodec::h264, model::VideoCodec::hevc}) {
    SCOPED_TRACE(std::string(codec.rawValue()));
    for (int round = 0; round < 5; ++round) {
      VideoEncoder::Params p;
      p.width = 128;
      p.height = 96;
      p.bitrate = 2000000;
      p.fps = 60;
      p.codec = codec;
      auto encoder = VideoEncoder::create(p, compression);
      ASSERT_TRUE(encoder);
      std::atomic<int> results = 0, packets = 0;
      encoder->onPacket = [&](std::optional<model::VideoPacket> packet) {
        ++results;
        if (packet) ++packets;
      };
      auto image = test::patternImage(p.width, p.height, round);
      const int frames = 20 + round * 7;
      for (int i = 0; i < frames; ++i) {
        auto frame = media::makeFrame(p.width, p.height, encoder->inputFormat());
        media::convertBgrx(image.data(), p.width * 4, *frame);
        if (i % 9 == 0) encoder->requestKeyframe();
        encoder->encode(std::move(frame));
        if (i == frames / 2) std::this_thread::yield();
      }
      encoder->invalidate();  // the frames still in the session finish first
      EXPECT_EQ(results.load(), frames);
      EXPECT_EQ(packets.load(), frames);
      encoder->encode(media::makeFrame(p.width, p.height, encoder->inputFormat()));
      EXPECT_EQ(results.load(), frames + 1);  // at once, and failed
      EXPECT_EQ(packets.load(), frames);
    }
  }
}

}  // namespace
}  // namespace orv::stream
