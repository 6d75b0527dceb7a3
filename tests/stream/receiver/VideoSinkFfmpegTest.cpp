// The sink on the FFmpeg decoding layer with small pictures: what comes out, what a
// damaged stream does, and how the layer comes back.

#include <gtest/gtest.h>

#include "base/ManualQueue.h"
#include "platform/Facilities.h"
#include "platform/linux/FfmpegVideoDecoding.h"
#include "platform/sim/CapturedSystemLog.h"
#include "services/Log.h"
#include "stream/receiver/VideoSink.h"
#include "support/EncodedStream.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

using model::VideoCodec;
using platform::DecodingStatus;
using platform::linux_::FfmpegDecodingLayer;
using platform::linux_::FfmpegVideoDecoding;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// Drives the sink with really encoded packets, once per codec. A packet goes from the sink over
// the manual queue to the decoding layer, and its picture comes back through the sink's mailbox.
class VideoSinkFfmpegTest : public testing::TestWithParam<VideoCodec> {
 protected:
  void SetUp() override {
    platform::facilities().systemLog = systemLog_;
    services::Log::setFile(dir_ / "Orvelline.log");
    make(FfmpegVideoDecoding::Options{.probeHardware = false});
  }
  // The log file lies in dir_, so pending lines are written while the directory still exists.
  void TearDown() override { services::Log::flush(); }
  // Replaces the decoding layer and the sink and starts the counts again, so one test can run
  // several cases without the failures or requests of the case before.
  void make(FfmpegVideoDecoding::Options options) {
    decoding_ = std::make_shared<FfmpegVideoDecoding>(options);
    shown_.clear();
    keyRequests_ = 0;
    sink_ = VideoSink::create(decoding_, *queue_, queue_);
    sink_->onShown = [this](double ts) { shown_.push_back(ts); };
    sink_->onNeedKeyframe = [this] { ++keyRequests_; };
  }
  // The cast to a reference throws if the sink was given some other layer, so a wrong setup can't
  // go unnoticed.
  FfmpegDecodingLayer& layer() { return dynamic_cast<FfmpegDecodingLayer&>(sink_->layer()); }
  // One frame in, decoded: the picture it gave, if any.
  media::FramePtr feed(const model::VideoPacket& packet) {
    // The order matters: handle only queues the packet, runPending passes it to the layer, and the
    // layer must be idle before the mailbox is emptied. Without the wait, a picture still being
    // decoded would look like none.
    sink_->handle(test::wireBody(packet));
    queue_->runPending();
    layer().waitUntilIdle();
    return sink_->pictures()->take();
  }

  test::TempDir dir_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  std::shared_ptr<base::ManualQueue> queue_ = std::make_shared<base::ManualQueue>();
  std::shared_ptr<FfmpegVideoDecoding> decoding_;
  std::shared_ptr<VideoSink> sink_;
  std::vector<double> shown_;
  int keyRequests_ = 0;
};

TEST_P(VideoSinkFfmpegTest, PicturesComeOutInTheDecodersLayoutAndStayIntactWhileHeld) {
  // The last argument lists further keyframes by index, so the eight frames hold a keyframe in the
  // middle as well as at the start.
  auto stream = test::encodeStream(GetParam(), kWidth, kHeight, 8, {5});
  ASSERT_EQ(stream.packets.size(), 8u);
  std::vector<media::FramePtr> pictures;
  for (const auto& packet : stream.packets) {
    auto picture = feed(packet);
    // Each packet must give its picture at once; the decoder may not hold one back until later
    // packets arrive.
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->timestamp, packet.timestamp);
    // All eight pictures are kept alive together, so a decoder that reused a held buffer would
    // spoil an earlier picture and fail the comparison below.
    pictures.push_back(std::move(picture));
  }
  EXPECT_EQ(layer().status(), DecodingStatus::rendering);
  EXPECT_EQ(shown_.size(), 8u);
  // Compared only now: pictures that are still held keep their planes.
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& p = *pictures[i];
    EXPECT_EQ(p.width, kWidth);
    EXPECT_EQ(p.height, kHeight);
    EXPECT_EQ(p.format, media::PixelFormat::i420);
    EXPECT_EQ(p.matrix, media::ColourMatrix::bt709);
    EXPECT_FALSE(p.fullRange);
    // Coding is lossy, so the luma is compared by its signal-to-noise ratio in decibels and not
    // byte for byte.
    EXPECT_GT(test::lumaPsnr(p, *stream.sources[i]), 30);
  }
}

TEST_P(VideoSinkFfmpegTest, ADamagedFrameFailsTheLayerUntilTheNextKeyframe) {
  // Packet 4 is the keyframe on which decoding resumes after packet 2 was damaged.
  auto stream = test::encodeStream(GetParam(), kWidth, kHeight, 5, {4});
  ASSERT_EQ(stream.packets.size(), 5u);
  struct Case {
    const char* name;
    model::VideoPacket damaged;
    std::string error;  // the start of the layer's error
  } cases[] = {
      {"lengths that do not add up",
       [&] {
         auto p = stream.packets[2];
         // Cutting three bytes off the end leaves the last length prefix pointing past the data.
         p.data.resize(p.data.size() - 3);
         return p;
       }(),
       std::string(VideoCodec(GetParam()).rawValue()) + ": damaged access unit"},
      {"damaged slice headers", test::withDamagedSlices(stream.packets[2]),
       std::string(VideoCodec(GetParam()).rawValue())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with a new sink, as the expected log line is numbered as failure 1.
    make(FfmpegVideoDecoding::Options{.probeHardware = false});
    systemLog_->clear();
    ASSERT_NE(feed(stream.packets[0]), nullptr);
    ASSERT_NE(feed(stream.packets[1]), nullptr);
    // The failure shows up in the layer's state alone. The sink reacts to it only when the next
    // packet comes in.
    EXPECT_EQ(feed(c.damaged), nullptr);
    EXPECT_EQ(layer().status(), DecodingStatus::failed);
    EXPECT_TRUE(layer().requiresFlushToResumeDecoding());
    // Copied before the next packet makes the sink flush the layer, and then used for the log line
    // below.
    std::string error = layer().error().value_or("(none)");
    EXPECT_TRUE(error.starts_with(c.error)) << error;

    EXPECT_EQ(feed(stream.packets[3]), nullptr);  // noticed: flushed, waiting for a keyframe
    // The one request comes from packet 3, which found the failed layer. The damaged packet itself
    // asked for nothing.
    EXPECT_EQ(keyRequests_, 1);
    auto lines = systemLog_->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Orvelline: Empfänger: Decoder-Fehler 1: " + error);
    auto picture = feed(stream.packets[4]);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->timestamp, stream.packets[4].timestamp);
    EXPECT_EQ(layer().status(), DecodingStatus::rendering);
  }
}

// Googletest takes the name of each variant from this function, so the codec's raw value appears
// in the test names.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoSinkFfmpegTest, testing::Values(VideoCodec::h264, VideoCodec::hevc),
                         [](const auto& p) { return std::string(model::VideoCodec(p.param).rawValue()); });

// A suite of its own for tests that run once instead of per codec. They have no parameter, so they
// name their codec and must not call GetParam().
class VideoSinkFfmpegLayerTest : public VideoSinkFfmpegTest {};

TEST_F(VideoSinkFfmpegLayerTest, AnotherCodecOpensAnotherDecoder) {
  auto h264 = test::encodeStream(VideoCodec::h264, kWidth, kHeight, 3);
  // The second stream has another size, so a width of 256 shows that the picture really came from
  // the new decoder.
  auto hevc = test::encodeStream(VideoCodec::hevc, 256, 144, 3);
  ASSERT_EQ(h264.packets.size() + hevc.packets.size(), 6u);
  // The codec changes between two packets with no reset, and no picture may be lost: every packet
  // on both sides of the change gives one.
  for (const auto& p : h264.packets) ASSERT_NE(feed(p), nullptr);
  for (const auto& p : hevc.packets) {
    auto picture = feed(p);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 256);
  }
  EXPECT_EQ(layer().status(), DecodingStatus::rendering);
}

TEST_F(VideoSinkFfmpegLayerTest, APictureLargerThanTheBoundIsAFailure) {
  // The bound is 256 * 144 = 36864 pixels, and the stream's 320 * 180 = 57600 exceed it.
  make(FfmpegVideoDecoding::Options{.probeHardware = false, .maxPixels = 256 * 144});
  auto stream = test::encodeStream(VideoCodec::h264, kWidth, kHeight, 1);
  ASSERT_EQ(stream.packets.size(), 1u);
  EXPECT_EQ(feed(stream.packets[0]), nullptr);
  EXPECT_EQ(layer().status(), DecodingStatus::failed);
  EXPECT_TRUE(layer().error().has_value());
}

TEST_F(VideoSinkFfmpegLayerTest, AResetTakesThePictureOffTheScreen) {
  auto stream = test::encodeStream(VideoCodec::h264, kWidth, kHeight, 1);
  ASSERT_NE(feed(stream.packets.at(0)), nullptr);
  sink_->reset();
  // The effects of the reset are checked only after the queue has run, as with packets.
  queue_->runPending();
  EXPECT_TRUE(sink_->pictures()->takeRemoval());
  EXPECT_EQ(layer().status(), DecodingStatus::unknown);
}

}  // namespace
}  // namespace orv::stream
