// Peer connections over 127.0.0.1: the handshake, the three kinds of sealed frames, the
// receive limits, tampering, the clear refusal, the ways a connection ends, and hostile
// input. Timers (close delays, refusal, watchdog, connect time-out) run on a ManualQueue,
// which is also where every callback is recorded.

#include "link/PeerConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/internal/RefusalText.h"
#include "services/Log.h"
#include "services/SystemInfo.h"
#include "support/PeerTestSupport.h"

namespace orv::link {
namespace {

using base::Bytes;
using test::NoisePeer;
using test::PeerEvents;
using test::RawPeer;

// Byte i is seed + 31·i modulo 256, so pattern(10, 1) begins 1, 32, 63, 94. As 31 is odd, 256
// neighbouring bytes are all different and two seeds differ at every index: lost, shifted or
// mixed-up data shows in a plain comparison.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 31);
  return b;
}

class PeerConnectionTest : public testing::Test {
 protected:
  void SetUp() override { services::Log::setFile(logDir_ / "Orvelline.log"); }

  // A responder PeerConnection on an accepted socket, for a hand-made peer.
  std::shared_ptr<PeerConnection> accept(test::Listener& listener) {
    // The peer must have connected to the listener before this call, which takes its socket from
    // there. The handlers go in before start(), so that no callback can come before there is
    // something to record it.
    auto pc = PeerConnection::create(listener.accept(), pair_.options("test-in", false, pair_.trustIn));
    test::record(*pc, events_, queue_);
    pc->start();
    // Kept until TearDown, so a test may ignore the returned pointer without ending the
    // connection.
    accepted_.push_back(pc);
    return pc;
  }
  // A started dialling PeerConnection to 127.0.0.1:port whose callbacks go to `events`.
  std::shared_ptr<PeerConnection> dial(std::uint16_t port, std::shared_ptr<PeerEvents> events,
                                       std::optional<std::string> requiredInterface = std::nullopt) {
    // As in accept(), the handlers are in place before start(). A dial can fail very early, and
    // its onClose must be recorded too.
    auto pc = PeerConnection::create(PeerConnection::Dial{"127.0.0.1", port, std::move(requiredInterface)},
                                     pair_.options("test-out", true, pair_.trustOut));
    test::record(*pc, std::move(events), queue_);
    accepted_.push_back(pc);
    pc->start();
    return pc;
  }
  // Returns whether `done` came true within `seconds`. The timers under test move with
  // queue_.advance() instead, so a test that expects one to fire advances the clock first and then
  // waits here for the effect. With a condition that is never true this simply gives late events
  // time to arrive.
  bool until(const std::function<bool()>& done, double seconds = 10) {
    return queue_.runUntil(done, seconds);
  }

  // Declared before pair_, which is built with it, and so also destroyed after pair_, events_ and
  // the connections in accepted_.
  base::ManualQueue queue_;
  test::TempDir logDir_;
  test::LogLines log_;
  test::Loopback pair_{queue_};
  // Shared by every connection made through accept(). A test with several of them sees their sum,
  // for example closes == 2 after two of three have ended.
  std::shared_ptr<PeerEvents> events_ = std::make_shared<PeerEvents>();
  std::vector<std::shared_ptr<PeerConnection>> accepted_;

  // Quiets each connection while the queue and the event records its callbacks use still exist;
  // the members are destroyed only after this.
  void TearDown() override {
    for (auto& pc : accepted_) test::quiesce(*pc);
  }
};

TEST_F(PeerConnectionTest, HandshakeGivesBothEndsTheSameBindingAndEachOthersKey) {
  // With equal keys the two remoteKey() checks below would also pass for an end that reported its
  // own key.
  EXPECT_FALSE(pair_.trustOut.identity().publicKey() == pair_.trustIn.identity().publicKey());
  pair_.dial();
  // The other end has not answered yet, so there can be no binding: it exists only once the
  // handshake is through.
  EXPECT_FALSE(pair_.out->binding().has_value());
  pair_.answer();
  ASSERT_TRUE(pair_.waitReady());
  ASSERT_TRUE(pair_.out->binding().has_value());
  EXPECT_EQ(pair_.out->binding(), pair_.in->binding());
  EXPECT_EQ(pair_.out->remoteKey(), pair_.trustIn.identity().publicKey());
  EXPECT_EQ(pair_.in->remoteKey(), pair_.trustOut.identity().publicKey());
  // A finished handshake proves which key the peer holds and no more. Authorisation is a separate
  // step, taken with setAuthorized().
  EXPECT_FALSE(pair_.in->authorized());
  LinkInfo link = pair_.out->linkInfo();
  EXPECT_EQ(link.localAddress, "127.0.0.1");
  EXPECT_EQ(link.remoteAddress, "127.0.0.1");
  EXPECT_EQ(link.interfaceName, "lo");  // from the sim's fixed list
  EXPECT_EQ(pair_.out->queue().label(), "orvelline.test-out");
}

TEST_F(PeerConnectionTest, ControlVideoAndAudioArriveBothWays) {
  pair_.open();
  ASSERT_TRUE(pair_.waitReady());
  // Needed for the media frames: an end that has not authorised its peer treats video or audio as
  // an invalid frame and closes (see the VideoUnauthorized and AudioUnauthorized rows below).
  pair_.out->setAuthorized(true);
  pair_.in->setAuthorized(true);

  pair_.out->send(model::control::Ping{1.5});
  pair_.in->send(model::control::Pong{1.5});
  Bytes frame = pattern(256 * 1024, 7);
  bool completed = false;
  // The completion only posts to queue_, so `completed` is written where the test also reads it
  // and not on a thread of the connection.
  pair_.out->sendVideo(frame, [&] { queue_.async([&] { completed = true; }); });
  pair_.in->sendVideo(pattern(10, 1), nullptr);
  pair_.out->sendAudio(pattern(3840, 3));
  ASSERT_TRUE(until([&] {
    return completed && pair_.inEvents->controls.size() == 1 && pair_.outEvents->controls.size() == 1 &&
           pair_.inEvents->videos.size() == 1 && pair_.outEvents->videos.size() == 1 &&
           pair_.inEvents->audios.size() == 1;
  }));
  EXPECT_EQ(pair_.inEvents->controls[0], model::Control(model::control::Ping{1.5}));
  EXPECT_EQ(pair_.outEvents->controls[0], model::Control(model::control::Pong{1.5}));
  EXPECT_EQ(pair_.inEvents->videos[0], frame);
  EXPECT_EQ(pair_.outEvents->videos[0], pattern(10, 1));
  EXPECT_EQ(pair_.inEvents->audios[0], pattern(3840, 3));
}

// Nothing sent before the keys exist is kept for later. The video completion must run all the
// same, or a sender that waits for it before its next frame would wait for ever.
TEST_F(PeerConnectionTest, FramesBeforeTheHandshakeAreDroppedAndAVideoCompletionRunsAtOnce) {
  pair_.dial();
  bool completedAtOnce = false;
  pair_.out->send(model::control::Ping{1});
  pair_.out->sendVideo(pattern(100, 1), [&] { completedAtOnce = true; });  // before onReady
  // Checked without running the queue in between: the completion has to have run by the time
  // sendVideo() returns.
  EXPECT_TRUE(completedAtOnce);
  pair_.answer();
  ASSERT_TRUE(pair_.waitReady());
  pair_.out->send(model::control::Ping{2});
  ASSERT_TRUE(until([&] { return !pair_.inEvents->controls.empty(); }));
  // The first control to arrive is the second ping. Had Ping{1} been held back until the
  // handshake, it would stand here.
  EXPECT_EQ(pair_.inEvents->controls[0], model::Control(model::control::Ping{2}));
}

TEST_F(PeerConnectionTest, FiveThreadsSendingAtOnceArriveWholeAndInOrderPerThread) {
  pair_.open();
  ASSERT_TRUE(pair_.waitReady());
  // Only the receiving end needs this, for the video frames; the controls would pass without it.
  pair_.in->setAuthorized(true);
  constexpr int kThreads = 5, kControls = 2000, kVideos = 20;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kControls; ++i) {
        // The time carries both sender and sequence number: message 17 of thread 3 is 3000017.
        // With i below 2000 the two parts cannot overlap, and a double holds such whole numbers
        // exactly.
        pair_.out->send(model::control::Ping{t * 1e6 + i});
        // True for every 100th control (2000 / 20), which mixes 20 large video frames into each
        // thread's small ones.
        if (i % (kControls / kVideos) == 0) {
          Bytes body = pattern(64 * 1024, static_cast<std::uint8_t>(t));
          // The first two bytes name the thread and its frame number, 0 to 19. The rest is the
          // thread's own pattern, so pieces of two threads' frames inside one body would be
          // noticed.
          body[0] = static_cast<std::uint8_t>(t);
          body[1] = static_cast<std::uint8_t>(i / (kControls / kVideos));
          pair_.out->sendVideo(body, nullptr);
        }
      }
    });
  }
  for (auto& s : senders) s.join();
  auto& got = *pair_.inEvents;
  ASSERT_TRUE(until(
      [&] { return got.controls.size() == kThreads * kControls && got.videos.size() == kThreads * kVideos; },
      60));
  // The next number expected from each thread. The order between threads is left open; within one
  // thread no message may be missing, doubled or overtaken.
  std::vector<int> nextControl(kThreads, 0), nextVideo(kThreads, 0);
  for (const auto& c : got.controls) {
    double time = std::get<model::control::Ping>(c).time;
    // Dividing by 1e6 and cutting off the fraction gives the thread back: 3000017 becomes 3.
    int t = static_cast<int>(time / 1e6);
    ASSERT_EQ(time, t * 1e6 + nextControl[static_cast<std::size_t>(t)]++);
  }
  for (const auto& v : got.videos) {
    int t = v[0];
    Bytes expected = pattern(64 * 1024, static_cast<std::uint8_t>(t));
    expected[0] = v[0];
    expected[1] = static_cast<std::uint8_t>(nextVideo[static_cast<std::size_t>(t)]++);
    ASSERT_EQ(v, expected);
  }
}

// The receive limits, each case one connection: a hand-made initiator sends a frame of
// the given kind and length to an accepting PeerConnection in the given state.
struct LimitCase {
  const char* name;
  // beforeKeys: connected, no handshake made. unauthorized: handshake done, setAuthorized(false).
  // authorized: handshake done, setAuthorized(true).
  enum State { beforeKeys, unauthorized, authorized } state;
  std::uint8_t kind;
  // The value of the header's length field. It leaves out the 5 header bytes but, for a sealed
  // frame, counts the 16-byte tag: a body of n bytes is announced as n + 16.
  std::uint32_t length;
  bool accepted;
};

class FrameLimits : public PeerConnectionTest, public testing::WithParamInterface<LimitCase> {};

// Brings the connection into the row's state, then takes one of four ways: a refused header sent
// alone, a padded first handshake message, a control message of the exact length, or a media body
// of which only the size is kept.
TEST_P(FrameLimits, TheLengthFieldDecidesBeforeAnyBodyIsRead) {
  const LimitCase& c = GetParam();
  test::Listener listener;
  NoisePeer peer(listener.port());
  auto pc = accept(listener);
  if (c.state != LimitCase::beforeKeys) {
    ASSERT_TRUE(peer.handshake());
    // The peer's side of the handshake may finish first. Authorising waits until this end has
    // reported ready as well.
    ASSERT_TRUE(until([&] { return events_->ready == 1; }));
    pc->setAuthorized(c.state == LimitCase::authorized);
  }
  const std::string invalid = "Ungültiges Paket empfangen (Typ " + std::to_string(c.kind) + ", Länge " +
                              std::to_string(c.length) + ") – Datenstrom beschädigt";
  if (!c.accepted) {
    // The header alone decides: no body follows, and none is waited for.
    auto header = internal::FrameHeader{c.kind, c.length}.bytes();
    ASSERT_TRUE(peer.raw.send(header));
    ASSERT_TRUE(until([&] { return events_->closes == 1; }));
    EXPECT_TRUE(log_.contains(invalid)) << log_.all();
    // A broken stream ends with a log line and an onClose without an error; an error is passed on
    // when a dial fails.
    EXPECT_FALSE(events_->closeError.has_value());
    EXPECT_TRUE(peer.raw.closedWithin());
    return;
  }
  if (c.state == LimitCase::beforeKeys) {
    // Message 1 padded to the length with a clear payload: the responder answers.
    link::NoiseXX noise(true, peer.key, base::asBytes("Orvelline/2"));
    // Message 1 is a 32-byte key followed by the payload, so 256 - 32 = 224 payload bytes fill the
    // frame up to the limit.
    auto m1 = noise.write(Bytes(c.length - 32, 0x20));
    ASSERT_TRUE(peer.raw.send(test::frameBytes(c.kind, *m1)));
    auto reply = peer.readFrame();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->first, 4);
    // The second XX message with an empty payload: 32 bytes of ephemeral key, 32 + 16 of sealed
    // static key and 16 of tag make 96.
    EXPECT_EQ(reply->second.size(), 96u);
  } else if (c.kind == 1) {
    // A control message of exactly that sealed length.
    std::string prefix = R"({"reject":{"reason":")";
    // Takes off the 16-byte tag, the prefix and the 3 closing characters. For 16384 this leaves
    // 16384 - 16 - 21 - 3 = 16344 times 'x', and the JSON comes to 16368 bytes.
    std::string reason(c.length - 16 - prefix.size() - 3, 'x');
    std::string json = prefix + reason + "\"}}";
    ASSERT_EQ(json.size() + 16, c.length);
    ASSERT_TRUE(peer.sendSealed(1, base::asBytes(json)));
    ASSERT_TRUE(until([&] { return events_->controls.size() == 1; }, 30));
    EXPECT_EQ(std::get<model::control::Reject>(events_->controls[0]).reason, reason);
  } else {
    // Up to 128 MiB: only the size is kept of what arrives.
    std::size_t arrived = 0;
    // The size is copied into the posted task, not the view, so the task does not depend on the
    // bytes still being there when the queue runs it.
    auto onMedia = [&](base::ByteView body) { queue_.async([&, n = body.size()] { arrived = n; }); };
    // Replaces the handlers that accept() installed, which would record the whole body.
    pc->onVideo = onMedia;
    pc->onAudio = onMedia;
    // 134217728 - 16 = 134217712 bytes, so that with the tag the frame is exactly as long as the
    // row says.
    Bytes body(c.length - 16, 0x5A);
    ASSERT_TRUE(peer.sendSealed(c.kind, body));
    ASSERT_TRUE(until([&] { return arrived != 0; }, 60));
    EXPECT_EQ(arrived, body.size());
  }
  EXPECT_EQ(events_->closes, 0);
}

// Most limits stand as a pair, the last length accepted and the first refused: 256 and 257 for a
// handshake, 16384 and 16385 for a control before authorisation, 128 MiB and one byte more for
// video. The other rows are kinds that do not exist or do not fit the state. The name becomes part
// of the test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameLimits,
    testing::Values(LimitCase{"HandshakeOf256BeforeKeys", LimitCase::beforeKeys, 4, 256, true},
                    LimitCase{"HandshakeOf257BeforeKeys", LimitCase::beforeKeys, 4, 257, false},
                    LimitCase{"VideoBeforeKeys", LimitCase::beforeKeys, 2, 100, false},
                    LimitCase{"AudioBeforeKeys", LimitCase::beforeKeys, 3, 16, false},
                    LimitCase{"KindZero", LimitCase::beforeKeys, 0, 10, false},
                    LimitCase{"KindFive", LimitCase::unauthorized, 5, 10, false},
                    LimitCase{"Kind255", LimitCase::authorized, 255, 10, false},
                    LimitCase{"Video128MiBAuthorized", LimitCase::authorized, 2, 134'217'728, true},
                    LimitCase{"VideoOverTheLimitAuthorized", LimitCase::authorized, 2, 134'217'729, false},
                    LimitCase{"Audio128MiBPlusOneAuthorized", LimitCase::authorized, 3, 134'217'729, false},
                    LimitCase{"Control128MiBPlusOneAuthorized", LimitCase::authorized, 1, 134'217'729, false},
                    LimitCase{"HandshakeAfterKeys", LimitCase::authorized, 4, 96, false},
                    LimitCase{"Control16KiBUnauthorized", LimitCase::unauthorized, 1, 16'384, true},
                    LimitCase{"Control16KiBPlusOneUnauthorized", LimitCase::unauthorized, 1, 16'385, false},
                    LimitCase{"VideoUnauthorized", LimitCase::unauthorized, 2, 100, false},
                    LimitCase{"AudioUnauthorized", LimitCase::unauthorized, 3, 100, false},
                    LimitCase{"Header2Pow31", LimitCase::authorized, 2, 1u << 31, false}),
    [](const testing::TestParamInfo<LimitCase>& param) { return std::string(param.param.name); });

TEST_F(PeerConnectionTest, TamperedAndKindSwappedFramesCloseWithTheAlteredLine) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::function<void(Bytes&)> tamper;
  };
  // The changes are made to the finished frame: 5 header bytes, the sealed body, then the tag.
  // f[7] is therefore the third body byte and f.back() the last tag byte. The two swaps touch only
  // the kind in f[0] and leave the sealed bytes as they were; they must fail too, which shows that
  // the seal covers the kind.
  const Case cases[] = {
      {"flipped body byte", 1, [](Bytes& f) { f[7] ^= 0x01; }},
      {"flipped tag byte", 1, [](Bytes& f) { f.back() ^= 0x80; }},
      {"video sent as audio", 2, [](Bytes& f) { f[0] = 3; }},
      {"audio sent as video", 3, [](Bytes& f) { f[0] = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *events_ = PeerEvents{};
    // Each case needs a connection of its own, because the altered frame ends it.
    test::Listener listener;
    NoisePeer peer(listener.port());
    auto pc = accept(listener);
    ASSERT_TRUE(peer.handshake());
    ASSERT_TRUE(until([&] { return events_->ready == 1; }));
    // Without this the video and audio cases would be refused for their kind already and never get
    // as far as the seal.
    pc->setAuthorized(true);
    std::string ping = *model::encodeControl(model::control::Ping{1});
    ASSERT_TRUE(peer.sendSealed(c.kind, base::asBytes(ping), c.tamper));
    ASSERT_TRUE(until([&] { return events_->closes == 1; }));
    EXPECT_TRUE(log_.contains("Paket ungültig oder verändert – Verbindung wird getrennt"));
    EXPECT_TRUE(events_->controls.empty() && events_->videos.empty() && events_->audios.empty());
    EXPECT_FALSE(events_->closeError.has_value());
  }
}

// The frame is sealed correctly and only its content is unknown. The stream is still in step, so
// there is no reason to close, unlike with a frame whose seal does not fit.
TEST_F(PeerConnectionTest, UndecodableControlIsDroppedAndTheNextFrameStillRead) {
  test::Listener listener;
  NoisePeer peer(listener.port());
  accept(listener);
  ASSERT_TRUE(peer.handshake());
  ASSERT_TRUE(peer.sendSealed(1, base::asBytes(R"({"noSuchMessage":{}})")));
  ASSERT_TRUE(peer.sendControl(model::control::Ping{3}));
  ASSERT_TRUE(until([&] { return events_->controls.size() == 1; }));
  EXPECT_EQ(events_->controls[0], model::Control(model::control::Ping{3}));
  EXPECT_EQ(events_->closes, 0);
}

TEST_F(PeerConnectionTest, AClearControlFrameFirstGetsTheRefusalThenTheEnd) {
  test::Listener listener;
  RawPeer old(listener.port());
  auto pc = accept(listener);
  std::string hello = R"({"hello":{"info":{},"intent":"push","known":false}})";
  ASSERT_TRUE(old.send(test::frameBytes(1, base::asBytes(hello))));
  std::string reject = *model::encodeControl(model::control::Reject{internal::refusalText()});
  EXPECT_NE(reject.find(services::SystemInfo::computerName()), std::string::npos);  // names this computer
  // The refusal goes out in clear, as a peer without encryption could read nothing else: 5 header
  // bytes and the JSON.
  auto got = old.read(5 + reject.size());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, test::frameBytes(1, base::asBytes(reject)));
  ASSERT_TRUE(until([&] { return log_.contains("Verbindung ohne Verschlüsselung abgelehnt (127.0.0.1:"); }));
  pc->queue().sync([] {});  // the refusal's close is timed once its handler has run
  // Still open until 0.3 s have passed on the timer queue.
  queue_.advance(0.29);
  EXPECT_EQ(events_->closes, 0);
  // 0.29 + 0.01 reaches the 0.3 s, the time the peer gets to read the refusal before the
  // connection ends.
  queue_.advance(0.01);
  ASSERT_TRUE(until([&] { return events_->closes == 1; }));
  EXPECT_TRUE(old.closedWithin());
  EXPECT_FALSE(events_->closeError.has_value());
}

// Only the accepting end answers in clear. An end that dialled takes the same frame for a damaged
// stream, with no refusal and no delay.
TEST_F(PeerConnectionTest, TheDiallingSideClosesAtOnceOnAClearControlFrame) {
  test::Listener listener;
  dial(listener.port(), events_);
  RawPeer server(listener.accept());
  // The header and the bare 32-byte key: the first message of a dialling end has no payload.
  ASSERT_TRUE(server.read(5 + 32).has_value());  // message 1
  ASSERT_TRUE(server.send(test::frameBytes(1, base::asBytes(R"({"bye":{}})"))));
  ASSERT_TRUE(until([&] { return events_->closes == 1; }));
  EXPECT_TRUE(log_.contains("Ungültiges Paket empfangen (Typ 1, Länge 10) – Datenstrom beschädigt"));
  EXPECT_EQ(events_->ready, 0);
}

TEST_F(PeerConnectionTest, ByeAndCloseGiveExactlyOneOnCloseOnEachEnd) {
  pair_.open();
  ASSERT_TRUE(pair_.waitReady());
  pair_.out->close();
  pair_.out->close();  // a second close changes nothing
  // The accepting end finishes on the bye, without passing it on.
  ASSERT_TRUE(until([&] { return pair_.inEvents->closes == 1; }));
  EXPECT_TRUE(pair_.inEvents->controls.empty());
  EXPECT_FALSE(pair_.inEvents->closeError.has_value());
  // The closing end finishes by itself after 0.15 s (or earlier on the peer's end of stream).
  queue_.advance(0.15);
  ASSERT_TRUE(until([&] { return pair_.outEvents->closes == 1; }));
  EXPECT_FALSE(pair_.outEvents->closeError.has_value());
  // Both ends are already closed. Neither call, nor a timer still waiting that the next step sets
  // off, may lead to another onClose.
  pair_.out->cancel();
  pair_.in->close();
  queue_.advance(1);
  until([] { return false; }, 0.2);  // anything late would arrive now
  EXPECT_EQ(pair_.outEvents->closes, 1);
  EXPECT_EQ(pair_.inEvents->closes, 1);
  EXPECT_TRUE(log_.contains("Verbindung geschlossen (127.0.0.1:")) << log_.all();
}

// An owner takes a connection over (installs its own onClose) just as the peer ends it:
// the end that already went by is still reported to the new handler, once.
TEST_F(PeerConnectionTest, AnOnCloseInstalledAfterTheEndStillRunsOnce) {
  pair_.open();
  ASSERT_TRUE(pair_.waitReady());
  pair_.out->close();
  ASSERT_TRUE(until([&] { return pair_.inEvents->closes == 1; }));
  // Atomic because the handler runs on the connection's queue and not on the test's thread.
  std::atomic<int> lateCloses{0};
  // Starts as true, so the check below also shows that the handler has written it.
  std::atomic<bool> lateHadError{true};
  // The assignment itself brings the report about: a connection that has already ended calls a
  // handler installed later.
  pair_.in->onClose = [&](std::optional<base::Error> error) {
    lateHadError = error.has_value();
    ++lateCloses;
  };
  pair_.in->queue().sync([] {});  // the late report is posted to the connection's queue
  EXPECT_EQ(lateCloses, 1);
  EXPECT_FALSE(lateHadError);
  EXPECT_EQ(pair_.inEvents->closes, 1);
  // Lets the closing end's own 0.15 s run out as well.
  queue_.advance(0.15);
}

TEST_F(PeerConnectionTest, ASecondCloseDoesNotPutOffTheEnd) {
  // A peer that ignores the bye and keeps its end open: only the own cancel ends it.
  test::Listener listener;
  auto pc = dial(listener.port(), events_);
  NoisePeer server(listener.accept(), false);
  ASSERT_TRUE(server.handshake());
  ASSERT_TRUE(until([&] { return events_->ready == 1; }));
  pc->close();
  // close() does its work on the connection's queue. Without this wait the clock could be moved
  // before the timer exists, and the timer would then be due too late.
  pc->queue().sync([] {});  // the cancel is scheduled
  queue_.advance(0.1);
  pc->close();
  pc->queue().sync([] {});
  // 0.1 + 0.05 s: due by the first close. Had the second close started the time anew, the end
  // would come at 0.25 s, which this clock never reaches.
  queue_.advance(0.05);  // 0.15 s after the first close
  ASSERT_TRUE(until([&] { return events_->closes == 1; }, 2));
  EXPECT_FALSE(events_->closeError.has_value());
  EXPECT_TRUE(server.raw.closedWithin());
}

TEST_F(PeerConnectionTest, AFailedHandshakeNeverCallsOnReady) {
  test::Listener listener;
  RawPeer peer(listener.port());
  accept(listener);
  ASSERT_TRUE(peer.send(test::frameBytes(4, Bytes(31, 1))));  // one byte short of a key
  ASSERT_TRUE(until([&] { return events_->closes == 1; }));
  EXPECT_TRUE(log_.contains("Verschlüsselter Aufbau fehlgeschlagen: badMessage"));
  EXPECT_EQ(events_->ready, 0);
  EXPECT_FALSE(events_->closeError.has_value());
}

TEST_F(PeerConnectionTest, HostilePeersAreDroppedWhileAnotherConnectionGoesOn) {
  pair_.open();
  ASSERT_TRUE(pair_.waitReady());
  test::Listener listener;

  // A header claiming 2^31 bytes before the handshake.
  RawPeer huge(listener.port());
  // Each peer is accepted before the next one connects, so each connection belongs to the peer
  // just made.
  accept(listener);
  ASSERT_TRUE(huge.send(internal::FrameHeader{4, 1u << 31}.bytes()));
  // Garbage where the handshake belongs.
  RawPeer garbage(listener.port());
  accept(listener);
  ASSERT_TRUE(garbage.send(base::asBytes("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  // A peer that stops in the middle of a frame.
  NoisePeer staller(listener.port());
  accept(listener);
  ASSERT_TRUE(staller.handshake());
  // A permitted kind and length, so the connection waits for the body: 100 bytes announced, 40
  // sent, 60 never come.
  ASSERT_TRUE(staller.raw.send(internal::FrameHeader{1, 100}.bytes()));
  ASSERT_TRUE(staller.raw.send(Bytes(40, 0)));

  // events_ counts for all three connections: two have ended and the staller is still waiting.
  ASSERT_TRUE(until([&] { return events_->closes == 2; }));
  EXPECT_TRUE(log_.contains("Ungültiges Paket empfangen (Typ 4, Länge 2147483648) – Datenstrom beschädigt"));
  // The text read as a header: 'G' is kind 71, and "ET /" is 0x4554202F = 1163141167, the length
  // with its highest byte first.
  EXPECT_TRUE(log_.contains("Ungültiges Paket empfangen (Typ 71, Länge 1163141167) – Datenstrom beschädigt"));
  EXPECT_TRUE(huge.closedWithin());
  EXPECT_TRUE(garbage.closedWithin());

  // The staller is dropped once 10 s pass without a byte: not before, and (the read of
  // its last bytes may land a moment after a step of the clock) within a few steps.
  queue_.advance(9.9);
  until([] { return false; }, 0.1);
  EXPECT_EQ(events_->closes, 2);
  for (int step = 0; step < 3 && events_->closes < 3; ++step) {
    queue_.advance(10);
    until([&] { return events_->closes == 3; }, 2);
  }
  ASSERT_EQ(events_->closes, 3) << log_.all();
  EXPECT_TRUE(log_.contains("Seit 10 s keine Daten mitten im Paket – Verbindung wird getrennt"));
  EXPECT_TRUE(staller.raw.closedWithin());

  // The good pair never noticed.
  pair_.out->send(model::control::Ping{42});
  // The pair runs on the same clock and was silent all that time. The 10 s count only in the
  // middle of a frame, so a connection resting between frames stays open.
  ASSERT_TRUE(until([&] { return pair_.inEvents->controls.size() == 1; }));
  EXPECT_EQ(pair_.inEvents->closes + pair_.outEvents->closes, 0);
}

TEST_F(PeerConnectionTest, ARequiredInterfaceIsUsedOrTheDialFails) {
  test::Listener listener;
  // A record of its own, so that the ready of this dial cannot be taken for one of the failing
  // dial below.
  auto overLoopback = std::make_shared<PeerEvents>();
  dial(listener.port(), overLoopback, "lo");
  NoisePeer server(listener.accept(), false);
  EXPECT_TRUE(server.handshake());
  ASSERT_TRUE(until([&] { return overLoopback->ready == 1; }));

  // The same port that has just been reached, so only the interface name can make this dial fail;
  // it must not fall back to another way.
  dial(listener.port(), events_, "no-such-if0");
  ASSERT_TRUE(until([&] { return events_->closes == 1; }));
  EXPECT_TRUE(events_->closeError.has_value());
  EXPECT_EQ(events_->ready, 0);
}

TEST_F(PeerConnectionTest, ARefusedDialReportsItsErrorAndATimeOutEndsAHangingOne) {
  // Refused: nothing listens on the port any more.
  std::uint16_t port;
  {
    // Used only to get a port that was free a moment ago. The listener is gone at the end of this
    // block, and the dial is then refused.
    test::Listener gone;
    port = gone.port();
  }
  auto refused = dial(port, events_);
  ASSERT_TRUE(until([&] { return events_->closes == 1; }));
  ASSERT_TRUE(events_->closeError.has_value());
  EXPECT_EQ(events_->closeError->code, base::Errc::io);
  // The error stays readable from the connection after onClose has passed it on.
  EXPECT_EQ(refused->lastError(), events_->closeError);

  // Hanging: a listener whose backlog is full never answers the handshake of TCP.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  // The port stays 0 from the initialisation, so bind() picks a free one; getsockname() below
  // tells which.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // On Linux a backlog of 0 still leaves room for one finished connection. Nothing here calls
  // accept(), so that place stays taken.
  ASSERT_EQ(::listen(fd, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  RawPeer filler(ntohs(addr.sin_port));  // takes the one place in the accept queue
  ASSERT_TRUE(filler.connected());
  auto hangingEvents = std::make_shared<PeerEvents>();
  auto hanging = dial(ntohs(addr.sin_port), hangingEvents);
  until([] { return false; }, 0.2);
  // Real time alone does not end the attempt: its time-out is on the manual queue and needs the
  // step below.
  EXPECT_EQ(hangingEvents->closes, 0);
  queue_.advance(6);
  ASSERT_TRUE(until([&] { return hangingEvents->closes == 1; }));
  ASSERT_TRUE(hangingEvents->closeError.has_value());
  EXPECT_EQ(hanging->lastError(), hangingEvents->closeError);
  ::close(fd);
}

}  // namespace
}  // namespace orv::link
