#include "modes/Loopback.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <asio/connect.hpp>
#include <asio/ip/address_v4.hpp>
#include <atomic>
#include <optional>

#include "ScriptedDecoding.h"
#include "base/IoContext.h"
#include "support/TestSupport.h"

namespace orv::modes {
namespace {

// A non-loopback IPv4 address of this machine, if it has one that is up.
std::optional<asio::ip::address_v4> otherAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<asio::ip::address_v4> found;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    found = asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
  }
  ::freeifaddrs(list);
  return found;
}

std::vector<model::VideoPacket> packets(int n) {
  std::vector<model::VideoPacket> out;
  for (int i = 0; i < n; ++i) {
    model::VideoPacket p;
    p.keyframe = i == 0;
    if (p.keyframe) p.parameterSets = {{0x40, 0x01, 0x0C}, {0x42, 0x01, 0x01}, {0x44, 0x01}};
    p.data = base::Bytes(1000 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
    out.push_back(std::move(p));
  }
  return out;
}

class LoopbackTest : public testing::Test {
 protected:
  std::shared_ptr<Loopback> start(int n) {
    Loopback::Options options;
    options.timers = &*main;
    options.main = &*main;
    options.trust = &trust;
    options.decoding = decoding;
    options.onListening = [this](std::uint16_t p) { port = p; };
    return Loopback::start(packets(n), std::move(options), [this](LoopResult r) {
      results += 1;
      result = std::move(r);
    });
  }
  // Runs what the connections post until the receiving end has counted `video` frames,
  // all pointer messages and the ping (real time; the virtual clock stands still).
  // The counts change on the connection's queue, which posts nothing here: look often.
  bool arrived(const Loopback& loop, int video) {
    auto done = [&] {
      auto c = loop.counts();
      return c.video == video && c.cursorMsgs == 2000 && c.control;
    };
    for (int i = 0; i < 2000 && !done(); ++i) main->runUntil(done, 0.01);
    return done();
  }

  test::ScopedMainQueue main;
  test::TempDir dir;
  link::Trust trust{dir / "trust"};
  std::shared_ptr<test::ScriptedDecoding> decoding = std::make_shared<test::ScriptedDecoding>();
  std::atomic<std::uint16_t> port{0};
  int results = 0;
  LoopResult result;
};

TEST_F(LoopbackTest, EveryFrameAndPointerMessageArrivesAndTheResultComesOnce) {
  auto loop = start(5);
  ASSERT_NE(port.load(), 0);
  ASSERT_TRUE(arrived(*loop, 5)) << loop->counts().video << " " << loop->counts().cursorMsgs;
  main->advance(Loopback::kSettleSeconds - 0.01);
  EXPECT_EQ(results, 0);
  main->advance(0.01);  // the finish
  main->advance(Loopback::kResultDelay - 0.01);
  EXPECT_EQ(results, 0);
  main->advance(0.01);
  ASSERT_EQ(results, 1);
  EXPECT_EQ(result.video, 5);
  EXPECT_EQ(result.cursorMsgs, 2000);
  EXPECT_TRUE(result.control);
  EXPECT_TRUE(result.decodeOK);
  EXPECT_EQ(result.decodeDetail, "Layer-Status 1, 5 Bilder an Decoder übergeben");
  // The second trigger, at 10 s, finds the loopback finished.
  main->advance(Loopback::kLimitSeconds);
  EXPECT_EQ(results, 1);
}

TEST_F(LoopbackTest, WithoutPacketsTheLimitEndsIt) {
  auto loop = start(0);
  ASSERT_TRUE(arrived(*loop, 0));
  main->advance(Loopback::kLimitSeconds - 0.01);
  EXPECT_EQ(results, 0);
  main->advance(0.01 + Loopback::kResultDelay);
  ASSERT_EQ(results, 1);
  EXPECT_EQ(result.video, 0);
  EXPECT_EQ(result.cursorMsgs, 2000);
  EXPECT_EQ(result.decodeDetail, "Layer-Status 0, 0 Bilder an Decoder übergeben");
}

TEST_F(LoopbackTest, ADecoderThatFailsIsReportedWithItsText) {
  decoding->failAfter = 2;  // the third frame, the last one
  auto loop = start(3);
  ASSERT_TRUE(arrived(*loop, 3));
  main->advance(Loopback::kSettleSeconds + Loopback::kResultDelay);
  ASSERT_EQ(results, 1);
  EXPECT_FALSE(result.decodeOK);
  EXPECT_EQ(result.decodeDetail,
            "Layer-Status 2, 3 Bilder an Decoder übergeben, Fehler: decode: Invalid data found when "
            "processing input");
}

// The test's connection is authorized without pairing: while it runs, nobody but this
// machine itself may reach the listener, and once the test's client is in, nobody at all.
TEST_F(LoopbackTest, ListensOnTheLoopbackAddressOnly) {
  auto other = otherAddress();
  if (!other) GTEST_SKIP() << "this machine has no network address besides loopback";
  auto loop = start(1);
  ASSERT_NE(port.load(), 0);
  asio::ip::tcp::socket probe(base::IoContext::shared());
  std::error_code ec;
  probe.connect(asio::ip::tcp::endpoint(*other, port.load()), ec);
  EXPECT_EQ(ec, asio::error::connection_refused)
      << other->to_string() << ":" << port.load() << " " << ec.message();
  ASSERT_TRUE(arrived(*loop, 1));
  // Its own client in, the listener takes nobody else, not even from this machine.
  asio::ip::tcp::socket second(base::IoContext::shared());
  second.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port.load()), ec);
  EXPECT_EQ(ec, asio::error::connection_refused) << ec.message();
  main->advance(Loopback::kSettleSeconds + Loopback::kResultDelay);
  EXPECT_EQ(results, 1);
  EXPECT_EQ(result.video, 1);
}

}  // namespace
}  // namespace orv::modes
