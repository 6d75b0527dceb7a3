/*
 * Runs a SourceSession from start to end against simulated displays, capture, sound and input,
 * with a scripted link in place of the network. The session, its timers and its clock share one
 * hand-driven queue, so a test steps through the start second by second: the configuration goes
 * out, the mode is selected, the capture comes up and packets appear on the link. From there the
 * tests branch into the ways a session ends, capture restarts, messages from the receiver and the
 * muting of the local output. They observe the session through what the link was sent, the log
 * lines, the simulated devices and the texts passed to onEnded.
 */
#include "stream/sender/SourceSession.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/sim/FixedLanguages.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimInputInjection.h"
#include "platform/sim/SimPointer.h"
#include "platform/sim/SimScreenCapture.h"
#include "services/Diagnostics.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "services/SimSet.h"
#include "stream/sender/RecordingCompression.h"
#include "stream/sender/VirtualDisplayCache.h"
#include "support/ScriptedLink.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

namespace control = model::control;
using platform::PixelRect;
using test::RecordingCompression;
using test::ScriptedLink;
using Ended = std::vector<std::optional<std::string>>;

// Panel of the peer and picture of the simulated capture alike. The HiDPI display shows it at
// scale 2, so it measures 640 x 360 in points.
constexpr int kW = 1280;
constexpr int kH = 720;

class SourceSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    // The display system is set for the whole process, not per session, so it has to be in place
    // before a session creates a display and is taken out again in TearDown.
    VirtualDisplay::useDisplaySystem(sim_.displays);
    services::Log::setFile(dir_ / "Orvelline.log");
    loc_ = std::make_unique<services::Loc>(sim_.defaults, std::make_shared<platform::sim::FixedLanguages>(),
                                           dir_.path());
    settings_ = std::make_unique<model::AppSettings>(sim_.defaults);
    peer_ = test::card("peer-1", "Büro");
    peer_.panelWidth = kW;
    peer_.panelHeight = kH;
  }
  void TearDown() override {
    // The order matters: the session goes first, then a second passes so that its delayed work,
    // such as destroying a display 0.3 s after a stop, still finds the simulation. Parked and
    // remaining displays follow while their display system is still set.
    session_.reset();
    queue_->advance(1);
    VirtualDisplayCache::destroyParked();
    for (auto& vd : VirtualDisplay::live()) vd->destroy();
    VirtualDisplay::useDisplaySystem(nullptr);
    services::Log::flush();
  }

  // The session on a scripted link of `kind` whose queue is the main one unless given, with
  // the capture of a 1280 x 720 desktop.
  void make(link::LinkKind kind = link::LinkKind::ethernet, base::ManualQueue* linkQueue = nullptr) {
    // A queue of its own lets a test hold back the work of the connection while the main queue
    // runs on.
    link_ = std::make_shared<ScriptedLink>(linkQueue ? *linkQueue : *queue_, kind);
    ScreenCapturer::Displays displays;
    displays.lookup = [this](std::uint32_t id) -> base::Result<std::optional<PixelRect>> {
      // An unknown display is an empty result, not an error, so the capture goes on looking. The
      // flag is read at each lookup, which lets a test change the answer in the middle of a
      // search.
      if (!captureFindsDisplay_ || !sim_.displays->display(id)) return std::optional<PixelRect>();
      return std::optional<PixelRect>(PixelRect{0, 0, kW, kH});
    };
    capturer_ = ScreenCapturer::create(std::move(displays), *queue_, screen_, audio_);
    SourceSession::Options options;
    // Queue and clock are the same object: advancing it fires timers and moves the time stamps by
    // the same amount.
    options.queue = &*queue_;
    options.clock = &*queue_;
    options.capturer = capturer_;
    options.compression = compression_;
    session_ = SourceSession::create(link_, peer_, options);
    // Keeps each report in order, so the size tells how often the end was reported. A nullopt
    // entry is an end without a text. make() does not clear the list.
    session_->onEnded = [this](std::optional<std::string> text) { ended_.push_back(std::move(text)); };
  }
  // Started, with the mode selected and the capture running.
  void startRunning() {
    make();
    session_->start(*settings_);
    // Two seconds cover the mode selection and the start of the capture; at 0.5 s the capture has
    // not been started yet. The assertion below leaves only this helper when it fails, not the
    // calling test.
    queue_->advance(2);
    ASSERT_EQ(screen_->running(), 1);
  }
  void paint(std::uint32_t colour) {
    screen_->paint({0, 0, kW, kH}, colour);
    queue_->runPending();
  }
  // Finishes the video sends that the link still holds, then runs what their completion has
  // queued, so that the next picture does not meet an unfinished one.
  void completeVideos() {
    while (link_->waitingVideos() > 0) link_->completeVideo();
    queue_->runPending();
  }
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    // Cuts the 11 characters of the prefix, so "Orvelline: Sender: x" becomes "Sender: x". A line
    // shorter than the prefix would make substr throw.
    for (const auto& line : sim_.systemLog->lines())
      lines.push_back(line.substr(std::string("Orvelline: ").size()));
    return lines;
  }
  // Compares whole lines, not parts of them: an EXPECT_FALSE on this also passes when the wording
  // differs in a single character.
  bool logged(const std::string& line) const {
    auto lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Searches by the session's own reason, so anything else that is held does not count.
  bool keepAwakeHeld() const {
    for (const auto& [id, a] : sim_.power->held()) {
      if (a.name == SourceSession::kKeepAwakeReason) return true;
    }
    return false;
  }
  bool muted() const { return sim_.sound->device()->muted.value_or(false); }
  // Changes a copy of the current device and sets it again, which keeps its other fields as they
  // were.
  void setMuted(bool m) {
    auto d = *sim_.sound->device();
    d.muted = m;
    sim_.sound->setDevice(d);
  }

  // Declared first and therefore destroyed last: the members below, such as the settings built on
  // its defaults, go before it.
  test::SimSet sim_;
  test::ScopedMainQueue queue_;
  test::TempDir dir_;
  // Initialised from dir_, so it has to stay declared after it.
  test::ScopedEnv home_{"HOME", dir_.path().string()};
  std::unique_ptr<services::Loc> loc_;
  std::unique_ptr<model::AppSettings> settings_;
  model::DeviceInfo peer_;
  std::shared_ptr<platform::sim::SimScreenCapture> screen_ =
      std::make_shared<platform::sim::SimScreenCapture>(kW, kH);
  std::shared_ptr<platform::sim::SimAudioCapture> audio_ = std::make_shared<platform::sim::SimAudioCapture>();
  // Shared by the sessions a test makes one after another, so a switch set on it stays set until
  // the test puts it back.
  std::shared_ptr<RecordingCompression> compression_ = std::make_shared<RecordingCompression>();
  bool captureFindsDisplay_ = true;
  std::shared_ptr<ScriptedLink> link_;
  std::shared_ptr<ScreenCapturer> capturer_;
  std::shared_ptr<SourceSession> session_;
  Ended ended_;
};

// ---- start ---------------------------------------------------------------------------------

TEST_F(SourceSessionTest, StartSendsTheConfigurationThenAsksForDiagnosticsAndStreamsAKeyframe) {
  settings_->arrangement.set(model::Arrangement::extended);
  make();
  session_->start(*settings_);
  // Both messages leave within start() itself; the queue has not moved yet.
  ASSERT_EQ(link_->sent.size(), 2u);
  EXPECT_EQ(link_->sent[0], model::Control(control::StreamConfig{{kW, kH, false, 60}}));
  EXPECT_EQ(link_->sent[1], model::Control(control::RequestDiagnostics{}));
  EXPECT_EQ(session_->streamWidth(), kW);
  EXPECT_EQ(session_->streamHeight(), kH);
  ASSERT_TRUE(session_->virtualDisplay());
  const auto id = session_->virtualDisplay()->displayID();
  EXPECT_EQ(session_->virtualDisplay()->name(), "Büro (Orvelline)");
  EXPECT_TRUE(keepAwakeHeld());
  EXPECT_TRUE(
      logged("Sender: Start → Büro hevc 1280x720 hiDPI=true 10bit=false fps=60 8 Mbit/s, Weg=Ethernet "
             "eth0, Display-ID=" +
             std::to_string(id) + ", Anordnung=extended, Bildschirmaufnahme=true, Bedienungshilfen=true"));
  // Nothing is captured before the mode is selected and the displays are arranged.
  EXPECT_EQ(screen_->started(), 0);
  queue_->advance(2);
  // 1280 x 720 pixels at scale 2 are 640 x 360 points, and 1512 is the right edge of the default
  // panel, where an extended display is placed.
  EXPECT_TRUE(logged("Sender: Display-Modus 640x360 pt / 1280x720 px, Position (1512.0, 0.0), main=false"));
  EXPECT_TRUE(logged("Sender: starte Bildschirmaufnahme …"));
  EXPECT_TRUE(logged("Sender: Bildschirmaufnahme läuft"));
  auto packets = link_->packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_TRUE(packets[0].keyframe);
  EXPECT_EQ(link_->sentOf<control::Ping>().size(), 2u);  // at 0.5 s and 1.5 s
}

TEST_F(SourceSessionTest, MessagesBeforeStartAreNotTheSessions) {
  make();
  link_->receive(control::PauseVideo{true});  // no handler installed yet
  session_->start(*settings_);
  queue_->advance(2);
  // Had the early pause been kept for the session, the first picture would have been held back and
  // there would be no packet.
  EXPECT_EQ(link_->packets().size(), 1u);
}

TEST_F(SourceSessionTest, FailuresAtStartEndTheSessionWithTheirText) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
    bool parks;  // the display was held and is parked
  } cases[] = {
      {"the display is refused",
       [this] { sim_.displays->setVirtualFailure(platform::sim::VirtualFailure::refuse); },
       services::L("Das virtuelle Display konnte nicht erstellt werden."), false},
      {"a panel that fits to nothing", [this] { peer_.panelWidth = 1000000000000; },
       services::L("Das virtuelle Display konnte nicht erstellt werden."), false},
      {"no encoder", [this] { compression_->refuse = true; },
       services::L("Der Video-Encoder konnte nicht gestartet werden."), true},
      {"the capture never finds the display", [this] { captureFindsDisplay_ = false; },
       services::L("Bildschirmaufnahme fehlgeschlagen: %@",
                   services::L("Das virtuelle Display wurde von der Bildschirmaufnahme nicht gefunden.")),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture, so each one begins with the switches put back and then arranges
    // its own failure. That has to happen before make(), which hands peer_ to the new session.
    sim_.displays->setVirtualFailure(platform::sim::VirtualFailure::none);
    compression_->refuse = false;
    captureFindsDisplay_ = true;
    peer_.panelWidth = kW;
    ended_.clear();
    sim_.systemLog->clear();
    c.arrange();
    make();
    session_->start(*settings_);
    // Long enough for the capture to give up its search for the display; the other cases fail
    // earlier.
    queue_->advance(10);
    EXPECT_EQ(ended_, (Ended{c.text}));
    EXPECT_EQ(link_->closes, 1);
    EXPECT_TRUE(session_->stopped());
    EXPECT_TRUE(logged("Sender: Abbruch: " + c.text));
    // A failure after the display was obtained parks it for a later session. Where no display came
    // about, there is nothing to park.
    EXPECT_EQ(VirtualDisplayCache::parkedCount(), c.parks ? 1u : 0u);
    EXPECT_FALSE(keepAwakeHeld());
    // The close that follows reports nothing more.
    link_->end();
    queue_->runPending();
    EXPECT_EQ(ended_.size(), 1u);
    session_.reset();
    // A display left parked here would be counted in the next case as well.
    VirtualDisplayCache::destroyParked();
  }
  // The log is cleared at the top of each round, so this line comes from the last case.
  EXPECT_TRUE(logged("Sender: Bildschirmaufnahme FEHLER: displayNotFound"));
}

TEST_F(SourceSessionTest, ThePeersMillimetresAreClampedForTheDisplay) {
  peer_.panelWidthMM = 1e300;
  // NaN compares false with both bounds, so a plain clamp would hand it on; it has to arrive as 0.
  peer_.panelHeightMM = std::nan("");
  make();
  session_->start(*settings_);
  auto descriptor = sim_.displays->descriptorOf(session_->virtualDisplay()->displayID());
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->widthMM, kMaxPanelMM);
  EXPECT_EQ(descriptor->heightMM, 0);
}

TEST_F(SourceSessionTest, AStopDuringTheModeSelectionNeverStartsTheCapture) {
  make();
  session_->start(*settings_);
  queue_->advance(0.5);
  session_->stop();
  // Goes well past the moment at which the capture would have been started, so a step of the start
  // that survived the stop would show up.
  queue_->advance(5);
  EXPECT_EQ(screen_->started(), 0);
  EXPECT_FALSE(logged("Sender: starte Bildschirmaufnahme …"));
}

TEST_F(SourceSessionTest, AStopWhileTheCaptureLooksForTheDisplayLeavesNoCapture) {
  make();
  session_->start(*settings_);
  captureFindsDisplay_ = false;  // the capture keeps looking
  queue_->advance(1.5);
  session_->stop();
  // From now on a search that outlived the stop would succeed, and its capture would be left
  // running with no session to end it.
  captureFindsDisplay_ = true;
  queue_->advance(10);
  EXPECT_EQ(screen_->running(), 0);
  EXPECT_TRUE(ended_.empty());
}

// ---- the three ends --------------------------------------------------------------------------

TEST_F(SourceSessionTest, StopSendsByeAndDestroysTheDisplayAThirdOfASecondLater) {
  startRunning();
  const auto id = session_->virtualDisplay()->displayID();
  session_->stop();
  EXPECT_EQ(link_->closes, 1);
  EXPECT_EQ(screen_->running(), 0);
  EXPECT_FALSE(keepAwakeHeld());
  EXPECT_TRUE(sim_.displays->display(id).has_value());
  // 0.29 s and then 0.31 s after the stop: the two checks enclose the delay of 0.3 s.
  queue_->advance(0.29);
  EXPECT_TRUE(sim_.displays->display(id).has_value());
  queue_->advance(0.02);
  EXPECT_FALSE(sim_.displays->display(id).has_value());
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 0u);
  EXPECT_TRUE(ended_.empty());
  // The close that follows: a second teardown finds nothing, and the end carries no text.
  link_->end(base::makeError(base::Errc::io, "Verbindung zurückgesetzt"));
  queue_->advance(1);
  // The end is reported only when the link has closed. The link's error text is dropped because
  // the stop came from this side.
  EXPECT_EQ(ended_, (Ended{std::nullopt}));
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 0u);
}

TEST_F(SourceSessionTest, APeerCloseParksTheDisplayAndTheNextSessionTakesItBack) {
  startRunning();
  const auto id = session_->virtualDisplay()->displayID();
  link_->end(base::makeError(base::Errc::io, "Die Verbindung wurde unterbrochen."));
  queue_->runPending();
  EXPECT_EQ(ended_, (Ended{"Die Verbindung wurde unterbrochen."}));
  EXPECT_TRUE(session_->stopped());
  EXPECT_EQ(screen_->running(), 0);
  // After a stop() the display would be destroyed about now; after a close by the peer it stays
  // online and waits in the cache.
  queue_->advance(0.3);
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 1u);
  EXPECT_TRUE(sim_.displays->display(id).has_value());

  session_.reset();
  startRunning();
  // The same peer gets the same display ID back, and taking it empties the cache.
  EXPECT_EQ(session_->virtualDisplay()->displayID(), id);
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 0u);
}

TEST_F(SourceSessionTest, TheReceiversUserStopIsKnownBeforeTheEndIsReported) {
  startRunning();
  bool stoppedByPeer = false;
  // Replaces the handler of the fixture, so it has to fill ended_ itself. The flag is read inside
  // the callback because an owner decides there what to do next.
  session_->onEnded = [&](std::optional<std::string> text) {
    stoppedByPeer = session_->peerUserStopped();
    ended_.push_back(std::move(text));
  };
  link_->receive(control::UserStop{});
  link_->end();
  queue_->runPending();
  EXPECT_TRUE(stoppedByPeer);
  EXPECT_EQ(ended_, (Ended{std::nullopt}));
}

TEST_F(SourceSessionTest, ASecondEndDoesNothing) {
  startRunning();
  link_->end();
  queue_->runPending();
  session_->stop();  // the owner stops what already ended
  queue_->advance(1);
  EXPECT_EQ(ended_.size(), 1u);
  // The late stop() neither closes the link a second time nor destroys the display that the first
  // end parked.
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 1u);
  EXPECT_EQ(link_->closes, 1);
}

// ---- capture restarts --------------------------------------------------------------------------

TEST_F(SourceSessionTest, FiveCaptureRestartsThenTheSixthStopEndsTheSession) {
  startRunning();
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    screen_->stopAll(base::makeError(base::Errc::unavailable, "Anzeige weg"));
    queue_->runPending();
    EXPECT_TRUE(
        logged("Sender: Bildschirmaufnahme unterbrochen (Anzeige weg), Neustart " + std::to_string(n)));
    EXPECT_EQ(screen_->running(), 0);
    // The restart comes one second after the stop: not yet at 0.99 s, running at 1.01 s.
    queue_->advance(0.99);
    EXPECT_EQ(screen_->running(), 0);
    queue_->advance(0.02);
    EXPECT_EQ(screen_->running(), 1);
    // Ten seconds of running stay below the minute that would start the count again, so the five
    // rounds add up.
    queue_->advance(10);
  }
  EXPECT_TRUE(logged("Sender: Bildschirmaufnahme läuft wieder"));
  EXPECT_TRUE(ended_.empty());
  screen_->stopAll(base::makeError(base::Errc::unavailable, "Anzeige weg"));
  queue_->runPending();
  EXPECT_EQ(ended_, (Ended{services::L("Bildschirmaufnahme beendet: %@", "Anzeige weg")}));
  queue_->advance(1);
  EXPECT_EQ(screen_->running(), 0);
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 1u);
}

TEST_F(SourceSessionTest, ARestartedCaptureThatRunsAMinuteStartsTheCountAgain) {
  startRunning();
  auto stopAndRestart = [&] {
    screen_->stopAll(base::makeError(base::Errc::unavailable, "weg"));
    queue_->advance(1.01);
  };
  for (int n = 0; n < 5; ++n) stopAndRestart();
  // The first five restarts use up the allowance. Without a fresh count after this minute, the
  // next stop would be the sixth and end the session.
  queue_->advance(60);
  for (int n = 0; n < 5; ++n) stopAndRestart();
  EXPECT_TRUE(ended_.empty());
  EXPECT_TRUE(logged("Sender: Bildschirmaufnahme unterbrochen (weg), Neustart 1"));
  EXPECT_FALSE(logged("Sender: Bildschirmaufnahme unterbrochen (weg), Neustart 6"));
}

TEST_F(SourceSessionTest, ARestartAsksForAKeyframe) {
  startRunning();
  completeVideos();
  screen_->stopAll(base::makeError(base::Errc::unavailable, "weg"));
  queue_->advance(1.01);
  // The new capture's first picture may already be on its way; the next one is a keyframe.
  completeVideos();
  paint(0x00102030);
  auto packets = link_->packets();
  ASSERT_GE(packets.size(), 3u);
  EXPECT_FALSE(packets[packets.size() - 2].keyframe);
  EXPECT_TRUE(packets.back().keyframe);
}

TEST_F(SourceSessionTest, TheSafeEncoderInAnotherLayoutMovesTheCaptureToIt) {
  compression_->failNewSessions = true;
  compression_->softwareFormat = media::PixelFormat::i420;
  startRunning();  // the first picture fails
  // The encoder session that already exists goes on failing; only the one created in its place
  // works.
  compression_->failNewSessions = false;
  link_->dropVideo = true;
  for (int n = 0; n < 7; ++n) paint(0x00101010 * static_cast<std::uint32_t>(n + 1));
  auto submitted = compression_->submitted();
  ASSERT_EQ(compression_->created().size(), 2u);
  // The capture came up again in the new layout and its first picture went to the safe encoder.
  EXPECT_EQ(screen_->started(), 2);
  EXPECT_EQ(screen_->running(), 1);
  paint(0x00abcdef);
  submitted = compression_->submitted();
  // One picture from the start, seven painted, the first picture of the restarted capture and the
  // last paint make ten. Indexes 8 and 9 are therefore the two that belong to the safe encoder.
  ASSERT_EQ(submitted.size(), 10u);
  for (std::size_t i = 8; i < submitted.size(); ++i) {
    EXPECT_EQ(submitted[i].session, 2);
    EXPECT_EQ(submitted[i].format, media::PixelFormat::i420);
  }
  EXPECT_TRUE(submitted[8].key);
  // Just the two pictures of the safe encoder became packets; the eight before them gave none.
  EXPECT_EQ(link_->packets().size(), 2u);
  EXPECT_TRUE(ended_.empty());
}

// ---- control messages ----------------------------------------------------------------------------

TEST_F(SourceSessionTest, ControlMessagesReachTheOwnerOnTheMainQueue) {
  startRunning();
  std::vector<std::string> calls;
  session_->onStats = [&](double fps, double latency) {
    calls.push_back("stats " + std::to_string(std::lround(fps)) + " " + std::to_string(std::lround(latency)));
  };
  session_->onRemoteLevels = [&](float b, float v) {
    // In float arithmetic 0.7F * 10 rounds to exactly 7. Computed in double it would stay just
    // below and be cut to 6.
    calls.push_back("levels " + std::to_string(static_cast<int>(b * 10)) + " " +
                    std::to_string(static_cast<int>(v * 10)));
  };
  session_->onRemoteControlMode = [&](bool f) {
    calls.push_back(std::string("forwarding ") + (f ? "on" : "off"));
  };

  link_->receive(control::Pong{queue_->now() - 0.010});
  // The expected latency of 20 ms fits the 25 ms since this time stamp less half of the 10 ms
  // round trip from the Pong.
  link_->receive(control::FrameShown{queue_->now() - 0.025});
  link_->receive(control::ReceiverStats{59});
  link_->receive(control::RemoteLevels{0.3F, 0.7F});
  link_->receive(control::ControlMode{false});
  link_->receive(control::Hello{});  // not the sender's
  EXPECT_TRUE(calls.empty());        // nothing runs on the connection's queue
  queue_->runPending();
  EXPECT_EQ(calls, (std::vector<std::string>{"stats 59 20", "levels 3 7", "forwarding off"}));

  // Ping and WakeDisplay are answered while the message is being received, without a turn of the
  // main queue. The Pong returns the time of the Ping unchanged.
  link_->receive(control::Ping{42.5});
  EXPECT_EQ(link_->sentOf<control::Pong>(), (std::vector<control::Pong>{{42.5}}));
  link_->receive(control::WakeDisplay{});
  EXPECT_EQ(sim_.displayPower->trace.lines(), (std::vector<std::string>{"wake"}));
}

TEST_F(SourceSessionTest, PauseAndKeyframeRequestsFromTheReceiver) {
  startRunning();
  completeVideos();
  link_->receive(control::PauseVideo{true});
  queue_->runPending();
  paint(0x00FF0000);
  EXPECT_EQ(link_->packets().size(), 1u);
  EXPECT_TRUE(logged("Sender: Empfänger pausiert"));
  // Nothing is painted after this, so the second packet comes from the resume alone. It is a
  // keyframe because the receiver has missed pictures.
  link_->receive(control::PauseVideo{false});
  queue_->runPending();
  EXPECT_TRUE(logged("Sender: Empfänger setzt fort"));
  auto packets = link_->packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_TRUE(packets[1].keyframe);
  // A still screen: the request re-encodes the last picture.
  completeVideos();
  link_->receive(control::RequestKeyframe{});
  queue_->runPending();
  packets = link_->packets();
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_TRUE(packets[2].keyframe);
}

TEST_F(SourceSessionTest, DiagnosticsFromThePeerAreStoredWithinTheProducersLimits) {
  startRunning();
  // The log is cut at the front: its newest end, "Ende", has to survive. Of the ten crash entries
  // three are stored, each cut to the limit for one entry.
  const std::string log = std::string(2000000, 'a') + "Ende";
  std::vector<std::string> crashes(10, "=== Orvelline.crash\n" + std::string(600000, 'c'));
  link_->receive(control::Diagnostics{log, crashes});
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const auto folder = services::Diagnostics::remoteFolder();
  const std::string stored = read(folder / "Büro.log");
  EXPECT_EQ(stored.size(), services::Diagnostics::kMaxLogBytes);
  EXPECT_TRUE(stored.ends_with("Ende"));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(read(folder / ("Büro-crash-" + std::to_string(n) + ".txt")).size(),
              services::Diagnostics::kMaxCrashEntryBytes);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "Büro-crash-4.txt"));
}

TEST_F(SourceSessionTest, LocalDisplaySleepStopsPicturesAndSoundAndTheWakeSendsAKeyframe) {
  startRunning();
  completeVideos();
  std::vector<float> samples(2 * 480, 0.25F);
  platform::AudioBuffer buffer;
  buffer.frames = 480;
  // 480 frames of two floats are 960 samples, or 3840 bytes.
  buffer.buffers.emplace_back(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4);
  audio_->push(buffer);
  EXPECT_EQ(link_->audios.size(), 1u);

  session_->localDisplaySleep(true);
  queue_->runPending();
  paint(0x0000FF00);
  audio_->push(buffer);
  EXPECT_EQ(link_->packets().size(), 1u);
  EXPECT_EQ(link_->audios.size(), 1u);
  // The wake brings the second packet without a new paint, while sound returns only with the next
  // buffer; the one pushed during the sleep is not sent later.
  session_->localDisplaySleep(false);
  queue_->runPending();
  auto packets = link_->packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_TRUE(packets[1].keyframe);
  audio_->push(buffer);
  EXPECT_EQ(link_->audios.size(), 2u);
}

TEST_F(SourceSessionTest, ThePointerIsReportedOnTheDisplayAndSentAgainWithAKeyframe) {
  auto pointer = std::dynamic_pointer_cast<platform::sim::SimPointer>(platform::facilities().pointer);
  ASSERT_TRUE(pointer);
  settings_->arrangement.set(model::Arrangement::extended);  // the pointer, at (0, 0), is on the panel
  startRunning();
  EXPECT_TRUE(link_->sentOf<control::CursorPos>().empty());
  const auto bounds = sim_.displays->display(session_->virtualDisplay()->displayID())->bounds;
  // Positions are sent as fractions of the display. With bounds of 640 x 360 at (1512, 0) this is
  // the point (1672, 180), reported as 0.25 and 0.5.
  pointer->moveTo(platform::Point{bounds.x + bounds.width / 4, bounds.y + bounds.height / 2});
  platform::PointerImage image;
  image.image = media::RgbaImage{2, 2, std::vector<std::uint8_t>(16, 0xff)};
  pointer->show(image);
  queue_->advance(0.1);
  auto positions = link_->sentOf<control::CursorPos>();
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_TRUE(positions[0].visible);
  EXPECT_DOUBLE_EQ(positions[0].x, 0.25);
  EXPECT_DOUBLE_EQ(positions[0].y, 0.5);
  auto cursors = link_->sentOf<control::Cursor>();
  ASSERT_EQ(cursors.size(), 1u);
  EXPECT_EQ(cursors[0].displayWidth, kW / 2);  // points of the HiDPI display
  // The receiver asks for a keyframe: the pointer goes again with it.
  link_->receive(control::RequestKeyframe{});
  queue_->runPending();
  EXPECT_EQ(link_->sentOf<control::CursorPos>().size(), 2u);
  EXPECT_EQ(link_->sentOf<control::Cursor>().size(), 2u);
  // After the end nothing more is reported.
  session_->stop();
  pointer->moveTo(platform::Point{bounds.x + 10, bounds.y + 10});
  queue_->advance(0.5);
  EXPECT_EQ(link_->sentOf<control::CursorPos>().size(), 2u);
}

TEST_F(SourceSessionTest, InputAfterTheEndIsDroppedAndWhatIsHeldIsReleasedOnTheConnectionsQueue) {
  using platform::InputEventType;
  auto injection =
      std::dynamic_pointer_cast<platform::sim::SimInputInjection>(platform::facilities().inputInjection);
  ASSERT_TRUE(injection);
  auto types = [&] {
    std::vector<InputEventType> out;
    for (const auto& e : injection->events()) {
      if (const auto* key = std::get_if<platform::KeyInput>(&e)) out.push_back(key->type);
      if (const auto* mouse = std::get_if<platform::MouseInput>(&e)) out.push_back(mouse->type);
      if (std::holds_alternative<platform::ScrollInput>(e)) out.push_back(InputEventType::scrollWheel);
    }
    return out;
  };
  for (bool byPeer : {false, true}) {
    SCOPED_TRACE(byPeer ? "the receiver's userStop" : "stop()");
    injection->take();
    // A separate queue shows where the release happens: the main queue can run without it, and the
    // mouse button goes up only when this one runs.
    base::ManualQueue connectionQueue;
    make(link::LinkKind::ethernet, &connectionQueue);
    session_->start(*settings_);
    queue_->advance(2);
    link_->receive(control::Input{model::input::MouseButton{0, true, 0.5, 0.5, 1}});
    EXPECT_EQ(types(), (std::vector<InputEventType>{InputEventType::leftMouseDown}));
    if (byPeer) {
      link_->receive(control::UserStop{});
    } else {
      session_->stop();
    }
    // Both events arrive after the end has begun and must leave no trace. In the second round only
    // the userStop has been received and the main queue has not run yet.
    link_->receive(control::Input{model::input::MouseMove{0.6, 0.6}});
    link_->receive(control::Input{model::input::Key{0, true, 0}});
    if (byPeer) {
      link_->end();
      queue_->runPending();
    }
    EXPECT_EQ(types(), (std::vector<InputEventType>{InputEventType::leftMouseDown}));
    connectionQueue.runPending();
    EXPECT_EQ(types(),
              (std::vector<InputEventType>{InputEventType::leftMouseDown, InputEventType::leftMouseUp}));
    // Lets the delayed work on both queues run out before connectionQueue goes out of scope at the
    // end of the round.
    session_.reset();
    queue_->advance(1);
    connectionQueue.advance(1);
  }
}

// ---- the audio route ---------------------------------------------------------------------------

TEST_F(SourceSessionTest, RouteRemoteMutesTheOutputOnceAndMacRestoresTheFirstState) {
  for (bool before : {false, true}) {
    SCOPED_TRACE(before);
    setMuted(before);
    make();
    settings_->audioRoute.set(model::AudioRoute::remote);
    session_->start(*settings_);
    EXPECT_TRUE(muted());
    // Asking for the same route again must not save the state anew: it would record "muted", and
    // the return to mac would then leave an output muted that was not muted before.
    session_->setAudioRoute(model::AudioRoute::remote);
    EXPECT_TRUE(muted());
    session_->setAudioRoute(model::AudioRoute::mac);
    EXPECT_EQ(muted(), before);
    EXPECT_FALSE(sim_.defaults->value(LocalMute::kStateKey).has_value());
    session_->stop();
    session_.reset();
  }
}

TEST_F(SourceSessionTest, TheEndRestoresTheMuteAndASessionWithoutTheSoundNeverMutes) {
  setMuted(false);
  settings_->audioRoute.set(model::AudioRoute::remote);
  startRunning();
  EXPECT_TRUE(muted());
  // The saved state lives in the defaults for as long as the mute lasts, so a later run can undo
  // it if this one never gets to.
  EXPECT_TRUE(sim_.defaults->value(LocalMute::kStateKey).has_value());
  link_->end();
  queue_->runPending();
  EXPECT_FALSE(muted());
  EXPECT_FALSE(sim_.defaults->value(LocalMute::kStateKey).has_value());

  session_.reset();
  make();
  // Has to be set before start(), which would otherwise mute at once, since the settings still ask
  // for the remote route.
  session_->isAudioSession = false;
  session_->start(*settings_);
  queue_->advance(2);
  EXPECT_FALSE(muted());
  std::vector<float> samples(2 * 480, 0.25F);
  platform::AudioBuffer buffer;
  buffer.frames = 480;
  buffer.buffers.emplace_back(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4);
  audio_->push(buffer);
  EXPECT_TRUE(link_->audios.empty());
}

TEST_F(SourceSessionTest, AMuteLeftByARunThatIsGoneIsUndoneAtTheNextStart) {
  // A process that has ended: its pid is free.
  pid_t gone = fork();
  // _exit leaves the copied test process without running its exit handlers or flushing its buffers
  // a second time.
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // Until it is waited for, the ended child stays a zombie and its pid still counts as existing.
  waitpid(gone, nullptr, 0);
  struct Case {
    const char* name;
    pid_t pid;
    const char* previous;
    bool unmuted;
  } cases[] = {
      {"a crashed run", gone, "false", true},
      {"it was muted before that run", gone, "true", false},
      {"a run that still goes", getppid(), "false", false},
  };
  settings_->audioRoute.set(model::AudioRoute::both);  // the session itself mutes nothing
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setMuted(true);
    // The record holds the output device, its mute state before that run and the pid of the run.
    sim_.defaults->set(LocalMute::kStateKey,
                       std::vector<std::string>{"sim-output", c.previous, std::to_string(c.pid)});
    make();
    session_->start(*settings_);
    EXPECT_EQ(muted(), !c.unmuted);
    // The record of a dead run is removed even when the output rightly stays muted. That of a live
    // run stays, because that run still has to restore the output itself.
    EXPECT_EQ(sim_.defaults->value(LocalMute::kStateKey).has_value(), c.pid != gone);
    session_->stop();
    session_.reset();
  }
}

}  // namespace
}  // namespace orv::stream
