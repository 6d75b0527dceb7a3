// Discovery::connect over 127.0.0.1: attempts one after the other, the log lines of each,
// and a completion that runs exactly once, also when an attempt's time-out and its close
// race. The attempts' time-outs count on a ManualQueue.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/Discovery.h"
#include "platform/sim/CapturedSystemLog.h"
#include "services/Log.h"
#include "support/PeerTestSupport.h"

namespace orv::link {
namespace {

platform::DnsSdEndpoint at(std::uint16_t port) {
  return {"Peer", Discovery::kServiceType, "local", "lo", "peer.local", {"127.0.0.1"}, port};
}

std::string text(std::uint16_t port) {
  return "Peer._orvelnet._tcp.local (127.0.0.1:" + std::to_string(port) + ")";
}

// A port nobody listens on: connections to it are refused at once.
std::uint16_t deadPort() {
  test::Listener gone;
  return gone.port();
}

// A listener on 127.0.0.1 whose queue of unaccepted connections is full: the kernel drops
// further connection requests, so a connect to it hangs.
struct FullListener {
  test::Listener listener{"127.0.0.1", 0, 0};
  test::RawPeer filler{listener.port()};
  std::uint16_t port() const { return listener.port(); }
};

class DiallerTest : public testing::Test {
 protected:
  // The connections' own lines go to a log file of the test's.
  void SetUp() override { services::Log::setFile(logDir_ / "Orvelline.log"); }

  void dial(const DiscoveredPeer& peer) {
    Discovery::connect(peer,
                       [this](std::shared_ptr<PeerConnection> pc, std::optional<base::Error> e) {
                         {
                           std::lock_guard lock(mutex_);
                           ++completions_;
                           winner_ = std::move(pc);
                           error_ = std::move(e);
                         }
                         timers_.async([] {});  // wakes runUntil
                       },
                       {&trustOut_, log_, &timers_});
  }
  int completions() {
    std::lock_guard lock(mutex_);
    return completions_;
  }
  bool waitForCompletion() {
    return timers_.runUntil([&] { return completions() > 0; });
  }
  // The responder for an attempt that reached `listener`.
  void answer(test::Listener& listener) { respond(listener.accept()); }
  void respond(link::TcpSocket accepted) {
    PeerConnection::Options o;
    o.label = "test-in";
    o.trust = &trustIn_;
    auto pc = PeerConnection::create(std::move(accepted), std::move(o));
    pc->start();
    responders_.push_back(pc);
  }
  std::vector<std::string> lines() const { return log_->lines(); }
  std::shared_ptr<PeerConnection> winner() {
    std::lock_guard lock(mutex_);
    return winner_;
  }
  std::optional<base::Error> error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    if (winner_) test::quiesce(*winner_);
    winner_.reset();
    completions_ = 0;
    error_.reset();
    log_->clear();
  }

  void TearDown() override {
    reset();
    for (auto& pc : responders_) test::quiesce(*pc);
  }

  test::TempDir logDir_;
  test::TempDir dir_;
  Trust trustOut_{dir_ / "out"};
  Trust trustIn_{dir_ / "in"};
  base::ManualQueue timers_;
  std::shared_ptr<platform::sim::CapturedSystemLog> log_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  std::vector<std::shared_ptr<PeerConnection>> responders_;

 private:
  std::mutex mutex_;
  int completions_ = 0;
  std::shared_ptr<PeerConnection> winner_;
  std::optional<base::Error> error_;
};

TEST_F(DiallerTest, ADeadEndpointThenALiveOneOverThePreferredInterface) {
  test::Listener live;
  std::uint16_t dead = deadPort();
  DiscoveredPeer peer;
  peer.endpoints = {at(dead), at(live.port())};
  platform::NetworkInterface lo;
  lo.name = "lo";
  lo.type = platform::InterfaceType::wiredEthernet;  // stands for a cable here
  peer.interfaces = {lo};

  dial(peer);
  answer(live);
  ASSERT_TRUE(waitForCompletion());
  ASSERT_TRUE(winner());
  EXPECT_FALSE(error());
  EXPECT_EQ(winner()->remoteKey(), trustIn_.identity().publicKey()) << "the handshake has finished";
  EXPECT_EQ(lines(), (std::vector<std::string>{"Orvelline: verbinde " + text(dead) + " über lo",
                                               "Orvelline: Versuch fehlgeschlagen: Connection refused",
                                               "Orvelline: verbinde " + text(live.port()) + " über lo"}));
  timers_.advance(10);
  timers_.runUntil([] { return false; }, 0.05);
  EXPECT_EQ(completions(), 1);
  EXPECT_EQ(timers_.pendingTimers(), 0u) << "the winner's time-out is cancelled";
}

TEST_F(DiallerTest, AllAttemptsFailingGiveTheLastError) {
  std::uint16_t first = deadPort();
  std::uint16_t second = deadPort();
  DiscoveredPeer peer;
  peer.endpoints = {at(first), at(second)};
  dial(peer);
  ASSERT_TRUE(waitForCompletion());
  EXPECT_FALSE(winner());
  ASSERT_TRUE(error());
  EXPECT_EQ(error()->text, "Connection refused");
  EXPECT_EQ(lines(), (std::vector<std::string>{"Orvelline: verbinde " + text(first) + " über beliebig",
                                               "Orvelline: Versuch fehlgeschlagen: Connection refused",
                                               "Orvelline: verbinde " + text(second) + " über beliebig",
                                               "Orvelline: Versuch fehlgeschlagen: Connection refused"}));
}

TEST_F(DiallerTest, APeerWithoutEndpointsCompletesAtOnceWithNothing) {
  dial(DiscoveredPeer{});
  EXPECT_EQ(completions(), 1);
  EXPECT_FALSE(winner());
  EXPECT_FALSE(error());
  EXPECT_TRUE(lines().empty());
}

TEST_F(DiallerTest, AnAttemptThatHangsTimesOutAfterThreeSecondsAndTheLastAfterSix) {
  test::Listener silent;  // the kernel accepts, nobody answers the handshake
  DiscoveredPeer peer;
  peer.endpoints = {at(silent.port()), at(silent.port())};
  dial(peer);
  auto first = silent.accept();
  timers_.advance(2.9);
  EXPECT_EQ(lines().size(), 1u);
  timers_.advance(0.1);
  ASSERT_EQ(lines().size(), 3u);
  EXPECT_EQ(lines()[1], "Orvelline: Zeitüberschreitung: nil");
  auto second = silent.accept();
  timers_.advance(5.9);
  EXPECT_EQ(completions(), 0);
  timers_.advance(0.1);
  EXPECT_EQ(completions(), 1);
  EXPECT_FALSE(winner());
  EXPECT_FALSE(error()) << "no attempt reported an error";
}

// An endpoint's addresses are all tried within its attempt, IPv4 first whatever their
// order: a refused IPv4 address passes on to IPv6 at once.
TEST_F(DiallerTest, EveryAddressOfAnEndpointIsTriedIPv4First) {
  struct Case {
    const char* name;
    bool v4Answers;
  };
  for (const Case c : {Case{"IPv4 refuses", false}, Case{"both answer", true}}) {
    SCOPED_TRACE(c.name);
    reset();
    std::optional<test::Listener> v4;
    if (c.v4Answers) v4.emplace();
    const std::uint16_t port = v4 ? v4->port() : deadPort();
    test::Listener v6("::1", port);
    DiscoveredPeer peer;
    auto endpoint = at(port);
    endpoint.addresses = {"::1", "127.0.0.1"};
    peer.endpoints = {endpoint};

    dial(peer);
    // Whichever listener the dialler reached answers.
    std::vector<pollfd> ready{{v6.native(), POLLIN, 0}};
    if (v4) ready.push_back({v4->native(), POLLIN, 0});
    ASSERT_EQ(::poll(ready.data(), ready.size(), 10'000), 1);
    const bool reachedV4 = v4 && (ready[1].revents & POLLIN) != 0;
    EXPECT_EQ(reachedV4, c.v4Answers);
    respond(reachedV4 ? v4->accept() : v6.accept());
    ASSERT_TRUE(waitForCompletion());
    ASSERT_TRUE(winner());
    const std::string p = std::to_string(port);
    std::vector<std::string> expected{"Orvelline: verbinde Peer._orvelnet._tcp.local (127.0.0.1:" + p +
                                      ") über beliebig"};
    if (!v4) {
      expected.push_back("Orvelline: Versuch fehlgeschlagen: Connection refused");
      expected.push_back("Orvelline: verbinde Peer._orvelnet._tcp.local ([::1]:" + p + ") über beliebig");
    }
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(winner()->linkInfo().remoteAddress, v4 ? "127.0.0.1" : "::1");
  }
}

// An address that does not answer gets its share of the attempt (half of the 6 s of this
// only attempt), then the next address is tried in the time that is left.
TEST_F(DiallerTest, AnAddressThatHangsLeavesTheNextItsShareOfTheAttempt) {
  FullListener hanging;
  test::Listener v6("::1", hanging.port());
  DiscoveredPeer peer;
  auto endpoint = at(hanging.port());
  endpoint.addresses = {"127.0.0.1", "::1"};
  peer.endpoints = {endpoint};

  dial(peer);
  // The attempt's time-out and the first address's connect time-out.
  ASSERT_TRUE(timers_.runUntil([&] { return timers_.pendingTimers() == 2; }));
  timers_.advance(2.9);
  EXPECT_EQ(lines().size(), 1u);
  timers_.advance(0.1);
  pollfd reached{v6.native(), POLLIN, 0};
  ASSERT_EQ(::poll(&reached, 1, 10'000), 1) << "IPv6 was not tried";
  respond(v6.accept());
  ASSERT_TRUE(waitForCompletion());
  ASSERT_TRUE(winner());
  const std::string p = std::to_string(hanging.port());
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Orvelline: verbinde Peer._orvelnet._tcp.local (127.0.0.1:" + p + ") über beliebig",
                         "Orvelline: Versuch fehlgeschlagen: Connection timed out",
                         "Orvelline: verbinde Peer._orvelnet._tcp.local ([::1]:" + p + ") über beliebig"}));
  timers_.advance(10);
  EXPECT_EQ(completions(), 1);
}

TEST_F(DiallerTest, ATimeOutAndACloseRacingDecideOnceAndTheDiallerGoesOnOnce) {
  test::Listener silent;
  test::Listener live;
  DiscoveredPeer peer;
  peer.endpoints = {at(silent.port()), at(live.port())};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    reset();
    dial(peer);
    auto held = silent.accept();
    // The peer closes just as the 3 s run out: both handlers run, one on the connection's
    // queue, one here, a little later each round so that each of them wins some.
    held = link::TcpSocket();
    std::this_thread::sleep_for(std::chrono::microseconds(round * 15));
    timers_.advance(3.0);
    answer(live);
    ASSERT_TRUE(waitForCompletion());
    timers_.runUntil([] { return false; }, 0.02);
    timers_.advance(10);
    EXPECT_EQ(completions(), 1);
    EXPECT_TRUE(winner());
    auto all = lines();
    ASSERT_EQ(all.size(), 3u);
    // The close is normal, or a reset when the handshake message lay unread.
    EXPECT_TRUE(all[1] == "Orvelline: Zeitüberschreitung: nil" ||
                all[1].rfind("Orvelline: Versuch fehlgeschlagen: ", 0) == 0)
        << all[1];
    EXPECT_EQ(all[2], "Orvelline: verbinde " + text(live.port()) + " über beliebig");
  }
}

}  // namespace
}  // namespace orv::link
