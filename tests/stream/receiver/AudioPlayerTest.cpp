/*
 * Checks the player that turns 16-bit audio bodies into float buffers and schedules them on an
 * output. A body passes enqueue(), which may drop it or put silence in front, and then counts as
 * queued until the output reports its buffer complete. The tests play the output's part through
 * SimAudioPlayback: they complete buffers, let starts fail and change the configuration. A restart
 * after such a change is posted to the main queue, so it happens only when a test runs that queue.
 */
#include "stream/receiver/AudioPlayer.h"

#include <gtest/gtest.h>

#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimAudioPlayback.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

using platform::sim::SimAudioPlayback;

// An audio frame body of `frames` sample frames, each left = l, right = r.
base::Bytes pcm(std::size_t frames, std::int16_t l = 1000, std::int16_t r = -1000) {
  // Four bytes per sample frame, low byte first: 1000 is 0x03E8 and is stored as E8 03.
  base::Bytes body;
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::int16_t v : {l, r}) {
      body.push_back(static_cast<std::uint8_t>(v & 0xff));
      // Made unsigned before the shift, so the high byte of a negative sample doesn't depend on
      // how the sign is shifted.
      body.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xff));
    }
  }
  return body;
}

// A player on the sim output; the main queue is a fresh ManualQueue.
class AudioPlayerTest : public testing::Test {
 protected:
  // The player already exists here, but no test has started it yet, so a failed start finds this
  // log in place.
  void SetUp() override { platform::facilities().systemLog = systemLog_; }

  // Frames per scheduled buffer, in order.
  std::vector<std::size_t> buffers() const {
    std::vector<std::size_t> sizes;
    // A buffer holds left and right samples in turn, two floats per frame.
    for (const auto& b : sim_->latest().scheduled) sizes.push_back(b.size() / 2);
    return sizes;
  }

  test::ScopedMainQueue main_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  // The test keeps its own reference, so the record can still be read after the player is gone.
  std::shared_ptr<SimAudioPlayback> sim_ = std::make_shared<SimAudioPlayback>();
  std::shared_ptr<AudioPlayer> player_ = AudioPlayer::create(sim_);
};

TEST_F(AudioPlayerTest, BodiesBecomeFloatSamplesLeftThenRight) {
  // Samples are divided by 32768: 0x8000 is -32768 and gives -1.0, while 0x7fff gives just under
  // 1. Bytes behind the last whole frame of four are dropped, so 7 bytes make one frame.
  struct Case {
    const char* name;
    base::Bytes body;
    std::vector<float> samples;  // after the silence in front
  } cases[] = {
      {"3 bytes are ignored", {0x00, 0x80, 0x00}, {}},
      {"7 bytes are one sample frame", {0x00, 0x80, 0xff, 0x7f, 0x01, 0x02, 0x03}, {-1.0f, 32767.0f / 32768}},
      {"left then right", pcm(2, 16384, -8192), {0.5f, -0.25f, 0.5f, -0.25f}},
      {"zero and minus one", {0x00, 0x00, 0xff, 0xff}, {0.0f, -1.0f / 32768}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new output and player per row, so each begins with a dry queue and the same silence in
    // front.
    sim_ = std::make_shared<SimAudioPlayback>();
    player_ = AudioPlayer::create(sim_);
    player_->start();
    player_->enqueue(c.body);
    auto all = sim_->samples();
    // A body without a whole frame schedules nothing at all, not even the silence.
    if (c.samples.empty()) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    // kPrebuffer counts frames, so the silence takes twice as many floats.
    ASSERT_EQ(all.size(), 2 * AudioPlayer::kPrebuffer + c.samples.size());
    EXPECT_EQ(std::vector<float>(all.begin() + 2 * AudioPlayer::kPrebuffer, all.end()), c.samples);
  }
}

TEST_F(AudioPlayerTest, SilenceGoesFirstWhenTheQueueRanDry) {
  player_->start();
  player_->enqueue(pcm(480));
  player_->enqueue(pcm(480));  // 1920 queued: no silence
  EXPECT_EQ(buffers(), (std::vector<std::size_t>{1440, 480, 480}));
  auto silence = sim_->samples();
  silence.resize(2 * AudioPlayer::kPrebuffer);
  EXPECT_EQ(silence, std::vector<float>(2 * AudioPlayer::kPrebuffer, 0.0f));
  // The silence counts as queued too: 1440 + 480 + 480.
  EXPECT_EQ(player_->queuedFrames(), 2400);

  // Completes the two oldest buffers, the silence and the first body: 2400 - 1440 - 480 leaves
  // 480.
  sim_->complete(2);
  EXPECT_EQ(player_->queuedFrames(), 480);
  player_->enqueue(pcm(480));
  sim_->complete();
  EXPECT_EQ(player_->queuedFrames(), 0);
  player_->enqueue(pcm(480));  // dry again
  EXPECT_EQ(buffers(), (std::vector<std::size_t>{1440, 480, 480, 480, 1440, 480}));
}

TEST_F(AudioPlayerTest, BodiesAreDroppedWholeOnlyAboveTheLimit) {
  struct Case {
    const char* name;
    // The 1440 frames of silence are subtracted, so that the queue stands at exactly 7200 or 7201
    // when the next body comes. The limit is compared with what is queued before that body is
    // added: at 7200 it is still taken and the queue grows to 7680.
    std::size_t firstFrames;  // behind the silence
    bool nextAccepted;
  } cases[] = {
      {"exactly 7200 queued", 7200 - 1440, true},
      {"7201 queued", 7201 - 1440, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_ = std::make_shared<SimAudioPlayback>();
    player_ = AudioPlayer::create(sim_);
    player_->start();
    player_->enqueue(pcm(c.firstFrames));
    auto before = player_->queuedFrames();
    player_->enqueue(pcm(480));
    EXPECT_EQ(player_->queuedFrames(), before + (c.nextAccepted ? 480 : 0));
    EXPECT_EQ(buffers().size(), c.nextAccepted ? 3u : 2u);
  }
}

TEST_F(AudioPlayerTest, NoBodyCarriesMoreThanOneSecond) {
  player_->start();
  // Too long by one frame, so it is dropped whole and no silence is scheduled for it. The next
  // body passes although it takes the queue far above 7200, because the queue was empty when it
  // came.
  player_->enqueue(pcm(48001));
  EXPECT_EQ(player_->queuedFrames(), 0);
  player_->enqueue(pcm(48000));
  EXPECT_EQ(player_->queuedFrames(), 1440 + 48000);
}

TEST_F(AudioPlayerTest, StopDropsEverythingAndLateCompletionsDoNotCountInTheNextRun) {
  player_->enqueue(pcm(480));  // not started
  EXPECT_TRUE(sim_->latest().scheduled.empty());
  player_->start();
  EXPECT_TRUE(sim_->latest().playing);
  player_->enqueue(pcm(480));
  player_->stop();
  EXPECT_FALSE(sim_->latest().running);
  // stop() sets the count to zero without waiting for completions.
  EXPECT_EQ(player_->queuedFrames(), 0);
  player_->enqueue(pcm(480));  // ignored after stop
  EXPECT_EQ(buffers().size(), 2u);

  player_->start();
  player_->enqueue(pcm(480));  // begins with silence again
  // The record keeps the first run's buffers, so the second run begins at the third entry.
  EXPECT_EQ(buffers(), (std::vector<std::size_t>{1440, 480, 1440, 480}));
  EXPECT_EQ(player_->queuedFrames(), 1920);
  sim_->complete(2);  // the engine's late calls for the first run's buffers
  // Had the late calls counted, 1440 + 480 would have been taken off the new run, and the next
  // body would have got silence in front of it.
  EXPECT_EQ(player_->queuedFrames(), 1920);
  player_->enqueue(pcm(480));  // still queued: no silence in front
  EXPECT_EQ(buffers().back(), 480u);
  EXPECT_EQ(buffers().size(), 5u);
  sim_->complete();
  EXPECT_EQ(player_->queuedFrames(), 0);
}

TEST_F(AudioPlayerTest, AFailedStartLogsToTheSystemLogAndAConfigurationChangeTriesAgain) {
  sim_->failStarts("Connection refused");
  player_->start();
  EXPECT_FALSE(player_->isRunning());
  EXPECT_EQ(systemLog_->lines(), (std::vector<std::string>{"Orvelline audio: Connection refused"}));
  player_->enqueue(pcm(480));
  // A body that arrives while the engine is down is dropped, not kept for later.
  EXPECT_TRUE(sim_->latest().scheduled.empty());

  sim_->failStarts(std::nullopt);  // the sound server is back
  sim_->changeConfiguration(false);
  EXPECT_FALSE(player_->isRunning());  // the restart runs on the main queue
  main_->runPending();
  EXPECT_TRUE(player_->isRunning());
  EXPECT_TRUE(sim_->latest().playing);
  player_->enqueue(pcm(480));
  EXPECT_EQ(buffers(), (std::vector<std::size_t>{1440, 480}));
  // Still only the line of the failed start: the successful one logs nothing.
  EXPECT_EQ(systemLog_->lines().size(), 1u);
}

TEST_F(AudioPlayerTest, AConfigurationChangeRestartsAStoppedEngineAndKeepsTheQueue) {
  player_->start();
  player_->enqueue(pcm(480));
  sim_->changeConfiguration(true);  // another output: the engine stopped
  main_->runPending();
  auto record = sim_->latest();
  EXPECT_TRUE(record.running);
  EXPECT_EQ(record.starts, 2);
  // The restart keeps the count of 1440 + 480, unlike stop().
  EXPECT_EQ(player_->queuedFrames(), 1920);

  // After stop() changes are not followed any more.
  player_->stop();
  sim_->changeConfiguration(true);
  main_->runPending();
  EXPECT_FALSE(sim_->latest().running);
  EXPECT_EQ(sim_->latest().starts, 2);
}

TEST_F(AudioPlayerTest, AChangeAfterThePlayerWentIsANoOp) {
  player_->start();
  // Drops the test's reference to the player. The change below must then neither reach the dead
  // player nor start the output again.
  player_.reset();
  sim_->changeConfiguration(true);
  main_->runPending();
  EXPECT_TRUE(sim_->latest().destroyed);
  EXPECT_EQ(sim_->latest().starts, 1);
}

}  // namespace
}  // namespace orv::stream
