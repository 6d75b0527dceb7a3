/*
 * Checks the sender's video encoder on two levels. The rule tests put a SimVideoCompression behind
 * VideoEncoder and read back what was asked of it: session attempts, properties, submitted frames
 * and log lines. Its packets arrive during encode(), so those tests need no waiting. The
 * round-trip test runs software encoders instead, waits for each packet under a lock, sends it
 * through its wire form and decodes it to compare it with the source picture. In both, an empty
 * optional passed to onPacket stands for a failed frame.
 */
#include "stream/sender/VideoEncoder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "media/PixelConvert.h"
#include "platform/Facilities.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimVideoCompression.h"
#include "services/Log.h"
#include "stream/sender/TestDecoder.h"
#include "support/TestPattern.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

using model::VideoCodec;
using model::VideoPacket;
using platform::sim::SimVideoCompression;

// Sets only these five fields; low latency, ten bit, maximum quality and hardware preference keep
// the defaults of Params until a test changes them.
VideoEncoder::Params params(int w, int h, std::int64_t bitrate, int fps,
                            VideoCodec codec = VideoCodec::hevc) {
  VideoEncoder::Params p;
  p.width = w;
  p.height = h;
  p.bitrate = bitrate;
  p.fps = fps;
  p.codec = codec;
  return p;
}

// The encoder's rules, on a compression that makes up its samples at once.
class VideoEncoderRulesTest : public testing::Test {
 protected:
  test::ScopedFacilities facilities_;  // puts the log back after the test
  // The log is redirected before an encoder exists, since creating one already writes lines that
  // the tests look for.
  void SetUp() override {
    systemLog_ = std::make_shared<platform::sim::CapturedSystemLog>();
    facilities_->systemLog = systemLog_;
    services::Log::setFile(dir_ / "Orvelline.log");
  }

  // Uses whatever sim_ holds at that moment, so a test that wants a refusal sets it up first.
  // Returns null when no session opens, and then attaches no callback. The callback keeps a
  // pointer to the fixture, so the encoder must not outlive it.
  std::unique_ptr<VideoEncoder> make(const VideoEncoder::Params& p) {
    auto encoder = VideoEncoder::create(p, sim_);
    if (encoder) {
      encoder->onPacket = [this](std::optional<VideoPacket> packet) {
        packets_.push_back(std::move(packet));
      };
    }
    return encoder;
  }
  // Cuts off the prefix by its length without looking at it; a shorter line would make substr
  // throw.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    for (const auto& line : systemLog_->lines())
      lines.push_back(line.substr(std::string("Orvelline: ").size()));
    return lines;
  }
  media::FramePtr frame() const { return media::makeFrame(64, 64, media::PixelFormat::nv12); }

  test::TempDir dir_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_;
  // Tests with a table replace it in each case, so that attempts() starts from nothing.
  std::shared_ptr<SimVideoCompression> sim_ = std::make_shared<SimVideoCompression>();
  std::vector<std::optional<VideoPacket>> packets_;
};

// The budget is 4000000 bits a frame, the limit included: 240000000 / 60 just fits, 150000000 / 30
// = 5000000 does not. With fps 0 the divisor is 1, so the bit rate itself is compared.
TEST_F(VideoEncoderRulesTest, LowLatencyRateControlOnlyWithinTheBudgetPerFrame) {
  struct Case {
    const char* name;
    std::int64_t bitrate;
    int fps;
    bool lowLatency;
    bool expectLowLatencyRc;
  } cases[] = {
      {"150 Mbit/s at 30 fps is 5000000 bits a frame", 150000000, 30, true, false},
      {"90 Mbit/s at 30 fps", 90000000, 30, true, true},
      {"exactly 4000000 bits a frame", 240000000, 60, true, true},
      {"fps 0 counts as 1", 4000000, 0, true, true},
      {"fps 0, one bit over", 4000001, 0, true, false},
      {"not asked for", 20000000, 60, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_ = std::make_shared<SimVideoCompression>();
    auto p = params(1920, 1080, c.bitrate, c.fps);
    p.lowLatency = c.lowLatency;
    auto encoder = make(p);
    ASSERT_TRUE(encoder);
    EXPECT_EQ(encoder->lowLatencyRateControl(), c.expectLowLatencyRc);
    auto attempts = sim_->attempts();
    // Only one attempt: over the budget the encoder asks for a plain session straight away instead
    // of waiting to be refused.
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].spec.lowLatencyRateControl, c.expectLowLatencyRc);
    // Speed over quality follows the request, not the budget: the 150 Mbit/s case has it set
    // although its low-latency rate control is off.
    EXPECT_EQ(attempts[0].props.prioritizeSpeedOverQuality, c.lowLatency);
  }
}

TEST_F(VideoEncoderRulesTest, RefusedLowLatencyAttemptFallsBackToAPlainSession) {
  // 35389440 / 60 is 589824 bits a frame, well within the budget, so the first attempt does ask
  // for low latency and only the refusal leads to the second.
  sim_->refuseLowLatency = true;
  auto p = params(2560, 1440, 35389440, 60);
  p.lowLatency = true;
  auto encoder = make(p);
  ASSERT_TRUE(encoder);
  auto attempts = sim_->attempts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_TRUE(attempts[0].spec.lowLatencyRateControl);
  EXPECT_FALSE(attempts[1].spec.lowLatencyRateControl);
  // The line describes the session that was opened, not the one first asked for. The rate is in
  // whole Mbit/s, so 35389440 shows as 35.
  EXPECT_EQ(logLines().at(0),
            "Encoder: hevc 2560x1440 8 Bit, 35 Mbit/s, 60 fps, LowLatencyRC=false, maxQuality=false");
  EXPECT_EQ(logLines().at(1), "Encoder: sim (Software)");
}

TEST_F(VideoEncoderRulesTest, NoSessionMeansNoEncoder) {
  sim_->refuseAll = true;
  EXPECT_FALSE(make(params(1280, 720, 10000000, 60)));
}

TEST_F(VideoEncoderRulesTest, PropertiesFollowCodecDepthAndQuality) {
  struct Case {
    const char* name;
    VideoCodec codec;
    bool tenBit;
    bool maxQuality;
    platform::VideoProfile profile;
    const char* logLine;
  } cases[] = {
      {"HEVC 8 bit", VideoCodec::hevc, false, false, platform::VideoProfile::hevcMain,
       "Encoder: hevc 1920x1080 8 Bit, 150 Mbit/s, 30 fps, LowLatencyRC=false, maxQuality=false"},
      {"HEVC 10 bit, best quality", VideoCodec::hevc, true, true, platform::VideoProfile::hevcMain10,
       "Encoder: hevc 1920x1080 10 Bit, 150 Mbit/s, 30 fps, LowLatencyRC=false, maxQuality=true"},
      {"10 bit asked of H.264 stays 8 bit High", VideoCodec::h264, true, false,
       platform::VideoProfile::h264High,
       "Encoder: h264 1920x1080 8 Bit, 150 Mbit/s, 30 fps, LowLatencyRC=false, maxQuality=false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_ = std::make_shared<SimVideoCompression>();
    // Lines from the case before would otherwise still sit at index 0.
    systemLog_->clear();
    auto p = params(1920, 1080, 150000000, 30, c.codec);
    p.tenBit = c.tenBit;
    p.maxQuality = c.maxQuality;
    // The encoder is gone at the end of this statement; the simulation keeps the record of the
    // attempt, which is read next.
    ASSERT_TRUE(make(p));
    const auto props = sim_->attempts().at(0).props;
    EXPECT_EQ(props.profile, c.profile);
    EXPECT_TRUE(props.realTime);
    EXPECT_FALSE(props.allowFrameReordering);
    EXPECT_EQ(props.expectedFrameRate, 30);
    // 30 fps x 120 s = 3600 frames, so the frame limit and the time limit name the same span.
    EXPECT_EQ(props.maxKeyFrameInterval, 3600);
    EXPECT_EQ(props.maxKeyFrameIntervalDuration, 120);
    EXPECT_EQ(props.averageBitRate, 150000000);
    EXPECT_EQ(props.dataRateLimitBytes, 37500000);  // (150000000 / 8) x 2 bytes ...
    EXPECT_EQ(props.dataRateLimitSeconds, 1);       // ... per second
    EXPECT_EQ(props.quality, c.maxQuality ? std::optional<double>(1.0) : std::nullopt);
    EXPECT_EQ(logLines().at(0), c.logLine);
  }
}

// A request holds for one frame: the next encode() uses it up. The first frame needs no request,
// since a decoder has nothing earlier to build on.
TEST_F(VideoEncoderRulesTest, FirstFrameAndTheOneAfterARequestAreForcedKeyframes) {
  auto encoder = make(params(64, 64, 1000000, 30, VideoCodec::h264));
  ASSERT_TRUE(encoder);
  encoder->encode(frame());
  encoder->encode(frame());
  encoder->requestKeyframe();
  encoder->encode(frame());
  encoder->encode(frame());
  auto submitted = sim_->submitted();
  ASSERT_EQ(submitted.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // pts counts frames in units of 1 / fps, so frame 3 stands at 3/30 s.
    EXPECT_EQ(submitted[i].pts, static_cast<std::int64_t>(i));
    EXPECT_EQ(submitted[i].timescale, 30);
  }
  EXPECT_TRUE(submitted[0].forceKeyFrame);
  EXPECT_FALSE(submitted[1].forceKeyFrame);
  EXPECT_TRUE(submitted[2].forceKeyFrame);
  EXPECT_FALSE(submitted[3].forceKeyFrame);

  ASSERT_EQ(packets_.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(packets_[i].has_value());
    bool key = i == 0 || i == 2;
    EXPECT_EQ(packets_[i]->keyframe, key);
    EXPECT_EQ(packets_[i]->parameterSets,
              key ? SimVideoCompression::parameterSets() : platform::ParameterSets{});
    EXPECT_EQ(packets_[i]->codec, VideoCodec::h264);
    EXPECT_FALSE(packets_[i]->data.empty());
  }
}

TEST_F(VideoEncoderRulesTest, TimestampIsTheMomentOfSubmission) {
  // A clock moved by hand. make() does not accept one, so the encoder is created directly here.
  base::ManualQueue clock;
  auto encoder = VideoEncoder::create(params(64, 64, 1000000, 60), sim_, clock);
  ASSERT_TRUE(encoder);
  encoder->onPacket = [this](std::optional<VideoPacket> packet) { packets_.push_back(std::move(packet)); };
  // Time moves between creation and encode(), so a timestamp taken at creation would not match.
  clock.advance(2.5);
  encoder->encode(frame());
  ASSERT_EQ(packets_.size(), 1u);
  EXPECT_EQ(packets_[0]->timestamp, 2.5);
}

TEST_F(VideoEncoderRulesTest, FailedFramesReportNothingAndLogTheFirstFailureOnce) {
  sim_->frameError = base::makeError(base::Errc::failed, "libx265: Invalid argument");
  auto encoder = make(params(64, 64, 1000000, 60));
  ASSERT_TRUE(encoder);
  // Each failed frame still calls onPacket once, so a caller that counts frames in flight is not
  // left waiting.
  for (int i = 0; i < 3; ++i) encoder->encode(frame());
  ASSERT_EQ(packets_.size(), 3u);
  for (const auto& packet : packets_) EXPECT_FALSE(packet.has_value());
  EXPECT_EQ(encoder->lastError(), sim_->frameError);
  auto lines = logLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Encoder: Fehler libx265: Invalid argument"), 1);
}

// A frame that comes after invalidate() is answered with an empty packet and does not reach the
// compression.
TEST_F(VideoEncoderRulesTest, AfterInvalidateEveryEncodeFailsAtOnce) {
  auto encoder = make(params(64, 64, 1000000, 60));
  ASSERT_TRUE(encoder);
  encoder->invalidate();
  encoder->encode(frame());
  ASSERT_EQ(packets_.size(), 1u);
  EXPECT_FALSE(packets_[0].has_value());
  EXPECT_TRUE(sim_->submitted().empty());
}

TEST(VideoEncoderSafeTest, SafeEncoderSettings) {
  auto p = VideoEncoder::safeParams(2560, 1440, true, VideoCodec::hevc);
  EXPECT_EQ(p.bitrate, 35389440);
  EXPECT_EQ(p.fps, 60);
  EXPECT_FALSE(p.lowLatency);
  EXPECT_FALSE(p.maxQuality);
  EXPECT_TRUE(p.tenBit);
  EXPECT_FALSE(p.preferHardware);
  // 7680 x 4320 x 60 x 0.16 would be 318504960, so the rate is cut to 200000000.
  EXPECT_EQ(VideoEncoder::safeParams(7680, 4320, false, VideoCodec::hevc).bitrate, 200000000);

  // Eight failures without a success trigger the switch, seven do not.
  EXPECT_FALSE(VideoEncoder::shouldSwitchToSafe(0, 7, false));
  EXPECT_TRUE(VideoEncoder::shouldSwitchToSafe(0, 8, false));
  EXPECT_FALSE(VideoEncoder::shouldSwitchToSafe(0, 8, true));    // once per session
  EXPECT_FALSE(VideoEncoder::shouldSwitchToSafe(1, 50, false));  // it worked once
}

// The real encoders: libx264 and libx265 through FFmpeg, decoded again with libavcodec.
struct RoundTrip {
  // Becomes part of the test's name, so it must be unique and made of characters GoogleTest
  // accepts there.
  const char* name;
  VideoCodec codec;
  bool tenBit;
  int width;
  int height;
};

class VideoEncoderFfmpegTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(VideoEncoderFfmpegTest, EveryFrameComesBackDecodableWithKeyframesWhereAsked) {
  const RoundTrip& c = GetParam();
  constexpr int kFrames = 30;
  // Inside the run, so that dependent frames come both before and after the second keyframe.
  constexpr int kKeyRequestAt = 17;
  // Without the hardware probe the result does not depend on the machine's graphics hardware.
  auto compression = std::make_shared<platform::linux_::FfmpegVideoCompression>(
      platform::linux_::FfmpegVideoCompression::Options{.probeHardware = false});
  // 0.16 bits a pixel in whole numbers. The cast comes first because 3840 x 2160 x 60 x 16 =
  // 7962624000 does not fit in 32 bits; divided by 100 it gives 79626240.
  auto p =
      params(c.width, c.height, static_cast<std::int64_t>(c.width) * c.height * 60 * 16 / 100, 60, c.codec);
  p.tenBit = c.tenBit;
  p.lowLatency = true;
  auto encoder = VideoEncoder::create(p, compression);
  ASSERT_TRUE(encoder);
  EXPECT_FALSE(encoder->isHardware());

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::optional<VideoPacket>> packets;
  encoder->onPacket = [&](std::optional<VideoPacket> packet) {
    std::lock_guard lock(mutex);
    packets.push_back(std::move(packet));
    arrived.notify_all();
  };

  std::vector<media::FramePtr> sources;
  for (int i = 0; i < kFrames; ++i) {
    auto image = test::patternImage(c.width, c.height, i);
    // A new frame for each picture, because sources keeps it for the comparison after encoding.
    auto frame = media::makeFrame(c.width, c.height, encoder->inputFormat());
    media::convertBgrx(image.data(), c.width * 4, *frame);
    sources.push_back(frame);
    // Asked before encode(), so frame 17 itself becomes the keyframe and not frame 18.
    if (i == kKeyRequestAt) encoder->requestKeyframe();
    encoder->encode(frame);
    // No delay: this frame's packet is out before the next frame goes in.
    std::unique_lock lock(mutex);
    // The time limit turns an encoder that holds frames back into a failure instead of a hang.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return packets.size() == static_cast<std::size_t>(i + 1); }))
        << "no packet for frame " << i;
  }
  // All 30 packets have arrived by now; from here on packets is read without the lock.
  encoder.reset();

  // One decoder for the whole run, because frames between keyframes refer to earlier ones.
  test::TestDecoder decoder(c.codec);
  ASSERT_TRUE(decoder.ok());
  // Indexes sources apart from i, so a picture the decoder hands out late is still compared with
  // its own source.
  int decoded = 0;
  double worstPsnr = 99;
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(packets[static_cast<std::size_t>(i)].has_value());
    const VideoPacket& packet = *packets[static_cast<std::size_t>(i)];
    EXPECT_EQ(packet.codec, c.codec);
    bool key = i == 0 || i == kKeyRequestAt;
    EXPECT_EQ(packet.keyframe, key);
    if (key) {
      // An IDR picture, with the parameter sets apart and none left in the data.
      std::vector<int> setTypes;
      for (const auto& set : packet.parameterSets) setTypes.push_back(media::nalType(set.at(0), c.codec));
      // The NAL unit types of SPS and PPS for H.264, and of VPS, SPS and PPS for HEVC.
      std::vector<int> expected =
          c.codec == VideoCodec::h264 ? std::vector<int>{7, 8} : std::vector<int>{32, 33, 34};
      EXPECT_EQ(setTypes, expected);
      // H.264 in the High profile (profile_idc 100, the byte after the SPS's header), as asked.
      if (c.codec == VideoCodec::h264) {
        EXPECT_EQ(packet.parameterSets.at(0).at(1), 100);
      }
      // splitAnnexB looks for start codes, so the length prefixes are turned into them first.
      auto unit = media::splitAnnexB(media::lengthPrefixedToAnnexB(packet.data), c.codec);
      EXPECT_TRUE(unit.idr);
      EXPECT_TRUE(unit.parameterSets.empty());
    } else {
      EXPECT_TRUE(packet.parameterSets.empty());
    }
    // Over the wire form and back, then decoded.
    auto bytes = packet.serialize();
    ASSERT_TRUE(bytes.ok());
    auto parsed = VideoPacket::parse(*bytes);
    ASSERT_TRUE(parsed.has_value());
    for (const auto& pic : decoder.decode(*parsed)) {
      EXPECT_EQ(pic.width, c.width);
      EXPECT_EQ(pic.height, c.height);
      EXPECT_EQ(pic.bits, c.tenBit ? 10 : 8);
      worstPsnr = std::min(worstPsnr, test::lumaPsnr(pic, *sources[static_cast<std::size_t>(decoded)]));
      ++decoded;
    }
  }
  // The decoder is not flushed at the end, so a full count shows that it held no picture back.
  EXPECT_EQ(decoded, kFrames);
  // The worst picture has to pass, so one bad frame cannot hide behind a good average.
  EXPECT_GT(worstPsnr, 35.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoEncoderFfmpegTest,
                         testing::Values(RoundTrip{"Hevc8bit1080p", VideoCodec::hevc, false, 1920, 1080},
                                         RoundTrip{"Hevc10bit720p", VideoCodec::hevc, true, 1280, 720},
                                         RoundTrip{"H264At2160p", VideoCodec::h264, false, 3840, 2160}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace orv::stream
