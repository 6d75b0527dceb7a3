// What the sender's encoder makes at 1080p, through the sink into the FFmpeg decoding
// layer as the program runs it: every frame shown and decoded to the picture that went
// in; a damaged frame fails the layer until the next keyframe; a burst the decoder cannot
// keep up with costs the waiting frames and brings a keyframe request, not latency.

#include <gtest/gtest.h>

#include <map>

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

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 30;

class VideoSinkDecodeTest : public testing::TestWithParam<VideoCodec> {
 protected:
  // Encoded once per codec and process (ctest runs each test in a process of its own).
  static test::EncodedStream& streamOf(VideoCodec codec) {
    static std::map<VideoCodec, test::EncodedStream> streams;
    auto& s = streams[codec];
    if (s.packets.empty()) s = test::encodeStream(codec, kWidth, kHeight, kFrames, {20});
    return s;
  }

  void SetUp() override {
    platform::facilities().systemLog = systemLog_;
    services::Log::setFile(dir_ / "Orvelline.log");
    stream_ = &streamOf(GetParam());
    ASSERT_EQ(stream_->packets.size(), static_cast<std::size_t>(kFrames));
    sink_ = VideoSink::create(decoding_, *queue_, queue_);
    sink_->onShown = [this](double ts) { shown_.push_back(ts); };
    sink_->onNeedKeyframe = [this] { ++keyRequests_; };
  }
  void TearDown() override { services::Log::flush(); }

  FfmpegDecodingLayer& layer() { return dynamic_cast<FfmpegDecodingLayer&>(sink_->layer()); }
  void send(const model::VideoPacket& packet) { sink_->handle(test::wireBody(packet)); }
  // One frame in; back when the decoder is done with it.
  media::FramePtr feed(const model::VideoPacket& packet) {
    send(packet);
    queue_->runPending();
    layer().waitUntilIdle();
    return sink_->pictures()->take();
  }

  test::TempDir dir_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  // As the program makes it: VAAPI where a GPU decodes the trial picture.
  std::shared_ptr<FfmpegVideoDecoding> decoding_ = std::make_shared<FfmpegVideoDecoding>();
  std::shared_ptr<base::ManualQueue> queue_ = std::make_shared<base::ManualQueue>();
  std::shared_ptr<VideoSink> sink_;
  test::EncodedStream* stream_ = nullptr;
  std::vector<double> shown_;
  int keyRequests_ = 0;
};

TEST_P(VideoSinkDecodeTest, EveryFrameIsShownAndDecodesToThePictureThatWentIn) {
  double worst = 99;
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    auto picture = feed(stream_->packets[static_cast<std::size_t>(i)]);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, kWidth);
    EXPECT_EQ(picture->height, kHeight);
    EXPECT_FALSE(media::isTenBit(picture->format));
    if (picture->format == media::PixelFormat::i420) {  // VAAPI gives nv12; its luma compares the same
      EXPECT_EQ(picture->matrix, media::ColourMatrix::bt709);
    }
    worst = std::min(worst, test::lumaPsnr(*picture, *stream_->sources[static_cast<std::size_t>(i)]));
  }
  EXPECT_GT(worst, 35);
  EXPECT_EQ(shown_.size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(layer().status(), DecodingStatus::rendering);
  EXPECT_EQ(keyRequests_, 0);
}

TEST_P(VideoSinkDecodeTest, DamagedSlicesFailTheLayerUntilTheNextGoodKeyframe) {
  for (int i = 0; i < 5; ++i) ASSERT_NE(feed(stream_->packets[static_cast<std::size_t>(i)]), nullptr);
  EXPECT_EQ(feed(test::withDamagedSlices(stream_->packets[5])), nullptr);
  EXPECT_EQ(layer().status(), DecodingStatus::failed);
  ASSERT_TRUE(layer().error().has_value());
  EXPECT_FALSE(layer().error()->empty());

  for (int i = 6; i < 20; ++i) EXPECT_EQ(feed(stream_->packets[static_cast<std::size_t>(i)]), nullptr);
  EXPECT_EQ(keyRequests_, 1);                 // all within 0.3 s of the virtual clock
  auto picture = feed(stream_->packets[20]);  // the keyframe
  ASSERT_NE(picture, nullptr);
  EXPECT_GT(test::lumaPsnr(*picture, *stream_->sources[20]), 35);
  EXPECT_EQ(layer().status(), DecodingStatus::rendering);
  EXPECT_NE(feed(stream_->packets[21]), nullptr);
  EXPECT_EQ(shown_.size(), 5u + 3u);  // the damaged frame went to the layer too
}

TEST_P(VideoSinkDecodeTest, ABurstTheDecoderCannotKeepUpWithCostsFramesNotLatency) {
  // All frames up to the second keyframe at once: far faster than any decoder.
  for (int i = 0; i < 20; ++i) send(stream_->packets[static_cast<std::size_t>(i)]);
  queue_->runPending();
  EXPECT_EQ(keyRequests_, 1);
  EXPECT_LE(layer().waitingSamples(), VideoSink::kMaxWaitingSamples + 1);
  EXPECT_LT(shown_.size(), 20u);
  layer().waitUntilIdle();
  EXPECT_NE(layer().status(), DecodingStatus::failed);

  auto picture = feed(stream_->packets[20]);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->timestamp, stream_->packets[20].timestamp);
  EXPECT_EQ(layer().status(), DecodingStatus::rendering);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoSinkDecodeTest, testing::Values(VideoCodec::h264, VideoCodec::hevc),
                         [](const auto& p) { return std::string(model::VideoCodec(p.param).rawValue()); });

}  // namespace
}  // namespace orv::stream
