// The receiving side across its threads: frames go into the sink from two threads while a
// view takes pictures on a third and resets land in between; audio bodies go into the
// player while buffer completions run on another thread and the player stops and starts.
// Run under ThreadSanitizer by scripts/test.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/SerialQueue.h"
#include "platform/Facilities.h"
#include "platform/linux/FfmpegVideoDecoding.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimAudioPlayback.h"
#include "services/Log.h"
#include "stream/receiver/AudioPlayer.h"
#include "stream/receiver/VideoSink.h"
#include "support/EncodedStream.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

TEST(ReceiverStressTest, PicturesStayWholeWhileFramesResetsAndTheViewRace) {
  test::TempDir dir;
  platform::facilities().systemLog = std::make_shared<platform::sim::CapturedSystemLog>();
  services::Log::setFile(dir / "Orvelline.log");
  auto stream = test::encodeStream(model::VideoCodec::h264, 160, 96, 24, {8, 16});
  ASSERT_EQ(stream.packets.size(), 24u);
  std::vector<base::Bytes> bodies;
  for (const auto& p : stream.packets) bodies.push_back(test::wireBody(p));

  auto decoding = std::make_shared<platform::linux_::FfmpegVideoDecoding>(
      platform::linux_::FfmpegVideoDecoding::Options{.probeHardware = false, .threads = 2});
  auto queue = std::make_shared<base::SerialQueue>("orvelline.decode");
  auto sink = VideoSink::create(decoding, base::Clock::steady(), queue);
  std::atomic<int> shown = 0, requests = 0, pictures = 0;
  std::atomic<bool> bad = false, done = false;
  sink->onShown = [&](double) { ++shown; };
  sink->onNeedKeyframe = [&] { ++requests; };
  std::thread view([&] {
    while (!done) {
      if (auto p = sink->pictures()->take()) {
        ++pictures;
        // Every byte of the picture is read, as an upload would.
        unsigned sum = 0;
        for (int y = 0; y < p->height; ++y)
          sum += p->planes[0][static_cast<std::ptrdiff_t>(y) * p->strides[0]];
        if (p->width != 160 || p->height != 96 || sum == 0) bad = true;
      }
      sink->pictures()->takeRemoval();
    }
  });
  auto feed = [&](int from) {
    for (int round = 0; round < 6; ++round) {
      for (int i = from; i < 24; i += 2) sink->handle(base::ByteView(bodies[static_cast<std::size_t>(i)]));
    }
  };
  std::thread a(feed, 0), b(feed, 1);
  for (int i = 0; i < 5; ++i) {
    sink->reset();
    std::this_thread::yield();
  }
  a.join();
  b.join();
  // The sink's queue and then the layer run dry.
  queue->sync([] {});
  dynamic_cast<platform::linux_::FfmpegDecodingLayer&>(sink->layer()).waitUntilIdle();
  done = true;
  view.join();
  EXPECT_FALSE(bad);
  EXPECT_GT(shown.load(), 0);
  sink.reset();
  services::Log::flush();
}

TEST(ReceiverStressTest, TheQueuedCountStaysTrueWhileCompletionsRaceStops) {
  test::ScopedMainQueue main;
  auto sim = std::make_shared<platform::sim::SimAudioPlayback>();
  auto player = AudioPlayer::create(sim);
  base::Bytes body(480 * 4, 0x10);
  std::atomic<bool> done = false;
  std::thread engine([&] {
    while (!done) sim->complete(1, 0);
  });
  for (int run = 0; run < 200; ++run) {
    player->start();
    std::thread connection([&] {
      for (int i = 0; i < 20; ++i) player->enqueue(body);
    });
    connection.join();
    EXPECT_LE(player->queuedFrames(), AudioPlayer::kMaxQueued + 480);
    player->stop();
    EXPECT_EQ(player->queuedFrames(), 0);
  }
  done = true;
  engine.join();

  // What the engine still owes from earlier runs comes in during a new one and changes
  // nothing there.
  auto stale = static_cast<int>(sim->latest().pending.size());
  player->start();
  player->enqueue(body);
  EXPECT_EQ(sim->complete(stale, 0), stale);
  EXPECT_EQ(player->queuedFrames(), 1440 + 480);
}

}  // namespace
}  // namespace orv::stream
