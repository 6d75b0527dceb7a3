/*
 * Runs the receiving side of a display stream as a whole: session, video sink, audio player and
 * input capture on simulated backends, with a ScriptedLink as the sender. Messages, frames and
 * pointer events go in through the link and the event tap; what comes out is read from the link's
 * sent messages, the window record, the log and the session's callbacks. Nothing runs by itself:
 * work posted to the main or the decode queue waits until a test runs that queue, and timers move
 * only with advance(). The tests use this to tell what is answered at once from what waits for the
 * main queue. Many check the exact order of messages, as held keys must be released before a
 * pause, a user stop or the close.
 */
#include "stream/receiver/DisplaySession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/VideoPacket.h"
#include "platform/KeyCodes.h"
#include "platform/sim/SimAudioPlayback.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimEventTap.h"
#include "platform/sim/SimPointer.h"
#include "platform/sim/SimVideoDecoding.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "services/SimSet.h"
#include "services/SystemControl.h"
#include "stream/receiver/CaptureRecord.h"
#include "support/ScriptedLink.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

namespace control = model::control;
namespace input = model::input;
using model::Control;
using platform::InputEventType;
using platform::TapEvent;
using T = InputEventType;

const std::vector<base::Bytes> kSets = {{0x67, 0x42, 0x00, 0x1f}, {0x68, 0xce, 0x38, 0x80}};

// Serialized, so the session has to parse the body as it would one from the network. Only
// keyframes carry the parameter sets, so a stream has to begin with one.
base::Bytes videoBody(bool key, double timestamp) {
  model::VideoPacket p;
  p.timestamp = timestamp;
  p.keyframe = key;
  if (key) p.parameterSets = kSets;
  p.data = {0, 0, 0, 3, 0x65, 0x88, 0x84};
  p.codec = model::VideoCodec::h264;
  return p.serialize().value();
}

// Coordinates are desktop points, not points of the window; dx is how far the mouse moved, which
// counts even when the pointer is stuck at an edge.
TapEvent tapEvent(T type, double x = 0, double y = 0, std::uint16_t code = 0, std::uint64_t flags = 0,
                  double dx = 0) {
  TapEvent e;
  e.type = type;
  e.location = {x, y};
  e.keyCode = code;
  e.flags = flags;
  e.deltaX = dx;
  return e;
}

// A backlight that stores levels in 16 steps, as a panel's driver does.
class SteppedBacklight final : public platform::Backlight {
 public:
  base::Result<std::vector<platform::BacklightDevice>> devices() override {
    return std::vector<platform::BacklightDevice>{{"panel", platform::BacklightKind::firmware}};
  }
  base::Result<float> level(const std::string&) override { return static_cast<float>(steps_) / 16; }
  base::Status setLevel(const std::string&, float level) override {
    // Rounds to the nearest step, so a level read back can differ from the one set: 0.3 * 16 = 4.8
    // becomes step 5, which reads as 0.3125.
    steps_ = static_cast<int>(std::lround(level * 16));
    return base::Status::success();
  }

 private:
  // Starts at full brightness, 16 of 16.
  int steps_ = 16;
};

// What the stream windows the session made did, and what their views reported.
struct WindowRecord {
  // `made` only grows, while `alive` falls again with each destroyed window. Together they show
  // both a window made twice and one left behind.
  int made = 0;
  int alive = 0;
  std::vector<std::string> calls;  // "present", "dismiss"
  int statusChanges = 0;
};

// Stands for the toolkit's window: a view of 1440 x 900 points (the primary panel's size).
class FakeWindow final : public StreamWindow {
 public:
  // Keeps a reference to the record, which must outlive the window; in the fixture the record is
  // declared before the session that owns the window.
  FakeWindow(std::shared_ptr<VideoView> view, WindowRecord& record)
      : view_(std::move(view)), record_(record) {
    ++record_.made;
    ++record_.alive;
    // No toolkit lays the view out here, so its size is set by hand. The picture's rectangle and
    // the pointer positions are worked out from it.
    view_->setBounds(1440, 900);
    view_->onChange = [this](VideoView::Change c) {
      if (c == VideoView::Change::status) ++record_.statusChanges;
    };
  }
  ~FakeWindow() override {
    // The callback holds `this`, and the view is shared and may live longer than the window.
    view_->onChange = nullptr;
    --record_.alive;
  }
  void present() override {
    presented_ = true;
    record_.calls.push_back("present");
  }
  void dismiss() override {
    presented_ = false;
    record_.calls.push_back("dismiss");
  }
  bool presented() const override { return presented_; }

 private:
  std::shared_ptr<VideoView> view_;
  WindowRecord& record_;
  bool presented_ = false;
};

// The session on sim backends and a scripted connection; the main queue's virtual clock is
// the media clock. The desktop: an external monitor of 1920 x 1080 points at the origin and
// the built-in panel of 1440 x 900 points right of it, the primary display that the stream
// window covers.
class DisplaySessionTest : public testing::Test {
 protected:
  // makeSession() comes last because it uses what the lines before it set up: displays, log file
  // and language.
  DisplaySessionTest() {
    platform::sim::SimPanel panel;
    panel.name = "eDP-1";
    panel.builtIn = true;
    panel.mode = {1440, 900, 1440, 900, 60, true};
    panel.modes = {panel.mode};
    panel.widthMM = 300;
    panel.heightMM = 190;
    // The order gives the layout: the monitor comes first and lies at the origin, the panel begins
    // at x = 1920.
    sim.scope->displays =
        std::make_shared<platform::sim::SimDisplaySystem>(std::vector<platform::sim::SimPanel>{
            platform::sim::SimDisplaySystem::externalMonitor(1920, 1080), panel});
    // The same objects the session works with, seen as their simulated types, so that tests can
    // deliver events and read the pointer's trace.
    tap = std::dynamic_pointer_cast<platform::sim::SimEventTap>(sim.scope->eventTap);
    pointer = std::dynamic_pointer_cast<platform::sim::SimPointer>(sim.scope->pointer);
    sim.scope->audioPlayback = playback;
    services::Log::setFile(home / "Library" / "Logs" / "Orvelline.log");
    // The expected texts are German, so the language is fixed and doesn't depend on the machine's
    // settings.
    services::Loc::shared().apply(services::AppLanguage::de);
    makeSession();
  }
  // The session goes first. Work it left on the two queues then runs while the other members still
  // exist, and the log is flushed before the temporary home is removed.
  ~DisplaySessionTest() override {
    session.reset();
    main->runPending();
    decodeQueue->runPending();
    services::Log::flush();
  }

  // Called by the constructor, and again by a test that needs a second session. It uses the
  // current `link`, so a new link has to be set before.
  void makeSession() {
    DisplaySession::Options o;
    o.windowFactory = [this](std::shared_ptr<VideoView> view) -> std::unique_ptr<StreamWindow> {
      return std::make_unique<FakeWindow>(std::move(view), windows);
    };
    o.settings = &*settings;
    o.clock = &*main;
    // Read anew at each call, so a test can set `wall` between two ticks. The media clock is
    // separate and moves only with the main queue.
    o.wallClock = [this] { return wall; };
    // Kept in the fixture as well, because tests reach the decoding layer through it, even after
    // the session has ended.
    sink = VideoSink::create(decoding, *main, decodeQueue);
    o.sink = sink;
    o.audio = AudioPlayer::create(playback);
    session = DisplaySession::create(link, test::card("sender-1", "Büro-Mac"), std::move(o));
    // The callbacks only collect values, so tests can check how often each came and in what order.
    session->onEnded = [this](std::optional<std::string> text) { ended.push_back(std::move(text)); };
    session->onForwardingChanged = [this](bool on) { forwardingReports.push_back(on); };
    session->onStats = [this](double fps) { stats.push_back(fps); };
    session->onConfig = [this](int w, int h) { configs.emplace_back(w, h); };
  }

  void start() {
    session->start();
    main->runPending();
  }
  // A video frame of the sender arrives and is handed to the layer, whose decoder keeps up.
  void show(bool key, double timestamp) {
    // Each step hands on to the next: the decode queue passes the frame to the layer, the layer
    // decodes it, and the main queue then runs what was posted about it. If one were left out, the
    // picture would stay halfway.
    link->receiveVideo(videoBody(key, timestamp));
    decodeQueue->runPending();
    layer().decodeAll();
    main->runPending();
  }
  platform::sim::SimDecodingLayer& layer() {
    // A cast to a reference throws for another type instead of giving null.
    return dynamic_cast<platform::sim::SimDecodingLayer&>(sink->layer());
  }
  // Also runs the main queue. Tests that want to see what happens before that call link->receive()
  // directly.
  void receive(const Control& message) {
    link->receive(message);
    main->runPending();
  }
  std::vector<std::string> logLines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : sim.systemLog->lines()) {
      // Finds the text anywhere in the line, not only at its beginning.
      if (line.find(prefix) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  std::vector<Control> sentSince(std::size_t mark) const { return link->sentSince(mark); }

  // Declared first, as the link, the sink and the session are built on it, and so destroyed last.
  test::ScopedMainQueue main;
  test::TempDir home;
  // Points HOME at the temporary directory, so nothing is written to the real one. It comes after
  // `home`, whose path it needs.
  test::ScopedEnv homeEnv{"HOME", home.path().string()};
  test::SimSet sim;
  test::OwnSettings settings;
  std::shared_ptr<platform::sim::SimEventTap> tap;
  std::shared_ptr<platform::sim::SimPointer> pointer;
  std::shared_ptr<platform::sim::SimVideoDecoding> decoding =
      std::make_shared<platform::sim::SimVideoDecoding>();
  std::shared_ptr<platform::sim::SimAudioPlayback> playback =
      std::make_shared<platform::sim::SimAudioPlayback>();
  std::shared_ptr<base::ManualQueue> decodeQueue = std::make_shared<base::ManualQueue>();
  std::shared_ptr<test::ScriptedLink> link = std::make_shared<test::ScriptedLink>(*main);
  std::shared_ptr<VideoSink> sink;
  WindowRecord windows;
  double wall = 1'000'000'001;  // seconds since 1970; not a multiple of 30
  // Declared after the things it uses, so it would go before them even without the reset in the
  // destructor.
  std::shared_ptr<DisplaySession> session;
  std::vector<std::optional<std::string>> ended;
  std::vector<bool> forwardingReports;
  std::vector<double> stats;
  std::vector<std::pair<int, int>> configs;
};

TEST_F(DisplaySessionTest, StartShowsTheConnectingWindowAndSendsExactlyTheForwardingPair) {
  // The session has existed since the fixture's constructor, but the window is made only by
  // start().
  EXPECT_EQ(windows.made, 0);
  EXPECT_TRUE(link->sent.empty()) << "nothing is sent before start()";
  start();

  ASSERT_NE(session->view(), nullptr);
  EXPECT_EQ(session->view()->status(), std::optional<std::string>("Verbinde mit Büro-Mac …"));
  EXPECT_EQ(windows.calls, std::vector<std::string>{"present"});
  // Compared as a whole list: a third message, or the two in another order, would fail.
  EXPECT_EQ(link->sent, (std::vector<Control>{control::PauseVideo{false}, control::ControlMode{true}}));
  EXPECT_EQ(forwardingReports, std::vector<bool>{true});
  EXPECT_TRUE(playback->latest().running);
  EXPECT_TRUE(tap->running());
  EXPECT_TRUE(tap->keyboardTaken()) << "forwarding is on: the keys go to the sender";
  const auto held = sim.power->held();
  // One hold, not one per part of the session.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.begin()->second.name, DisplaySession::kKeepAwakeReason);

  // Frames from the connection reach the sink and the player.
  link->receiveAudio(base::Bytes(8, 0));
  EXPECT_FALSE(playback->latest().scheduled.empty());

  // A second switch on sends both again, and the window is presented again.
  const std::size_t mark = link->sent.size();
  session->setForwarding(true, true);
  EXPECT_EQ(sentSince(mark), (std::vector<Control>{control::PauseVideo{false}, control::ControlMode{true}}));
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"present", "present"}));

  platform::sim::SimSoundVolume::Device output;
  // Only the volume is set. The 0.5 in the expected message is the brightness the simulated
  // backlight starts with.
  output.main = 0.25F;
  sim.sound->setDevice(output);
  session->sendLevels();
  EXPECT_EQ(link->sent.back(), Control(control::RemoteLevels{0.5F, 0.25F}));
}

TEST_F(DisplaySessionTest, EveryFourthPictureIsAcknowledgedWithItsOwnTimestampAndTheFirstHidesTheStatus) {
  start();
  show(false, 1.0);  // before any keyframe: dropped, and a keyframe is asked for
  EXPECT_EQ(link->sentOf<control::RequestKeyframe>().size(), 1u);
  const int statusChangesBefore = windows.statusChanges;

  // The timestamps run from 100.25 in quarters, so picture 4 has 101.0 and picture 8 has 102.0.
  // Quarters are exact in a double, which allows the comparison with ==. Pictures 9 and 10 don't
  // fill another group of four and stay unacknowledged, and the dropped frame from before is not
  // counted.
  for (int i = 1; i <= 10; ++i) {
    show(i == 1, 100 + i * 0.25);
    if (i == 1) {
      EXPECT_EQ(session->view()->status(), std::nullopt) << "the first picture hides the status";
    }
  }
  std::vector<double> acknowledged;
  for (const auto& m : link->sentOf<control::FrameShown>()) acknowledged.push_back(m.timestamp);
  EXPECT_EQ(acknowledged, (std::vector<double>{101.0, 102.0}));  // pictures 4 and 8
  // One change for ten pictures: the status is cleared by the first and not set again.
  EXPECT_EQ(windows.statusChanges, statusChangesBefore + 1) << "later pictures leave the status alone";
}

TEST_F(DisplaySessionTest, TheFifthDecoderFailureShowsItsTextInTheStatusLine) {
  start();
  show(true, 0);
  // Each round is a failure followed by a keyframe, so that a new picture can start after the
  // flush. The layer's own error text ends up in parentheses in the status.
  for (int i = 1; i <= 5; ++i) {
    layer().fail("kaputt");  // the decoder fails again after every flush
    show(true, i);
  }
  EXPECT_EQ(
      session->view()->status(),
      std::optional<std::string>("Das Bild kann auf diesem Mac nicht dekodiert werden (kaputt). Stelle auf "
                                 "dem sendenden Mac eine niedrigere Auflösung ein."));
}

TEST_F(DisplaySessionTest, TheStatisticsLineFollowsItsRuleWhileTheSenderHearsEverySecond) {
  start();
  // Two rules meet here: without pictures a line is written each second, with pictures only when
  // the whole seconds of the wall clock divide by 30. 1,000,000,020.7 is cut to 1,000,000,020,
  // which is 30 * 33,333,334. The report to the sender goes out each second in either case.
  struct Second {
    const char* name;
    int pictures;
    double wall;
    bool forwarding;
    const char* line;  // nullptr: no line
  } seconds[] = {
      {"no pictures: a line every second", 0, 1'000'000'001, true,
       "Empfänger: 0 Bilder/s, weitergeleitet=true"},
      {"pictures: quiet at other seconds", 3, 1'000'000'002, true, nullptr},
      {"pictures: a line at a second divisible by 30", 2, 1'000'000'020.7, true,
       "Empfänger: 2 Bilder/s, weitergeleitet=true"},
      {"the line tells whether input is forwarded", 0, 1'000'000'004, false,
       "Empfänger: 0 Bilder/s, weitergeleitet=false"},
  };
  double timestamp = 0;
  std::size_t linesBefore = 0;
  for (const auto& s : seconds) {
    SCOPED_TRACE(s.name);
    // Before the pictures and the tick, so the line of this second already shows the new state.
    if (!s.forwarding) session->setForwarding(false, true);
    for (int i = 0; i < s.pictures; ++i) {
      // Only the first picture of the whole test is a keyframe. The first row shows none, so it
      // falls into the second row.
      const bool key = timestamp == 0;
      timestamp += 1;
      show(key, timestamp);
    }
    // The session reads the wall clock at the tick, so it is set before the clock advances.
    wall = s.wall;
    linesBefore = logLines("Bilder/s").size();
    const std::size_t statsBefore = stats.size();
    // In two halves, to show that the tick comes neither early nor twice. Showing pictures doesn't
    // move the virtual clock, so the second begins where the last one ended.
    main->advance(0.5);
    EXPECT_EQ(stats.size(), statsBefore) << "the tick comes at one second, not before";
    main->advance(0.5);
    ASSERT_EQ(stats.size(), statsBefore + 1);
    EXPECT_EQ(stats.back(), s.pictures);
    EXPECT_EQ(session->fps(), s.pictures);
    EXPECT_EQ(link->sent.back(), Control(control::ReceiverStats{static_cast<double>(s.pictures)}));
    const auto lines = logLines("Bilder/s");
    if (s.line) {
      ASSERT_EQ(lines.size(), linesBefore + 1);
      EXPECT_NE(lines.back().find(s.line), std::string::npos) << lines.back();
    } else {
      EXPECT_EQ(lines.size(), linesBefore);
    }
  }
  main->advance(10);
  // One report per row and one for each of the ten seconds after, although forwarding is off by
  // then.
  EXPECT_EQ(link->sentOf<control::ReceiverStats>().size(), std::size(seconds) + 10);
}

TEST_F(DisplaySessionTest, TheLocalPointerIsDrawnAtOnceAndTheSendersPositionWaits) {
  start();
  // Read anew at each call, since the frame moves during the test.
  auto frame = [&] { return session->view()->pointerLayer().frame; };
  // The panel starts at x 1920; the 16:9 picture fills the 1440 x 900 view between bands
  // of 45 points: (2640, 450) is its centre.
  tap->deliver(tapEvent(T::mouseMoved, 2640, 450));
  // The picture is 1440 * 9 / 16 = 810 points high, so (2640 - 1920) / 1440 and (450 - 45) / 810
  // are both 0.5.
  EXPECT_EQ(link->sent.back(), Control(control::Input{input::MouseMove{0.5, 0.5}}));
  const auto local = frame();
  EXPECT_NEAR(local.x, 720, 1e-9);
  EXPECT_NEAR(local.y, 450, 1e-9);

  main->advance(0.25);
  receive(control::CursorPos{0.1, 0.1, true});
  EXPECT_EQ(frame(), local) << "0.25 s after a local move the sender's position is ignored";
  // Now half a second after the local move, and the sender's position is taken again: 0.1 * 1440 =
  // 144 across, and 0.1 * 810 = 81 below the band of 45.
  main->advance(0.25);
  receive(control::CursorPos{0.1, 0.1, true});
  EXPECT_NEAR(frame().x, 144, 1e-9);
  EXPECT_NEAR(frame().y, 45 + 81, 1e-9);

  // A click counts as a local move too.
  tap->deliver(tapEvent(T::leftMouseDown, 2640, 450));
  EXPECT_NEAR(frame().x, 720, 1e-9);
  // The click started the wait anew. Counted from the mouse move, the half second would have been
  // over by now.
  main->advance(0.25);
  receive(control::CursorPos{0.1, 0.1, true});
  EXPECT_NEAR(frame().x, 720, 1e-9);
}

TEST_F(DisplaySessionTest, ThePeerTurningForwardingOffReleasesHeldKeysBeforeThePauseAndIsNotAnswered) {
  start();
  // Held on purpose: the release that belongs to it never comes from the tap, so the session has
  // to make it up.
  tap->deliver(tapEvent(T::keyDown, 0, 0, 12, platform::keyflag::kShift));
  ASSERT_EQ(link->sent.back(), Control(control::Input{input::Key{12, true, platform::keyflag::kShift}}));
  const std::size_t mark = link->sent.size();
  receive(control::ControlMode{false});
  // The release carries no flags, although the key went down with shift. The flags message after
  // it clears the modifiers, and the pause comes last. A ControlMode in reply would fail this
  // comparison.
  EXPECT_EQ(sentSince(mark),
            (std::vector<Control>{control::Input{input::Key{12, false, 0}},
                                  control::Input{input::Flags{55, 0}}, control::PauseVideo{true}}));
  EXPECT_FALSE(session->forwarding());
  // The keys belong to this machine again.
  EXPECT_FALSE(tap->keyboardTaken());
  EXPECT_EQ(windows.calls.back(), "dismiss");
  EXPECT_EQ(forwardingReports, (std::vector<bool>{true, false}));

  // Back on at the peer's request: shown again, still no controlMode back.
  const std::size_t again = link->sent.size();
  receive(control::ControlMode{true});
  EXPECT_EQ(sentSince(again), (std::vector<Control>{control::PauseVideo{false}}));
  EXPECT_EQ(windows.calls.back(), "present");
}

TEST_F(DisplaySessionTest, TheToggleShortcutSwitchesForwardingAndTellsThePeer) {
  start();
  const std::size_t mark = link->sent.size();
  const std::uint64_t shortcut =
      platform::keyflag::kCommand | platform::keyflag::kOption | platform::keyflag::kControl;
  tap->deliver(tapEvent(T::keyDown, 0, 0, 36, shortcut));
  // The shortcut is noticed in the tap but acted on in the main queue, so without this call
  // nothing would have been sent yet.
  main->runPending();
  // Only the switch itself: the keys of the shortcut are not forwarded as input. The pause goes
  // before the mode, the same order as when switching on.
  EXPECT_EQ(sentSince(mark), (std::vector<Control>{control::PauseVideo{true}, control::ControlMode{false}}));
  // Works with forwarding off too, because the tap keeps listening while the keyboard is not
  // taken.
  tap->deliver(tapEvent(T::keyDown, 0, 0, 36, shortcut));
  main->runPending();
  EXPECT_TRUE(session->forwarding());
  EXPECT_EQ(link->sent.back(), Control(control::ControlMode{true}));
}

TEST_F(DisplaySessionTest, MapToVideoGivesFractionsOfTheShownPicture) {
  // The centre is also the answer for other points as long as there is no view to measure against.
  EXPECT_EQ(session->mapToVideo({2640, 450}), std::pair(0.5, 0.5)) << "no view before start()";
  start();
  struct Case {
    const char* name;
    platform::Point p;
    std::pair<double, double> expect;
  } cases[] = {
      {"the centre", {2640, 450}, {0.5, 0.5}},
      {"the picture's top left corner, below the band", {1920, 45}, {0, 0}},
      {"a quarter in", {1920 + 360, 45 + 202.5}, {0.25, 0.25}},
      {"left of the picture (the other display)", {100, 450}, {0, 0.5}},
      {"right of the picture", {3500, 450}, {1, 0.5}},
      {"in the black band above", {2640, 20}, {0.5, 0}},
      {"below the picture", {2640, 899}, {0.5, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [x, y] = session->mapToVideo(c.p);
    EXPECT_NEAR(x, c.expect.first, 1e-12);
    EXPECT_NEAR(y, c.expect.second, 1e-12);
  }
  // A picture with no size divides by 1: the view's points pass as they are.
  session->view()->setBounds(0, 0);
  // Both distances are below 1, so the limit to 0..1 can't hide a wrong divisor.
  const auto [x, y] = session->mapToVideo({1920.25, 0.75});
  EXPECT_NEAR(x, 0.25, 1e-12);
  EXPECT_NEAR(y, 0.75, 1e-12);
}

TEST_F(DisplaySessionTest, AnEdgePushSwitchesSidesWarpsThePointerAndSendsTheWarpPosition) {
  start();
  // Empties the trace, so that only the warps of this test are compared.
  pointer->trace.take();
  // Forwarding, with the sender on the left: a push against the right edge of the desktop
  // (3360 points wide) comes back here.
  for (double dx : {25.0, 25.0, 15.0}) tap->deliver(tapEvent(T::mouseMoved, 3359, 300, 0, 0, dx));
  // Taken after the pushes, which were still forwarded as mouse moves. The switch itself waits in
  // the main queue.
  std::size_t mark = link->sent.size();
  main->runPending();
  EXPECT_EQ(sentSince(mark), (std::vector<Control>{control::PauseVideo{true}, control::ControlMode{false}}));
  // The pointer comes out near the opposite edge, three points in, at the height where it left.
  EXPECT_EQ(pointer->trace.take(), std::vector<std::string>{"warp 3 300"});
  EXPECT_NE(
      logLines("Wechsel am Bildschirmrand").back().find("Empfänger: Wechsel am Bildschirmrand → dieser Mac"),
      std::string::npos);

  // Here, a push against the left edge goes to the sender.
  main->advance(1);
  for (double dx : {-25.0, -25.0, -15.0}) tap->deliver(tapEvent(T::mouseMoved, 0, 495, 0, 0, dx));
  mark = link->sent.size();
  main->runPending();
  // The fraction belongs to the place the pointer was warped to, not to where the push happened:
  // 1436 / 1440 across and 450 / 810 down. The message is compared with ==, so the values are
  // calculated here in the same way instead of being written out rounded.
  const double x = (3356.0 - 1920) / 1440;
  const double y = (495.0 - 45) / 810;
  // The position follows the mode, so the sender has the control before it gets a place for its
  // pointer.
  EXPECT_EQ(sentSince(mark), (std::vector<Control>{control::PauseVideo{false}, control::ControlMode{true},
                                                   control::Input{input::MouseMove{x, y}}}));
  EXPECT_EQ(pointer->trace.take(), std::vector<std::string>{"warp 3356 495"});
  EXPECT_NE(logLines("Wechsel am Bildschirmrand").back().find("→ Büro-Mac"), std::string::npos);
  EXPECT_NEAR(session->view()->pointerLayer().frame.x, x * 1440, 1e-9);
  // The echo holds back the sender's position as a local move does.
  receive(control::CursorPos{0.1, 0.1, true});
  EXPECT_NEAR(session->view()->pointerLayer().frame.x, x * 1440, 1e-9);
}

TEST_F(DisplaySessionTest, AnEdgeSwitchTowardsTheActiveSideDoesNothing) {
  start();
  pointer->trace.take();
  const std::size_t mark = link->sent.size();
  const std::size_t lines = logLines("Wechsel").size();
  // Forwarding already: a switch to the sender (the input capture cannot report it in this
  // state, a late one can) changes nothing.
  ASSERT_TRUE(static_cast<bool>(session->input().onEdgeSwitch));
  // Calls the handler directly, past the input capture and its own check of the state.
  session->input().onEdgeSwitch(true, {3356, 495});
  EXPECT_EQ(link->sent.size(), mark);
  // No warp either: the pointer would jump under the user's hand although nothing changed sides.
  EXPECT_TRUE(pointer->trace.take().empty());
  EXPECT_EQ(logLines("Wechsel").size(), lines);
}

TEST_F(DisplaySessionTest, ControlMessagesAreAnsweredOnTheConnectionsQueueOrPostedToTheMainQueue) {
  // Before start(), in place of the simulated backlight, which starts at 0.5.
  sim.scope->backlight = std::make_shared<SteppedBacklight>();
  start();
  std::size_t mark = link->sent.size();
  // These three go through the link itself, not through receive(), which would run the main queue
  // and hide when the answers were sent.
  link->receive(control::Ping{12.5});
  link->receive(control::SetBrightness{0.3F});
  link->receive(control::SetVolume{0.4F});
  // The answers go out at once, before the main queue ran; the brightness as read back
  // after setting (5 of 16 steps), not as asked.
  EXPECT_EQ(sentSince(mark), (std::vector<Control>{control::Pong{12.5}, control::RemoteLevels{0.3125F, 0.5F},
                                                   control::RemoteLevels{0.3125F, 0.4F}}));

  link->receive(control::StreamConfig{{1920, 1200, true, 60}});
  EXPECT_EQ(session->streamWidth(), 0) << "the fields change on the main queue";
  main->runPending();
  decodeQueue->runPending();
  EXPECT_NE(logLines("Empfänger: Stream").back().find("Empfänger: Stream 1920x1200 10bit=true fps=60"),
            std::string::npos);
  EXPECT_EQ(configs, (std::vector<std::pair<int, int>>{{1920, 1200}}));
  EXPECT_EQ(session->streamWidth(), 1920);
  EXPECT_EQ(session->streamHeight(), 1200);
  // 1920 / 1200 and 1440 / 900 are both 1.6, so the bands of the 16:9 picture are gone.
  EXPECT_EQ(session->view()->videoRect(), (platform::PointRect{0, 0, 1440, 900})) << "16:10 fills the panel";
  EXPECT_EQ(layer().removals(), 1) << "a new stream takes the last picture off";

  receive(control::SleepDisplay{});
  // The flag and the display are checked apart: the session remembers who put the display to
  // sleep, and waking clears both.
  EXPECT_TRUE(session->sleptBecauseOfPeer());
  EXPECT_TRUE(sim.displayPower->asleep());
  receive(control::WakeDisplay{});
  EXPECT_FALSE(session->sleptBecauseOfPeer());
  EXPECT_FALSE(sim.displayPower->asleep());

  // Four pixels of four bytes each, which is why the buffer has 16 bytes.
  const auto png = media::encodePng(media::RgbaImage{2, 2, std::vector<std::uint8_t>(16, 0xff)});
  ASSERT_TRUE(png.ok());
  receive(control::Cursor{*png, 1, 1, 16, 16, 1440});
  EXPECT_NE(session->view()->pointerLayer().image, nullptr);

  EXPECT_FALSE(session->peerUserStopped());
  receive(control::UserStop{});
  EXPECT_TRUE(session->peerUserStopped());

  // The answer carries the text of the log, so lines still waiting to be written have to be out
  // first.
  services::Log::flush();
  link->receive(control::RequestDiagnostics{});
  // Answered without running the main queue, like the ping.
  const auto diagnostics = link->sentOf<control::Diagnostics>();
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_NE(diagnostics[0].log.find("Empfänger: Stream 1920x1200"), std::string::npos);

  // Messages that are not the receiver's change nothing and are not answered.
  mark = link->sent.size();
  // All are valid messages, but they belong to the handshake or are such as a receiver sends
  // itself. The pause matters most: taken as meant for this side, it could switch the forwarding
  // that is checked at the end.
  const Control ignored[] = {control::Hello{},
                             control::Accept{},
                             control::Reject{"nein"},
                             control::RequestKeyframe{},
                             control::PauseVideo{true},
                             control::Pong{1},
                             control::FrameShown{1},
                             control::ReceiverStats{60},
                             control::RemoteLevels{1, 1},
                             control::Input{input::Key{1, true, 0}},
                             control::Diagnostics{}};
  for (const auto& m : ignored) receive(m);
  EXPECT_EQ(link->sent.size(), mark);
  EXPECT_TRUE(session->forwarding());
}

TEST_F(DisplaySessionTest, StopReleasesHeldKeysBeforeTheConnectionClosesAndTearsDownWithoutReporting) {
  start();
  tap->deliver(tapEvent(T::keyDown, 0, 0, 12));
  tap->deliver(tapEvent(T::keyDown, 0, 0, 13));
  session->stop();
  ASSERT_EQ(link->closes, 1);
  // Only what was sent before the link was closed, since a key release after that would not arrive
  // and the key would stay down on the sender.
  const std::vector<Control> beforeClose(
      link->sent.begin(), link->sent.begin() + static_cast<std::ptrdiff_t>(link->sentBeforeClose));
  std::vector<control::Input> ups;
  for (const auto& m : beforeClose) {
    // Collects all input messages, the two key presses as well. The checks below therefore look
    // for the releases by their content; only the flags have a fixed place, at the end.
    if (const auto* in = std::get_if<control::Input>(&m)) ups.push_back(*in);
  }
  ASSERT_GE(ups.size(), 3u);
  EXPECT_EQ(ups.back(), (control::Input{input::Flags{55, 0}}));
  EXPECT_NE(std::find(ups.begin(), ups.end(), (control::Input{input::Key{12, false, 0}})), ups.end());
  EXPECT_NE(std::find(ups.begin(), ups.end(), (control::Input{input::Key{13, false, 0}})), ups.end());
  EXPECT_EQ(link->sent.size(), link->sentBeforeClose) << "nothing after the close";

  // The teardown.
  EXPECT_EQ(windows.alive, 0);
  EXPECT_EQ(windows.calls.back(), "dismiss");
  // The view goes with the window; code that runs later has to cope with a null view.
  EXPECT_EQ(session->view(), nullptr);
  EXPECT_FALSE(playback->latest().running);
  EXPECT_FALSE(tap->running());
  EXPECT_TRUE(sim.power->held().empty());
  // A timer left behind would go on sending statistics over a closed connection.
  EXPECT_EQ(main->pendingTimers(), 0u) << "the statistics timer is gone";
  EXPECT_TRUE(ended.empty());

  // The connection's own close report still comes: onEnded once, with nothing.
  link->end(base::Error{base::Errc::failed, "Zeitüberschreitung"});
  main->runPending();
  EXPECT_EQ(ended, (std::vector<std::optional<std::string>>{std::nullopt}));
  // Safe to repeat: no window is made or torn down by it.
  session->stop();  // a second stop tears nothing down twice
  EXPECT_EQ(windows.made, 1);
}

TEST_F(DisplaySessionTest, AUserStopSentThroughTheSessionComesAfterTheKeyUps) {
  start();
  tap->deliver(tapEvent(T::keyDown, 0, 0, 12));
  const std::size_t mark = link->sent.size();
  // Sent through the session, not the link: the session lets go of held keys first, as the peer
  // may close when it reads the stop.
  session->send(control::UserStop{});
  EXPECT_EQ(sentSince(mark),
            (std::vector<Control>{control::Input{input::Key{12, false, 0}},
                                  control::Input{input::Flags{55, 0}}, control::UserStop{}}));
  session->stop();
  // The three messages from above and no more: the releases were noted, so stop() doesn't send
  // them again.
  EXPECT_EQ(link->sent.size(), mark + 3) << "nothing left to release at the stop";
}

TEST_F(DisplaySessionTest, TheConnectionsCloseTearsDownThenReportsItsErrorOnce) {
  start();
  // Here the peer's side ends the connection, so the error's text is passed on.
  link->end(base::Error{base::Errc::failed, "Verbindung abgebrochen"});
  EXPECT_TRUE(ended.empty()) << "reported on the main queue";
  // Until the main queue runs, the session is still complete, window included.
  EXPECT_EQ(windows.alive, 1);
  main->runPending();
  EXPECT_EQ(ended, (std::vector<std::optional<std::string>>{"Verbindung abgebrochen"}));
  EXPECT_EQ(windows.alive, 0);
  EXPECT_FALSE(tap->running());
  EXPECT_TRUE(sim.power->held().empty());
  EXPECT_EQ(session->mapToVideo({2640, 450}), std::pair(0.5, 0.5)) << "no view after the end";

  // Late messages that need the window or the view do nothing.
  const std::size_t mark = link->sent.size();
  receive(control::ControlMode{true});
  receive(control::CursorPos{0.2, 0.2, true});
  // Still possible because the fixture holds the sink. The picture must not lead to an
  // acknowledgement.
  show(true, 5);
  // Three seconds without a report show that the statistics have stopped.
  main->advance(3);
  EXPECT_EQ(link->sent.size(), mark);
  EXPECT_EQ(ended.size(), 1u);
}

TEST_F(DisplaySessionTest, ANormalCloseReportsNothingAndASessionGoneHearsNothing) {
  start();
  link->end();
  main->runPending();
  EXPECT_EQ(ended, (std::vector<std::optional<std::string>>{std::nullopt}));

  // A session that was stopped and let go before the close report: nothing runs.
  auto second = std::make_shared<test::ScriptedLink>(*main);
  // Set before makeSession(), which hands the current link to the new session. The old session is
  // released there, when the new one takes its place.
  link = second;
  ended.clear();
  makeSession();
  start();
  session->stop();
  // The link still lives and reports its end afterwards. Its callback must notice that the session
  // is gone and not touch it.
  session.reset();
  second->end();
  main->runPending();
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(windows.alive, 0);
}

}  // namespace
}  // namespace orv::stream
