// Peer connections under concurrent use, for ThreadSanitizer: senders on several threads,
// callbacks replaced and accessors read while frames flow, close() racing the senders, and
// owners letting go of connections that still have I/O in flight.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/PeerConnection.h"
#include "services/Log.h"
#include "support/PeerTestSupport.h"

namespace orv::link {
namespace {

using base::Bytes;

class PeerConnectionStress : public testing::Test {
 protected:
  void SetUp() override { services::Log::setFile(dir_ / "Orvelline.log"); }
  base::ManualQueue queue_;
  test::TempDir dir_;
};

TEST_F(PeerConnectionStress, SendersCallbacksAndAccessorsOnManyThreadsThenCloseMidStream) {
  test::Loopback pair(queue_);
  pair.open();
  ASSERT_TRUE(pair.waitReady());
  pair.in->setAuthorized(true);
  pair.out->setAuthorized(true);

  constexpr int kThreads = 4, kMessages = 1500;
  std::atomic<int> controlsSeen{0}, videosSeen{0}, completions{0};
  std::vector<std::vector<double>> order(kThreads);  // per sender, touched on in's queue only
  auto count = [&](const model::Control& c) {
    double t = std::get<model::control::Ping>(c).time;
    order[static_cast<std::size_t>(t / 1e6)].push_back(t);
    if (++controlsSeen == kThreads * kMessages) queue_.async([] {});  // wakes runUntil
  };
  pair.in->onControl = count;
  pair.in->onVideo = [&](base::ByteView) { ++videosSeen; };

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Bytes video(8 * 1024, static_cast<std::uint8_t>(t));
      for (int i = 0; i < kMessages; ++i) {
        pair.out->send(model::control::Ping{t * 1e6 + i});
        if (i % 50 == 0) pair.out->sendVideo(video, [&] { ++completions; });
        if (i % 25 == 0) pair.out->sendAudio(base::ByteView(video.data(), 1920));
      }
    });
  }
  // Readers of the shared accessors and a writer of the callbacks, while frames flow.
  threads.emplace_back([&] {
    while (!stop) {
      (void)pair.in->authorized();
      (void)pair.out->remoteKey();
      (void)pair.in->binding();
      (void)pair.out->linkInfo();
      (void)pair.out->lastError();
      pair.in->setAuthorized(true);
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      pair.in->onControl = count;
      pair.in->onAudio = [](base::ByteView) {};
    }
  });
  for (int t = 0; t < kThreads; ++t) threads[static_cast<std::size_t>(t)].join();
  ASSERT_TRUE(queue_.runUntil([&] { return controlsSeen == kThreads * kMessages; }, 120)) << controlsSeen;
  stop = true;
  for (std::size_t t = kThreads; t < threads.size(); ++t) threads[t].join();
  pair.in->queue().sync([&] {
    for (const auto& seen : order) {
      for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
    }
  });

  // close() while two threads are still sending: each end reports its end once.
  std::thread late([&] {
    for (int i = 0; i < 500; ++i) pair.out->send(model::control::Ping{static_cast<double>(i)});
  });
  std::thread closer([&] { pair.out->close(); });
  late.join();
  closer.join();
  queue_.advance(0.15);
  ASSERT_TRUE(queue_.runUntil([&] { return pair.outEvents->closes == 1 && pair.inEvents->closes == 1; }, 30));
  for (int i = 0; i < 100; ++i) pair.out->sendVideo(Bytes(100), [&] { ++completions; });  // after the end
  queue_.advance(1);
  queue_.runUntil([] { return false; }, 0.2);
  EXPECT_EQ(pair.outEvents->closes, 1);
  EXPECT_EQ(pair.inEvents->closes, 1);
}

TEST_F(PeerConnectionStress, ManyConnectionsOpenedAndDroppedWithTrafficInFlight) {
  constexpr int kPairs = 12;
  std::vector<std::unique_ptr<test::Loopback>> pairs;
  for (int p = 0; p < kPairs; ++p) {
    pairs.push_back(std::make_unique<test::Loopback>(queue_));
    pairs.back()->open();
  }
  for (auto& p : pairs) ASSERT_TRUE(p->waitReady(30));
  std::vector<std::thread> threads;
  for (int p = 0; p < kPairs; ++p) {
    threads.emplace_back([&, p] {
      auto& pair = *pairs[static_cast<std::size_t>(p)];
      pair.in->setAuthorized(true);
      Bytes body(32 * 1024, 1);
      for (int i = 0; i < 200; ++i) {
        pair.out->send(model::control::Ping{static_cast<double>(i)});
        pair.in->sendVideo(body, nullptr);
      }
      switch (p % 3) {
        case 0:
          pair.out->close();
          break;  // bye, then the end
        case 1:
          pair.in->cancel();
          break;  // no bye
        case 2:
          break;  // the owner lets go below, mid-stream
      }
    });
  }
  for (auto& t : threads) t.join();
  queue_.advance(0.15);
  for (int p = 0; p < kPairs; ++p) {
    auto& pair = *pairs[static_cast<std::size_t>(p)];
    if (p % 3 == 2) continue;
    ASSERT_TRUE(
        queue_.runUntil([&] { return pair.outEvents->closes == 1 && pair.inEvents->closes == 1; }, 30))
        << "pair " << p;
  }
  pairs.clear();  // drops every connection, the open ones with frames still in flight
  queue_.runUntil([] { return false; }, 0.2);
}

}  // namespace
}  // namespace orv::link
