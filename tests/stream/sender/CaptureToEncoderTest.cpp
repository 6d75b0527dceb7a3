// The capture feeding the real software encoders: the frames come in the layout of the
// encoder they feed, also after the safe encoder took over from a hardware one whose
// layout differs.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/Facilities.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimScreenCapture.h"
#include "services/Log.h"
#include "stream/sender/ScreenCapturer.h"
#include "stream/sender/TestDecoder.h"
#include "stream/sender/VideoEncoder.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

using model::VideoCodec;
using model::VideoPacket;
using platform::PixelRect;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// A hardware encoder that takes the hardware layouts (NV12, P010) and drops every frame,
// as a broken driver does; sessions without hardware go to FFmpeg's software encoders.
class DroppingHardware final : public platform::VideoCompression {
 public:
  base::Result<std::unique_ptr<platform::CompressionSession>> createSession(
      const platform::CompressionSpec& spec, const platform::CompressionProperties& props) override {
    if (!spec.preferHardware) return software_->createSession(spec, props);
    return std::unique_ptr<platform::CompressionSession>(std::make_unique<Session>(
        props.profile == platform::VideoProfile::hevcMain10 ? media::PixelFormat::p010
                                                            : media::PixelFormat::nv12));
  }

 private:
  class Session final : public platform::CompressionSession {
   public:
    explicit Session(media::PixelFormat format) : format_(format) {}
    void encode(media::FramePtr, std::int64_t, int, bool, platform::CompressionOutput output) override {
      output(base::makeError(base::Errc::failed, "encoder malfunction"));  // as a broken driver reports
    }
    void invalidate() override {}
    media::PixelFormat inputFormat() const override { return format_; }
    std::string encoderName() const override { return "hevc_hardware"; }
    bool isHardware() const override { return true; }

   private:
    media::PixelFormat format_;
  };

  std::shared_ptr<platform::linux_::FfmpegVideoCompression> software_ =
      std::make_shared<platform::linux_::FfmpegVideoCompression>(
          platform::linux_::FfmpegVideoCompression::Options{.probeHardware = false});
};

class CaptureToEncoderTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    previousLog_ = platform::facilities().systemLog;
    platform::facilities().systemLog = std::make_shared<platform::sim::CapturedSystemLog>();
    services::Log::setFile(dir_ / "Orvelline.log");
    ScreenCapturer::Displays displays;
    displays.lookup = [](std::uint32_t) -> base::Result<std::optional<PixelRect>> {
      return std::optional<PixelRect>(PixelRect{0, 0, kWidth, kHeight});
    };
    capturer_ = ScreenCapturer::create(std::move(displays), *queue_, screen_,
                                       std::make_shared<platform::sim::SimAudioCapture>());
    // The sim capture delivers on the painting thread, which is this one: the encoder is
    // fed from one thread, as the sending session's queue does.
    capturer_->onVideo = [this](media::FramePtr frame) { encoder_->encode(std::move(frame)); };
  }
  void TearDown() override {
    capturer_->stop();
    encoder_.reset();
    services::Log::flush();
    platform::facilities().systemLog = previousLog_;
  }

  void use(std::unique_ptr<VideoEncoder> encoder) {
    ASSERT_TRUE(encoder);
    encoder->onPacket = [this](std::optional<VideoPacket> packet) {
      std::lock_guard lock(mutex_);
      if (packet) {
        packets_.push_back(std::move(*packet));
      } else {
        ++failed_;
      }
      arrived_.notify_all();
    };
    if (encoder_) encoder_->invalidate();
    encoder_ = std::move(encoder);
  }
  void start() {
    std::optional<base::Status> started;
    capturer_->start(1, kWidth, kHeight, 60, encoder_->inputFormat(), [&](base::Status st) { started = st; });
    ASSERT_TRUE(started && started->ok());
  }
  // A new picture on the display: each paint differs from the one before.
  void paint() {
    static const std::uint32_t colours[] = {0x2060a0, 0xe0c020, 0x40a040};
    screen_->paint({0, 0, kWidth, kHeight}, colours[paints_++ % 3]);
  }
  // Waits until `count` frames have come back from the encoder (packets and failures).
  bool results(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return packets_.size() + static_cast<std::size_t>(failed_) >= count; });
  }
  std::size_t packets() {
    std::lock_guard lock(mutex_);
    return packets_.size();
  }
  int failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }
  // The packets so far decode to pictures of the stream's size and depth.
  void expectDecodable(bool tenBit) {
    test::TestDecoder decoder(VideoCodec::hevc);
    ASSERT_TRUE(decoder.ok());
    std::lock_guard lock(mutex_);
    ASSERT_FALSE(packets_.empty());
    EXPECT_TRUE(packets_.front().keyframe);
    std::size_t pictures = 0;
    for (const auto& p : packets_) {
      for (const auto& pic : decoder.decode(p)) {
        EXPECT_EQ(pic.width, kWidth);
        EXPECT_EQ(pic.bits, tenBit ? 10 : 8);
        ++pictures;
      }
    }
    EXPECT_EQ(pictures, packets_.size());
  }

  orv::test::TempDir dir_;
  orv::test::ScopedMainQueue queue_;
  std::shared_ptr<platform::SystemLog> previousLog_;
  std::shared_ptr<platform::sim::SimScreenCapture> screen_ =
      std::make_shared<platform::sim::SimScreenCapture>(kWidth, kHeight);
  std::shared_ptr<ScreenCapturer> capturer_;
  std::unique_ptr<VideoEncoder> encoder_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<VideoPacket> packets_;
  int failed_ = 0;
  int paints_ = 0;
};

VideoEncoder::Params softwareHevc(bool tenBit) {
  VideoEncoder::Params p;
  p.width = kWidth;
  p.height = kHeight;
  p.tenBit = tenBit;
  p.bitrate = 4000000;
  p.fps = 60;
  p.codec = VideoCodec::hevc;
  p.preferHardware = false;
  return p;
}

TEST_P(CaptureToEncoderTest, EveryCapturedFrameOfTheSoftwareEncoderBecomesAPacket) {
  const bool tenBit = GetParam();
  use(VideoEncoder::create(softwareHevc(tenBit), std::make_shared<DroppingHardware>()));
  ASSERT_FALSE(encoder_->isHardware());
  start();  // its first picture comes at once
  for (int i = 0; i < 4; ++i) paint();
  ASSERT_TRUE(results(5));
  EXPECT_EQ(failed(), 0);
  EXPECT_EQ(packets(), 5u);
  expectDecodable(tenBit);
}

TEST_P(CaptureToEncoderTest, TheSafeSwitchFromAHardwareEncoderRestartsTheCaptureInTheNewLayout) {
  const bool tenBit = GetParam();
  auto compression = std::make_shared<DroppingHardware>();
  auto first = softwareHevc(tenBit);
  first.preferHardware = true;
  use(VideoEncoder::create(first, compression));
  ASSERT_TRUE(encoder_->isHardware());
  start();
  while (failed() < VideoEncoder::kSafeSwitchFailures) paint();
  ASSERT_EQ(packets(), 0u);
  ASSERT_TRUE(VideoEncoder::shouldSwitchToSafe(0, failed(), false));

  // What the sending session does on its switch: the safe encoder, then the capture in its layout.
  const auto hardwareLayout = encoder_->inputFormat();
  use(VideoEncoder::create(VideoEncoder::safeParams(kWidth, kHeight, tenBit, VideoCodec::hevc), compression));
  ASSERT_FALSE(encoder_->isHardware());
  ASSERT_NE(encoder_->inputFormat(), hardwareLayout);
  encoder_->requestKeyframe();
  const int failedBefore = failed();
  ASSERT_TRUE(capturer_->changeFormat(encoder_->inputFormat()).ok());
  paint();
  paint();
  ASSERT_TRUE(results(static_cast<std::size_t>(failedBefore) + 3));
  EXPECT_EQ(failed(), failedBefore);
  EXPECT_EQ(packets(), 3u);
  expectDecodable(tenBit);
}

INSTANTIATE_TEST_SUITE_P(Depths, CaptureToEncoderTest, testing::Values(false, true),
                         [](const auto& depth) { return depth.param ? "TenBit" : "EightBit"; });

}  // namespace
}  // namespace orv::stream
