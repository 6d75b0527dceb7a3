#include "modes/internal/SinkFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "ScriptedDecoding.h"
#include "model/VideoPacket.h"

namespace orv::modes::internal {
namespace {

base::Bytes frame(int i) {
  model::VideoPacket p;
  p.keyframe = i == 0;
  if (p.keyframe) p.parameterSets = {{0x40, 0x01, 0x0C}, {0x42, 0x01, 0x01}, {0x44, 0x01}};
  p.data = {0, 0, 0, 2, static_cast<std::uint8_t>(p.keyframe ? 0x26 : 0x02), static_cast<std::uint8_t>(i)};
  return p.serialize().value();
}

// A burst into a decoder that only gets to work once the sink's backlog limit is reached:
// a sink handed the burst at once would drop frames; through the feed every one reaches
// the decoder, and the backlog never grows past the limit.
TEST(SinkFeed, ABurstReachesADecoderThatKeepsUpOnlyBarely) {
  constexpr int kFrames = 40;
  auto decoding = std::make_shared<test::ScriptedDecoding>();
  decoding->instant = false;
  SinkFeed feed(decoding);
  ASSERT_EQ(decoding->layers().size(), 1u);
  platform::sim::SimDecodingLayer& layer = *decoding->layers()[0];

  std::atomic<bool> handed{false};
  std::thread sender([&] {
    for (int i = 0; i < kFrames; ++i) feed.hand(frame(i));
    handed = true;
  });
  std::size_t most = 0;
  int decoded = 0;
  while (!handed) {
    const std::size_t waiting = layer.waitingSamples();
    most = std::max(most, waiting);
    if (waiting >= stream::VideoSink::kMaxWaitingSamples && layer.decodeNext()) ++decoded;
    std::this_thread::yield();
  }
  sender.join();
  // The last frames are still on their way through the sink's queue.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((feed.shown() < kFrames || decoded < feed.shown()) && std::chrono::steady_clock::now() < limit) {
    if (layer.decodeNext()) ++decoded;
    std::this_thread::yield();
  }
  EXPECT_EQ(feed.shown(), kFrames);
  EXPECT_EQ(decoded, kFrames);
  EXPECT_LE(most, stream::VideoSink::kMaxWaitingSamples);
  EXPECT_EQ(layer.dropped(), 0u);
}

}  // namespace
}  // namespace orv::modes::internal
