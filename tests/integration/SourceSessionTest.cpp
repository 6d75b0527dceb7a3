// A sending session on the test run's Xvfb and PulseAudio, over a real loopback peer
// connection, against a receiver scripted here: what it gets first, a keyframe of the
// picture on the virtual display, the system's sound, the pointer, the rtt and latency
// its answers move, and the two ends (a stop destroys the display, a receiver that closes
// leaves it parked for the next session).

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/AsioTcp.h"

#include "base/SerialQueue.h"
#include "link/PeerConnection.h"
#include "media/PixelConvert.h"
#include "model/VideoPacket.h"
#include "platform/Facilities.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseSoundVolume.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/X11InputInjection.h"
#include "platform/linux/X11Pointer.h"
#include "platform/linux/X11ScreenCapture.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/FixedLanguages.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimFacilities.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "stream/sender/SourceSession.h"
#include "stream/sender/TestDecoder.h"
#include "stream/sender/VirtualDisplayCache.h"
#include "support/PeerTestSupport.h"
#include "support/TestSupport.h"
#include "support/Tone.h"

// Last: Xlib's macros (Status, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "X11ServerView.h"
#include "XorgTestServer.h"

extern char** environ;

namespace orv::stream {
namespace {

using namespace std::chrono_literals;
namespace control = model::control;

constexpr int kW = 1280;
constexpr int kH = 720;
constexpr double kTone = 440;

// The picture on the whole desktop: 80-pixel tiles of colours that follow their place,
// so that any display's part of it is known.
std::uint32_t desktopColour(int x, int y) {
  const auto tx = static_cast<std::uint32_t>(x / 80), ty = static_cast<std::uint32_t>(y / 80);
  return ((tx * 37 + ty * 11) % 200 + 30) << 16 | ((tx * 13 + ty * 29) % 200 + 30) << 8 |
         ((tx + ty) * 23 % 200 + 30);
}

// A second client that covers the whole framebuffer with the desktop picture, wherever
// the virtual displays come to lie.
class Painter {
 public:
  Painter() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, kSpan, kSpanH, 0, 24, InputOutput,
                            DefaultVisual(display_, screen), CWOverrideRedirect, &attrs);
    // The picture is the window's background: the server repaints it wherever the desktop
    // grows, without this client's help.
    Pixmap picture = XCreatePixmap(display_, window_, kSpan, kSpanH, 24);
    GC gc = XCreateGC(display_, picture, 0, nullptr);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSpan) * kBand);
    for (int top = 0; top < static_cast<int>(kSpanH); top += kBand) {
      for (int y = 0; y < kBand; ++y) {
        for (int x = 0; x < static_cast<int>(kSpan); ++x)
          pixels[static_cast<std::size_t>(y) * kSpan + static_cast<std::size_t>(x)] =
              desktopColour(x, top + y);
      }
      XImage* img = XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), kSpan, kBand, 32, kSpan * 4);
      XPutImage(display_, picture, gc, img, 0, 0, 0, top, kSpan, kBand);
      img->data = nullptr;
      XDestroyImage(img);
    }
    XFreeGC(display_, gc);
    XSetWindowBackgroundPixmap(display_, window_, picture);
    XFreePixmap(display_, picture);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~Painter() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  // Puts the pointer at a point of the framebuffer.
  void warp(int x, int y) {
    XWarpPointer(display_, None, RootWindow(display_, DefaultScreen(display_)), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

 private:
  static constexpr unsigned kSpan = 8192;
  static constexpr unsigned kSpanH = 1440;
  static constexpr int kBand = 64;
  Display* display_;
  Window window_ = 0;
};

// The receiving side of the loopback pair, scripted: it records what arrives, answers
// every ping with a pong after `pongDelay`, and reports every packet it got as shown.
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<link::PeerConnection> conn) : conn_(std::move(conn)) {
    conn_->onControl = [this](const model::Control& c) {
      if (const auto* ping = std::get_if<control::Ping>(&c)) {
        std::this_thread::sleep_for(pongDelay);
        conn_->send(control::Pong{ping->time});
      }
      std::lock_guard lock(mutex_);
      controls_.push_back(c);
      changed_.notify_all();
    };
    conn_->onVideo = [this](base::ByteView body) {
      auto packet = model::VideoPacket::parse(body);
      if (!packet) return;
      conn_->send(control::FrameShown{packet->timestamp});
      std::lock_guard lock(mutex_);
      packets_.push_back(std::move(*packet));
      changed_.notify_all();
    };
    conn_->onAudio = [this](base::ByteView body) {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i + 3 < body.size(); i += 4)
        left_.push_back(static_cast<std::int16_t>(body[i] | (body[i + 1] << 8)));
      changed_.notify_all();
    };
    conn_->onClose = [this](std::optional<base::Error>) {
      std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_all();
    };
  }
  ~Receiver() {
    conn_->onControl = nullptr;
    conn_->onVideo = nullptr;
    conn_->onAudio = nullptr;
    conn_->onClose = nullptr;
    conn_->queue().sync([] {});
  }

  // Waits until `done` holds for what arrived (checked under the lock).
  template <class Fn>
  bool waitFor(Fn done, std::chrono::milliseconds within = 5000ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return done(*this); });
  }

  std::vector<model::Control> controls_;
  std::vector<model::VideoPacket> packets_;
  std::vector<std::int16_t> left_;
  bool closed_ = false;
  std::chrono::milliseconds pongDelay{0};
  link::PeerConnection& conn() { return *conn_; }

  template <class T>
  std::vector<T> of() const {
    return test::controlsOf<T>(controls_);
  }

 private:
  std::shared_ptr<link::PeerConnection> conn_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

class SourceSessionX11Test : public testing::Test {
 protected:
  void SetUp() override {
    // The Xorg test server where there is one: its virtual displays have a CRTC, which the
    // pointer can reach. On Xvfb the pointer check switches the CRTC off for a moment.
    const auto xorg = test::xorgTestServer();
    if (!xorg.display.empty()) ::setenv("DISPLAY", xorg.display.c_str(), 1);
    onXorg_ = !xorg.display.empty();
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    if (std::getenv("PULSE_SERVER") == nullptr)
      GTEST_SKIP() << "no PULSE_SERVER (scripts/test starts PulseAudio)";
    facilities_.emplace(platform::makeSimFacilities());
    platform::Facilities& f = platform::facilities();
    auto x11 = platform::linux_::X11DisplaySystem::open();
    ASSERT_TRUE(x11.ok()) << x11.error().text;
    f.displays = *x11;
    auto pointer = platform::linux_::X11Pointer::open(display, f.displays);
    ASSERT_TRUE(pointer.ok()) << pointer.error().text;
    f.pointer = *pointer;
    auto injection = platform::linux_::X11InputInjection::open(display, f.displays);
    ASSERT_TRUE(injection.ok()) << injection.error().text;
    f.inputInjection = *injection;
    auto capture = platform::linux_::X11ScreenCapture::probe(display);
    ASSERT_TRUE(capture.ok()) << capture.error().text;
    f.screenCapture = *capture;
    auto sound = platform::linux_::PulseAudioCapture::probe();
    ASSERT_TRUE(sound.ok()) << sound.error().text;
    f.audioCapture = *sound;
    f.soundVolume = std::make_shared<platform::linux_::PulseSoundVolume>();
    f.videoCompression = std::make_shared<platform::linux_::FfmpegVideoCompression>();
    f.systemLog = log_;
    VirtualDisplay::useDisplaySystem(nullptr);

    // Real time on the main queue: the session's delays and the capture run as they will.
    base::Queue::setMain(&main_);
    services::Log::setFile(dir_ / "Orvelline.log");
    main_.sync([&] {
      loc_ = std::make_unique<services::Loc>(defaults_, std::make_shared<platform::sim::FixedLanguages>(),
                                             dir_.path());
      settings_ = std::make_unique<model::AppSettings>(defaults_);
      settings_->arrangement.set(model::Arrangement::extended);
      settings_->audioRoute.set(model::AudioRoute::remote);
      settings_->lowLatency.set(true);
    });
    ASSERT_EQ(test::runProgram({"pactl", "set-sink-mute", "@DEFAULT_SINK@", "0"}), 0);
    peer_ = test::card("receiver-1", "Studio");
    peer_.panelWidth = kW;
    peer_.panelHeight = kH;
    peer_.decoders = std::vector<std::string>{"h264"};
  }
  void TearDown() override {
    if (!facilities_) return;
    main_.sync([&] {
      for (auto& s : sessions_) {
        if (s) s->stop();
      }
    });
    std::this_thread::sleep_for(400ms);
    main_.sync([&] {
      sessions_.clear();
      VirtualDisplayCache::destroyParked();
      for (auto& vd : VirtualDisplay::live()) vd->destroy();
      settings_.reset();
    });
    receivers_.clear();
    pairs_.clear();
    services::Log::flush();
    base::Queue::setMain(previousMain_);
    VirtualDisplay::useDisplaySystem(nullptr);
    facilities_.reset();
    test::runProgram({"pactl", "set-sink-mute", "@DEFAULT_SINK@", "0"});
  }

  // A dialled connection for the session and the accepted one for the scripted receiver,
  // both through the handshake and authorised.
  std::pair<std::shared_ptr<link::PeerConnection>, Receiver*> connect() {
    auto pair = std::make_unique<Pair>();
    pair->out = link::PeerConnection::create(
        link::PeerConnection::Dial{"127.0.0.1", pair->listener.port(), std::nullopt},
        options("test-out", true, pair->trustOut));
    std::atomic<int> ready = 0;
    pair->out->onReady = [&] { ++ready; };
    pair->out->start();
    pair->in =
        link::PeerConnection::create(pair->listener.accept(), options("test-in", false, pair->trustIn));
    pair->in->onReady = [&] { ++ready; };
    pair->in->start();
    for (int i = 0; i < 500 && ready < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ready, 2) << "no handshake";
    pair->out->onReady = nullptr;
    pair->in->onReady = nullptr;
    pair->out->setAuthorized(true);
    pair->in->setAuthorized(true);
    receivers_.push_back(std::make_unique<Receiver>(pair->in));
    auto out = pair->out;
    pairs_.push_back(std::move(pair));
    return {out, receivers_.back().get()};
  }
  link::PeerConnection::Options options(std::string label, bool initiator, link::Trust& trust) {
    link::PeerConnection::Options o;
    o.label = std::move(label);
    o.initiator = initiator;
    o.trust = &trust;
    return o;
  }

  std::shared_ptr<SourceSession> startSession(std::shared_ptr<link::PeerConnection> conn) {
    std::shared_ptr<SourceSession> s;
    main_.sync([&] {
      s = SourceSession::create(conn, peer_);
      s->onEnded = [this](std::optional<std::string> text) {
        std::lock_guard lock(endedMutex_);
        ended_.push_back(std::move(text));
      };
      s->onStats = [this](double, double latency) { lastLatency_ = latency; };
      s->start(*settings_);
    });
    sessions_.push_back(s);
    return s;
  }
  platform::DisplayId displayOf(const std::shared_ptr<SourceSession>& s) {
    platform::DisplayId id = 0;
    main_.sync([&] {
      if (s->virtualDisplay()) id = s->virtualDisplay()->displayID();
    });
    return id;
  }
  bool online(platform::DisplayId id) { return platform::facilities().displays->display(id).has_value(); }
  bool logged(const std::string& part) {
    for (const auto& line : log_->lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  struct Pair {
    test::Listener listener;
    test::TempDir dir;
    link::Trust trustOut{dir / "out"};
    link::Trust trustIn{dir / "in"};
    std::shared_ptr<link::PeerConnection> out;
    std::shared_ptr<link::PeerConnection> in;
  };

  std::optional<test::ScopedFacilities> facilities_;
  base::Queue* previousMain_ = &base::Queue::main();
  base::SerialQueue main_{"test.main"};
  std::shared_ptr<platform::sim::CapturedSystemLog> log_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  std::shared_ptr<platform::sim::MemoryDefaults> defaults_ =
      std::make_shared<platform::sim::MemoryDefaults>();
  test::TempDir dir_;
  std::unique_ptr<services::Loc> loc_;
  std::unique_ptr<model::AppSettings> settings_;
  model::DeviceInfo peer_;
  std::vector<std::unique_ptr<Pair>> pairs_;
  std::vector<std::unique_ptr<Receiver>> receivers_;
  std::vector<std::shared_ptr<SourceSession>> sessions_;
  std::mutex endedMutex_;
  std::vector<std::optional<std::string>> ended_;
  std::atomic<double> lastLatency_{-1};
  bool onXorg_ = false;
};

TEST_F(SourceSessionX11Test, StreamsTheVirtualDisplayWithItsSoundAndEndsWithAStop) {
  Painter painter;
  ASSERT_TRUE(painter.ok());
  auto [conn, receiver] = connect();
  receiver->pongDelay = 20ms;
  auto session = startSession(conn);
  const platform::DisplayId id = displayOf(session);
  ASSERT_NE(id, 0u);

  // First the stream's configuration, then the request for diagnostics.
  ASSERT_TRUE(receiver->waitFor([](Receiver& r) { return r.controls_.size() >= 2; }));
  EXPECT_EQ(receiver->controls_[0], model::Control(control::StreamConfig{{kW, kH, false, 60}}));
  EXPECT_EQ(receiver->controls_[1], model::Control(control::RequestDiagnostics{}));

  // A keyframe within 3 s that shows the desktop's picture where the display lies.
  ASSERT_TRUE(receiver->waitFor([](Receiver& r) { return !r.packets_.empty(); }, 3000ms));
  model::VideoPacket first = receiver->packets_[0];
  EXPECT_TRUE(first.keyframe);
  EXPECT_EQ(first.codec, model::VideoCodec::h264);
  const auto where = platform::facilities().displays->display(id);
  ASSERT_TRUE(where.has_value());
  EXPECT_EQ(where->pixelBounds.width, kW);
  std::vector<std::uint8_t> expected(static_cast<std::size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t c = desktopColour(where->pixelBounds.x + x, where->pixelBounds.y + y);
      std::memcpy(&expected[(static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4], &c, 4);
    }
  }
  auto expectedFrame = media::makeFrame(kW, kH, media::PixelFormat::nv12);
  media::convertBgrx(expected.data(), kW * 4, *expectedFrame);
  test::TestDecoder decoder(model::VideoCodec::h264);
  ASSERT_TRUE(decoder.ok());
  auto pictures = decoder.decode(first);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_GT(test::lumaPsnr(pictures[0], *expectedFrame), 30);

  // The pointer on the display: its position as fractions of the display, and its image.
  // (On Xvfb with the CRTC off: the server keeps the pointer off a display without one.)
  std::optional<test::CrtcsOff> crtcsOff;
  if (!onXorg_) crtcsOff.emplace(painter.display());
  painter.warp(where->pixelBounds.x + kW / 4, where->pixelBounds.y + kH / 2);
  EXPECT_TRUE(receiver->waitFor([](Receiver& r) {
    for (const auto& p : r.of<control::CursorPos>()) {
      if (p.visible && std::abs(p.x - 0.25) < 0.01 && std::abs(p.y - 0.5) < 0.01) return true;
    }
    return false;
  })) <<
      [&] {
        std::string t;
        for (const auto& p : receiver->of<control::CursorPos>())
          t += std::to_string(p.x) + "," + std::to_string(p.y) + (p.visible ? " v; " : " -; ");
        return t;
      }();
  EXPECT_TRUE(receiver->waitFor([](Receiver& r) {
    auto cursors = r.of<control::Cursor>();
    return !cursors.empty() && !cursors.back().png.empty() && cursors.back().displayWidth == kW / 2;
  }));
  crtcsOff.reset();

  // The route `remote`: the speakers fall silent, the receiver still gets the tone.
  EXPECT_NE(test::commandOutput("pactl get-sink-mute @DEFAULT_SINK@").find("yes"), std::string::npos);
  test::writeTone(dir_ / "tone.raw", kTone, 1, 0.5);
  // The capture is live once its first buffer came (a new capture sink may take 2 s).
  ASSERT_TRUE(receiver->waitFor([](Receiver& r) { return !r.left_.empty(); }));
  ASSERT_EQ(test::runProgram({"pacat", "--playback", "--rate=48000", "--channels=2", "--format=s16le",
                              (dir_ / "tone.raw").string()}),
            0);
  EXPECT_TRUE(receiver->waitFor([](Receiver& r) { return test::toneIn(r.left_, kTone, 0.45); }));

  // The answers move the averages: the pongs, each 20 ms late, the round trip in the
  // statistics line; the shown frames the latency that comes with the receiver's statistics.
  auto rttLogged = [&] {
    for (const auto& line : log_->lines()) {
      auto at = line.find(" rtt=");
      if (at != std::string::npos && std::stoi(line.substr(at + 5)) >= 15) return true;
    }
    return false;
  };
  for (int i = 0; i < 300 && !rttLogged(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(rttLogged());
  receiver->conn().send(control::ReceiverStats{60});
  for (int i = 0; i < 100 && lastLatency_ <= 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(lastLatency_, 1);

  // stop(): bye, and the display goes 0.3 s later; the output's mute comes back.
  main_.sync([&] { session->stop(); });
  EXPECT_TRUE(online(id));
  EXPECT_TRUE(receiver->waitFor([](Receiver& r) { return r.closed_; }));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(online(id));
  EXPECT_NE(test::commandOutput("pactl get-sink-mute @DEFAULT_SINK@").find("no"), std::string::npos);
  std::lock_guard lock(endedMutex_);
  EXPECT_TRUE(ended_.empty() || ended_ == std::vector<std::optional<std::string>>{std::nullopt});
}

TEST_F(SourceSessionX11Test, AReceiverThatClosesLeavesTheDisplayParkedForTheNextSession) {
  Painter painter;
  ASSERT_TRUE(painter.ok());
  auto [conn, receiver] = connect();
  auto session = startSession(conn);
  const platform::DisplayId id = displayOf(session);
  ASSERT_TRUE(receiver->waitFor([](Receiver& r) { return !r.packets_.empty(); }, 3000ms));
  receiver->conn().close();
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(endedMutex_);
      if (!ended_.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  {
    std::lock_guard lock(endedMutex_);
    EXPECT_EQ(ended_, (std::vector<std::optional<std::string>>{std::nullopt}));
  }
  std::this_thread::sleep_for(500ms);
  std::size_t parked = 0;
  main_.sync([&] { parked = VirtualDisplayCache::parkedCount(); });
  EXPECT_EQ(parked, 1u);
  EXPECT_TRUE(online(id));

  auto [conn2, receiver2] = connect();
  auto again = startSession(conn2);
  EXPECT_EQ(displayOf(again), id);
  EXPECT_TRUE(receiver2->waitFor([](Receiver& r) { return !r.packets_.empty(); }, 3000ms));
}

}  // namespace
}  // namespace orv::stream
