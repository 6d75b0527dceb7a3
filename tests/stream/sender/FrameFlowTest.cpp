/*
 * Drives frames from the capture through an encoder to the link, and checks which are encoded,
 * which wait and which are counted. The encoder only records what it is given, the link holds
 * videos until the test completes them, and time and queued work move only when the test runs the
 * manual queue. A frame takes a slot when it goes to the encoder and gives it back when the link
 * is done with it or the encoder fails. Pausing, display sleep, keyframe requests and shutdown
 * take effect on the queue, so the tests run it after such calls.
 */
#include "stream/sender/internal/FrameFlow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "services/Log.h"
#include "stream/sender/RecordingCompression.h"
#include "support/ScriptedLink.h"
#include "support/TestSupport.h"

namespace orv::stream::internal {
namespace {

using test::RecordingCompression;
using test::ScriptedLink;
using Frames = std::vector<double>;

class FrameFlowTest : public testing::Test {
 protected:
  // The captured system log has to be in place before the flow logs anything, as logLines() reads
  // the switch and statistics lines from it.
  void SetUp() override {
    facilities_->systemLog = systemLog_;
    services::Log::setFile(dir_ / "Orvelline.log");
  }
  // The ping timer is stopped first, then the queue runs so that the shutdown takes effect while
  // the link and encoder still exist. One test has already shut its flow down by now, so a second
  // shutdown must do no harm.
  void TearDown() override {
    if (flow_) {
      flow_->stopPing();
      flow_->shutdown();
      queue_.runPending();
    }
    services::Log::flush();
  }

  // A flow on a link of `kind` with an encoder for 1280 x 720, frames in flight as a
  // session on that link would allow.
  void make(link::LinkKind kind = link::LinkKind::ethernet) {
    link_ = std::make_shared<ScriptedLink>(queue_, kind);
    flow_ = FrameFlow::create(link_, &queue_, queue_, compression_);
    VideoEncoder::Params p;
    p.width = 1280;
    p.height = 720;
    p.bitrate = 8847360;
    p.lowLatency = true;
    auto encoder = VideoEncoder::create(p, compression_, queue_);
    ASSERT_TRUE(encoder);
    // The last argument is the number of frames allowed in flight: two on a wired link, three on
    // others. The back-pressure tests count on these numbers.
    flow_->install(std::move(encoder), EncoderParams{1280, 720, false, 60}, model::VideoCodec::hevc,
                   link::isWired(kind) ? 2 : 3);
    queue_.runPending();
  }

  // Frame n of the screen, delivered by the capture.
  void capture(double n) {
    auto f = media::makeFrame(16, 16, media::PixelFormat::nv12);
    // The timestamp is the frame's identity: frames() lists the timestamps in the order of
    // encoding, so a frame encoded twice shows up twice.
    f->timestamp = n;
    flow_->captured(std::move(f));
    queue_.runPending();
  }
  // Finishes one video, the oldest waiting on the link. Running the queue then frees its slot and
  // lets a waiting frame go to the encoder.
  void completeVideo() {
    link_->completeVideo();
    queue_.runPending();
  }
  FrameFlow::Counters counters() { return flow_->counters(); }
  // Runs parallel to frames(): entry i tells whether the i-th submission was asked to be a
  // keyframe, including submissions the encoder then failed.
  std::vector<bool> keys() const {
    std::vector<bool> out;
    for (const auto& s : compression_->submitted()) out.push_back(s.key);
    return out;
  }
  // Cuts the prefix off by its length, so that the flow's own lines begin with "Sender: " or match
  // its constants exactly.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    for (const auto& line : systemLog_->lines())
      lines.push_back(line.substr(std::string("Orvelline: ").size()));
    return lines;
  }

  test::TempDir dir_;
  test::ScopedFacilities facilities_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  // Declared ahead of the link and the flow, which are built on it, so the fixture lets go of them
  // before the queue is destroyed.
  base::ManualQueue queue_;
  std::shared_ptr<RecordingCompression> compression_ = std::make_shared<RecordingCompression>();
  std::shared_ptr<ScriptedLink> link_;
  std::shared_ptr<FrameFlow> flow_;
};

// ---- back-pressure ----------------------------------------------------------------------

TEST_F(FrameFlowTest, WiredTwoInFlightAndOnlyTheNewestWaitingFrameGoesWhenASlotFrees) {
  make(link::LinkKind::ethernet);
  capture(1);
  capture(2);
  capture(3);
  capture(4);
  capture(5);
  // Frames 1 and 2 fill both slots. There is one waiting place, so 4 replaced 3 and 5 replaced 4.
  EXPECT_EQ(compression_->frames(), (Frames{1, 2}));
  EXPECT_EQ(link_->waitingVideos(), 2u);
  completeVideo();  // frame 1 left
  EXPECT_EQ(compression_->frames(), (Frames{1, 2, 5}));
  completeVideo();
  completeVideo();
  EXPECT_EQ(compression_->frames(), (Frames{1, 2, 5}));  // nothing waited any more
  auto c = counters();
  // Replaced frames count as captured but not as encoded, which is the difference between 5 and 3.
  EXPECT_EQ(c.captured, 5);
  EXPECT_EQ(c.encoded, 3);
  EXPECT_EQ(c.sent, 3);
  EXPECT_EQ(c.outstanding, 0);
}

TEST_F(FrameFlowTest, OtherLinksAllowThreeInFlight) {
  make(link::LinkKind::wifi);
  // Frames 1 to 3 go out at once; 6 is the last to take the waiting place after 4 and 5.
  for (double n = 1; n <= 6; ++n) capture(n);
  EXPECT_EQ(compression_->frames(), (Frames{1, 2, 3}));
  completeVideo();
  EXPECT_EQ(compression_->frames(), (Frames{1, 2, 3, 6}));
}

TEST_F(FrameFlowTest, AFrameTheLinkDropsCountsAsSentAndFreesItsSlot) {
  make();
  // A dropped video is finished at once, so no frame has to wait although completeVideo() is not
  // called.
  link_->dropVideo = true;
  for (double n = 1; n <= 4; ++n) capture(n);
  EXPECT_EQ(compression_->frames(), (Frames{1, 2, 3, 4}));
  EXPECT_EQ(counters().sent, 4);
  EXPECT_EQ(counters().outstanding, 0);
  // Each frame went out as one serialised packet.
  auto packets = link_->packets();
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_TRUE(packets[0].keyframe);
  EXPECT_FALSE(packets[1].keyframe);
}

// ---- keyframes ------------------------------------------------------------------------------

TEST_F(FrameFlowTest, KeyframeNowReencodesTheLastFrameOfAStillScreen) {
  make();
  capture(1);
  completeVideo();
  // A still screen delivers no new frame, so the flow encodes the one it kept. Nothing is in
  // flight here, which is what lets it do so at once.
  flow_->keyframeNow();
  queue_.runPending();
  EXPECT_EQ(compression_->frames(), (Frames{1, 1}));
  EXPECT_EQ(keys(), (std::vector<bool>{true, true}));
  EXPECT_TRUE(link_->packets().back().keyframe);
}

TEST_F(FrameFlowTest, KeyframeNowWithAFrameInFlightOnlyAsksForOne) {
  make();
  capture(1);
  capture(2);
  completeVideo();
  completeVideo();
  capture(3);  // in flight
  // Frame 3 was submitted before the request, so it stays an ordinary frame. The request is kept
  // for the next capture, and frame 4 becomes the keyframe.
  flow_->keyframeNow();
  queue_.runPending();
  EXPECT_EQ(compression_->frames(), (Frames{1, 2, 3}));
  completeVideo();
  capture(4);
  EXPECT_EQ(keys(), (std::vector<bool>{true, false, false, true}));
}

TEST_F(FrameFlowTest, PausedFramesAreOnlyRememberedAndTheResumeEncodesTheNewestAsAKeyframe) {
  make();
  capture(1);
  completeVideo();
  flow_->setPaused(true);
  queue_.runPending();
  capture(2);
  capture(3);
  // A request during the pause encodes nothing either; the list below still ends at frame 1.
  flow_->keyframeNow();
  queue_.runPending();
  EXPECT_EQ(compression_->frames(), (Frames{1}));
  EXPECT_TRUE(counters().paused);
  EXPECT_EQ(counters().captured, 3);
  // No capture is needed to resume: the remembered frame 3 goes out, and 2, which it replaced, is
  // skipped.
  flow_->setPaused(false);
  queue_.runPending();
  EXPECT_EQ(compression_->frames(), (Frames{1, 3}));
  EXPECT_EQ(keys().back(), true);
}

TEST_F(FrameFlowTest, AFrameWaitingWhenThePauseBeganWaitsUntilTheResume) {
  make();
  capture(1);
  capture(2);
  capture(3);  // waits
  flow_->setPaused(true);
  queue_.runPending();
  // Both slots become free, yet frame 3 stays put, because the pause also holds back frames that
  // were waiting before it began.
  completeVideo();
  completeVideo();
  EXPECT_EQ(compression_->frames(), (Frames{1, 2}));
  flow_->setPaused(false);
  queue_.runPending();
  EXPECT_EQ(compression_->frames(), (Frames{1, 2, 3}));
  EXPECT_TRUE(keys().back());
}

TEST_F(FrameFlowTest, SleepingScreensEncodeNothingAndTheWakeSendsAKeyframe) {
  make();
  capture(1);
  completeVideo();
  flow_->setDisplayAsleep(true);
  queue_.runPending();
  capture(2);
  EXPECT_EQ(compression_->frames(), (Frames{1}));
  // Frame 2 came in during the sleep and was kept, so the wake has a picture to send without a new
  // capture.
  flow_->setDisplayAsleep(false);
  queue_.runPending();
  EXPECT_EQ(compression_->frames(), (Frames{1, 2}));
  EXPECT_TRUE(keys().back());
}

// ---- the safe encoder -------------------------------------------------------------------------

TEST_F(FrameFlowTest, AnEncoderThatNeverProducedIsReplacedAfterExactlyEightFailuresAndOnlyOnce) {
  compression_->failing = true;
  make();
  link_->dropVideo = true;
  // More failures than slots: a failed frame must give its slot back, or the third one would wait
  // and the count would stop at two.
  for (double n = 1; n <= 7; ++n) capture(n);
  EXPECT_EQ(compression_->created().size(), 1u);
  EXPECT_FALSE(counters().safeMode);
  capture(8);
  auto created = compression_->created();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_TRUE(counters().safeMode);
  // The safe settings: same size and codec, 60 fps, no low latency, software preferred.
  EXPECT_EQ(created[1].spec.width, 1280);
  // Entry 0 is the encoder from make(), entry 1 its replacement.
  EXPECT_EQ(created[1].spec.height, 720);
  EXPECT_FALSE(created[1].spec.lowLatencyRateControl);
  EXPECT_FALSE(created[1].spec.preferHardware);
  EXPECT_EQ(created[1].props.expectedFrameRate, 60);
  EXPECT_EQ(created[1].props.averageBitRate, 8847360);
  EXPECT_FALSE(created[1].props.prioritizeSpeedOverQuality);
  auto lines = logLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), FrameFlow::kSafeSwitchLine), 1);
  // The safe encoder fails too: no second switch.
  for (double n = 9; n <= 30; ++n) capture(n);
  EXPECT_EQ(compression_->created().size(), 2u);
  // Eight failures of the first encoder and 22 of the safe one; the counter carries on across the
  // switch.
  EXPECT_EQ(counters().droppedEnc, 30);
  EXPECT_EQ(counters().outstanding, 0);
}

TEST_F(FrameFlowTest, TheSafeEncoderStartsWithAKeyframe) {
  // Set before make(), because the failure belongs to sessions opened while the flag is on. The
  // first session keeps failing after the flag is cleared, so frame 8 still triggers the switch
  // and the new session works.
  compression_->failNewSessions = true;
  make();
  for (double n = 1; n <= 7; ++n) capture(n);
  compression_->failNewSessions = false;
  capture(8);  // the eighth failure of the first encoder
  ASSERT_EQ(compression_->created().size(), 2u);
  capture(9);
  capture(10);
  auto submitted = compression_->submitted();
  ASSERT_EQ(submitted.size(), 10u);
  // Submissions 0 to 7 are the failed ones, so index 8 is frame 9, the first of the second
  // session. Frames 9 and 10 fit into the two slots without a completion.
  EXPECT_EQ(submitted[8].session, 2);
  EXPECT_TRUE(submitted[8].key);
  EXPECT_FALSE(submitted[9].key);
  EXPECT_EQ(counters().encoded, 2);
}

TEST_F(FrameFlowTest, AnEncoderThatProducedOnceIsNeverReplaced) {
  make();
  link_->dropVideo = true;
  capture(1);
  compression_->failing = true;
  // 19 failures in a row, well past the eight that would replace an encoder without a single
  // packet to its name.
  for (double n = 2; n <= 20; ++n) capture(n);
  EXPECT_EQ(counters().droppedEnc, 19);
  EXPECT_EQ(compression_->created().size(), 1u);
  EXPECT_FALSE(counters().safeMode);
}

// ---- sound ------------------------------------------------------------------------------------

TEST_F(FrameFlowTest, SoundGoesOutWhileTheRouteSendsItAndTheScreensAreAwake) {
  make();
  std::vector<float> samples(2 * 480, 0.5F);
  platform::AudioBuffer buffer;
  buffer.frames = 480;
  buffer.buffers.emplace_back(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4);
  // Both descriptions view the same samples; only the stated format differs, so the format alone
  // decides that this one is dropped.
  platform::AudioBuffer integers = buffer;
  integers.isFloat = false;
  integers.bitsPerChannel = 16;

  flow_->audio(buffer);
  flow_->audio(integers);  // another format is dropped
  ASSERT_EQ(link_->audios.size(), 1u);
  // 480 stereo frames at four bytes each, half the 3840 bytes of float input.
  EXPECT_EQ(link_->audios[0].size(), 1920u);
  // Paused video does not hold the sound back.
  flow_->setPaused(true);
  queue_.runPending();
  flow_->audio(buffer);
  EXPECT_EQ(link_->audios.size(), 2u);
  flow_->setDisplayAsleep(true);
  queue_.runPending();
  flow_->audio(buffer);
  EXPECT_EQ(link_->audios.size(), 2u);
  flow_->setDisplayAsleep(false);
  // The screens are awake again from here on, so it is the route alone that keeps the next buffer
  // back.
  flow_->setSendAudio(false);
  queue_.runPending();
  flow_->audio(buffer);
  EXPECT_EQ(link_->audios.size(), 2u);
  flow_->setSendAudio(true);
  queue_.runPending();
  flow_->audio(buffer);
  EXPECT_EQ(link_->audios.size(), 3u);
}

// ---- averages, ping and the statistics line --------------------------------------------------------

TEST_F(FrameFlowTest, RoundTripAndLatencyAverages) {
  make();
  // Puts the clock well past a minute, so that times up to 60 seconds back are still positive.
  queue_.advance(100);
  const double now = queue_.now();
  flow_->pong(now - 0.012);
  EXPECT_NEAR(flow_->rtt(), 12, 1e-9);
  flow_->pong(now - 0.020);
  // The first sample is taken whole; later ones weigh a fifth: 0.8 * 12 + 0.2 * 20 = 13.6.
  EXPECT_NEAR(flow_->rtt(), 13.6, 1e-9);

  // Latency is the packet's age less half the round trip, at least 1 ms.
  flow_->frameShown(now - 0.005);
  // 5 ms less half of 13.6 would be -1.8, so the lower bound of 1 applies.
  EXPECT_DOUBLE_EQ(flow_->latency(), 1);
  flow_->frameShown(now - 0.040);
  // Later latencies weigh a tenth: 40 - 6.8 = 33.2, and 3.32 + 0.9 gives 4.22.
  EXPECT_NEAR(flow_->latency(), 0.1 * (40 - 6.8) + 0.9 * 1, 1e-9);
}

TEST_F(FrameFlowTest, TheFirstLatencyWithRtt12) {
  make();
  queue_.advance(100);
  flow_->pong(queue_.now() - 0.012);
  flow_->frameShown(queue_.now() - 0.040);
  // 40 ms less half of 12, taken whole as the first sample.
  EXPECT_NEAR(flow_->latency(), 34, 1e-9);
}

TEST_F(FrameFlowTest, SamplesOutsideAMinuteAreSkipped) {
  make();
  queue_.advance(100);
  const double now = queue_.now();
  // NaN is neither above nor below a limit, so a check that only looks for times too old or too
  // new would let it through and spoil the average for good.
  const double bad[] = {now + 0.005,  // from the future
                        now - 60.001, 1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity()};
  for (double t : bad) {
    SCOPED_TRACE(t);
    flow_->pong(t);
    flow_->frameShown(t);
    EXPECT_EQ(flow_->rtt(), 0);
    EXPECT_EQ(flow_->latency(), 0);
  }
  flow_->pong(now - 60);  // exactly a minute still counts
  EXPECT_DOUBLE_EQ(flow_->rtt(), 60000);
}

TEST_F(FrameFlowTest, PingsEverySecondAndTheStatisticsLineForTenSecondsThenEveryThirty) {
  make();
  // Pings carry the clock's time, not the time since the start, so the first is expected at 10.5
  // and not 0.5.
  queue_.advance(10);  // the clock is not at 0 when the session starts
  flow_->startPing();
  queue_.advance(0.49);
  EXPECT_TRUE(link_->sentOf<model::control::Ping>().empty());
  // The first ping comes half a second after the start, the rest a second apart. The clock stops
  // at 110.49, just before the 101st at 110.5.
  queue_.advance(100);
  auto pings = link_->sentOf<model::control::Ping>();
  ASSERT_EQ(pings.size(), 100u);
  EXPECT_DOUBLE_EQ(pings[0].time, 10.5);
  EXPECT_DOUBLE_EQ(pings[99].time, 109.5);  // no drift

  std::vector<int> ticks;
  for (const auto& line : logLines()) {
    // Other lines may begin with "Sender: " too, so the second test picks the statistics lines.
    // The number starts at character 8 and stoi stops at the "s".
    if (line.starts_with("Sender: ") && line.find("s aufgenommen=") != std::string::npos)
      ticks.push_back(std::stoi(line.substr(8)));
  }
  // One tick a ping: the first ten are all logged, then those divisible by 30. 100 ticks don't
  // reach 120.
  EXPECT_EQ(ticks, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30, 60, 90}));
  flow_->stopPing();
  queue_.advance(5);
  EXPECT_EQ(link_->sentOf<model::control::Ping>().size(), 100u);
}

TEST_F(FrameFlowTest, TheStatisticsLineTellsTheCounters) {
  make();
  queue_.advance(10);
  capture(1);
  capture(2);
  capture(3);
  // Frees a slot for frame 3, so the line shows three encoded, one sent and two open. The pause
  // comes later, as it would have held frame 3 back.
  completeVideo();
  // 12.9 ms is printed as 12: the line cuts the fraction off and doesn't round.
  flow_->pong(queue_.now() - 0.0129);
  flow_->setPaused(true);
  flow_->startPing();
  // Runs the queued pause and then the first tick, which falls due exactly at the half second.
  queue_.advance(0.5);
  EXPECT_EQ(
      logLines().back(),
      "Sender: 1s aufgenommen=3 kodiert=3 gesendet=1 Encoder-Fehler=0 offen=2 pausiert=true schläft=false "
      "rtt=12ms");
}

// ---- the end ----------------------------------------------------------------------------------------

TEST_F(FrameFlowTest, AfterShutdownFramesAndLateCompletionsOnlyCount) {
  make();
  capture(1);
  capture(2);
  flow_->shutdown();
  queue_.runPending();
  EXPECT_FALSE(counters().hasEncoder);
  capture(3);
  // The two videos handed over before the shutdown still finish. They must be counted and bring
  // the open ones to zero, but the freed slots no longer let frame 3 through.
  completeVideo();
  completeVideo();
  flow_->keyframeNow();
  queue_.runPending();
  EXPECT_EQ(compression_->frames(), (Frames{1, 2}));
  auto c = counters();
  EXPECT_EQ(c.captured, 3);
  EXPECT_EQ(c.sent, 2);
  EXPECT_EQ(c.outstanding, 0);
}

}  // namespace
}  // namespace orv::stream::internal
