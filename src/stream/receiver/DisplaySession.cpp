/*
 * Wires a connection, a decoder, an audio player, a window and an input capture into one running
 * session. start() installs the callbacks before it starts the audio, the input and the timer;
 * from then on pictures go from the connection to the sink, control messages through handle(), and
 * local input through forwardInput() back to the sender. Work from other queues carries weak
 * pointers and is posted to the main queue before it touches session fields; the frame counters
 * alone are shared directly, under their lock. stop(), closed() and the destructor meet in
 * teardown(), and ended_ turns late calls away.
 */
#include "stream/receiver/DisplaySession.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "base/Overloaded.h"
#include "base/Queue.h"
#include "platform/Facilities.h"
#include "services/Diagnostics.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "services/SystemControl.h"
#include "services/SystemInfo.h"

namespace orv::stream {
namespace {

namespace control = model::control;
using services::L;
using services::Log::info;

const char* boolText(bool v) { return v ? "true" : "false"; }

// The finite check comes first because std::clamp would hand NaN back unchanged. 1.7 gives 1,
// while NaN and either infinity give 0.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0; }

// Reads both levels at the moment of the call, so a reply sent after a change carries what the
// system reports, not what the peer asked for.
control::RemoteLevels currentLevels() {
  return {services::SystemControl::brightness(), services::SystemControl::volume()};
}

}  // namespace

std::shared_ptr<DisplaySession> DisplaySession::create(std::shared_ptr<link::MediaLink> conn,
                                                       model::DeviceInfo peer, Options options) {
  return std::make_shared<DisplaySession>(std::move(conn), std::move(peer), std::move(options));
}

// Members are initialised in the order the class declares them: link_ reads conn_, and input_
// takes clock_, so both sources must stay declared ahead of their users. conn must not be null,
// and a clock passed in the options is kept by reference and has to outlive the session.
DisplaySession::DisplaySession(std::shared_ptr<link::MediaLink> conn, model::DeviceInfo peer, Options options)
    : conn_(std::move(conn)),
      peer_(std::move(peer)),
      link_(conn_->linkInfo()),
      clock_(options.clock ? *options.clock : base::Clock::steady()),
      wallClock_(std::move(options.wallClock)),
      windowFactory_(std::move(options.windowFactory)),
      sink_(options.sink ? std::move(options.sink) : VideoSink::create()),
      audio_(options.audio ? std::move(options.audio) : AudioPlayer::create()),
      input_(
          std::make_unique<InputCapture>(options.settings ? *options.settings : model::AppSettings::shared(),
                                         std::move(options.inputMonitor), clock_)),
      displays_(platform::facilities().displays) {
  assert(windowFactory_);
}

DisplaySession::~DisplaySession() {
  // Also when the owner let go without an end: nothing of ours runs any more.
  sink_->onNeedKeyframe = nullptr;
  sink_->onShown = nullptr;
  sink_->onDecodeError = nullptr;
  // A session that never started has nothing to undo. One still running must lose its last owner
  // on the main queue, since teardown() asserts that queue.
  if (started_ && !ended_) teardown();
}

// ---- start -----------------------------------------------------------------------------------

void DisplaySession::start() {
  assert(base::Queue::main().isCurrent());
  // started_ is never reset, so a second call does nothing and an ended session cannot be started
  // again.
  if (started_) return;
  started_ = true;
  installConnection();
  installSink();
  view_ = std::make_shared<VideoView>(sink_->pictures());
  view_->setStatus(L("Verbinde mit %@ …", peer_.name));
  // The factory takes the view, so the view has to exist first. The window stays unseen by this
  // code until setForwarding() presents it below.
  window_ = windowFactory_(view_);
  audio_->start();
  // Callbacks go in before the capture runs, otherwise its first events would find nobody to take
  // them.
  installInput();
  input_->start();
  keepAwake_.emplace(services::PowerAssertion::preventSystemSleep(kKeepAwakeReason));
  // forwarding_ is already true, yet this call is needed: it presents the window and sends the
  // first PauseVideo{false} and ControlMode{true}. It relies on started_ being set above, as it
  // returns early otherwise.
  setForwarding(true, true);
  nextTick_ = clock_.now() + kStatsInterval;
  scheduleTick();
}

// The connection keeps the closure that holds this context, so an owning pointer to the connection
// in here would form a cycle and neither would be freed.
struct DisplaySession::ControlContext {
  std::weak_ptr<DisplaySession> session;  // locked on the main queue only
  link::MediaLink* conn;                  // the caller: alive during every call
  std::shared_ptr<VideoSink> sink;
};

void DisplaySession::installConnection() {
  ControlContext context{weak_from_this(), conn_.get(), sink_};
  conn_->setOnControl([context](const model::Control& message) { handle(context, message); });
  // The media closures share ownership of the sink and the player and know nothing of the session,
  // so data that arrives while the session goes away still has a live receiver.
  conn_->setOnVideo([sink = sink_](base::ByteView body) { sink->handle(body); });
  conn_->setOnAudio([audio = audio_](base::ByteView body) { audio->enqueue(body); });
  conn_->setOnClose([weak = weak_from_this()](std::optional<base::Error> error) {
    // teardown() needs the main queue, hence the hop. If the owner has dropped the session by the
    // time this runs, onEnded is not called.
    base::Queue::main().async([weak, error = std::move(error)] {
      if (auto self = weak.lock()) self->closed(error);
    });
  });
}

void DisplaySession::installSink() {
  std::weak_ptr<link::MediaLink> conn = conn_;
  sink_->onNeedKeyframe = [conn] {
    if (auto c = conn.lock()) c->send(control::RequestKeyframe{});
  };
  // The counters are captured as a shared pointer of their own, so a picture shown while the
  // session is being destroyed still counts into live memory.
  sink_->onShown = [counters = counters_, conn, weak = weak_from_this()](double timestamp) {
    frameShown(counters, conn, weak, timestamp);
  };
  sink_->onDecodeError = [weak = weak_from_this()](const std::string& text) {
    base::Queue::main().async([weak, text] {
      auto self = weak.lock();
      if (self && self->view_) self->view_->setStatus(text);
    });
  };
}

void DisplaySession::installInput() {
  // The session owns input_, which owns these closures; a strong pointer in them would keep the
  // session alive for ever.
  std::weak_ptr<DisplaySession> weak = weak_from_this();
  input_->mapPoint = [weak](platform::Point p) {
    auto self = weak.lock();
    return self ? self->mapToVideo(p) : std::pair{0.5, 0.5};
  };
  input_->onEvent = [weak](const model::InputEvent& event) {
    if (auto self = weak.lock()) self->forwardInput(event);
  };
  input_->onToggle = [weak] {
    // Reads forwarding_ when the shortcut arrives, not when the callback was installed, so each
    // toggle flips the current state.
    if (auto self = weak.lock()) self->setForwarding(!self->forwarding_, true);
  };
  input_->onEdgeSwitch = [weak](bool toRemote, platform::Point warp) {
    if (auto self = weak.lock()) self->edgeSwitch(toRemote, warp);
  };
}

// ---- frames and statistics ---------------------------------------------------------------------

void DisplaySession::frameShown(const std::shared_ptr<Counters>& counters,
                                const std::weak_ptr<link::MediaLink>& conn,
                                const std::weak_ptr<DisplaySession>& session, double timestamp) {
  // Results are copied out under the lock, and the posting and sending happen after its release,
  // so tick() never waits for the connection.
  std::int64_t count = 0;
  bool first = false;
  {
    std::lock_guard lock(counters->lock);
    ++counters->framesThisSecond;
    count = ++counters->frameCounter;
    first = !counters->gotFirstFrame;
    counters->gotFirstFrame = true;
  }
  if (first) {
    base::Queue::main().async([session] {
      auto self = session.lock();
      if (self && self->view_) self->view_->setStatus(std::nullopt);
    });
  }
  // Each count is taken under the lock and so is seen once: pictures 1 to 3 pass silently, picture
  // 4 is acknowledged with its own timestamp, then picture 8.
  if (count % kAckEvery == 0) {
    if (auto c = conn.lock()) c->send(control::FrameShown{timestamp});
  }
}

void DisplaySession::scheduleTick() {
  // With a due time of 11.0 and a run at 11.02, the next due time is 12.0 and the delay 0.98. The
  // closure holds a bare this, so teardown() must cancel the timer before the session is
  // destroyed.
  statsTimer_ = base::Queue::main().after(nextTick_ - clock_.now(), [this] {
    // Counted from the first due time, so that the ticks do not drift with the queue.
    nextTick_ += kStatsInterval;
    // Armed before tick() because onStats may stop the session: teardown() then cancels this new
    // timer. In the other order a timer would be armed after the end.
    scheduleTick();
    tick();
  });
}

void DisplaySession::tick() {
  int count = 0;
  {
    std::lock_guard lock(counters_->lock);
    // Reading and clearing under one lock means a picture counts in exactly one tick.
    count = std::exchange(counters_->framesThisSecond, 0);
  }
  fps_ = count;
  const auto wholeSeconds = static_cast<long long>(std::floor(wallSeconds()));
  // A tick without pictures is logged every time, one with pictures only on matching wall seconds:
  // 25 pictures are logged at second 1200 but not at 1201.
  if (count == 0 || wholeSeconds % kLogEverySeconds == 0) {
    info("Empfänger: " + std::to_string(count) + " Bilder/s, weitergeleitet=" + boolText(forwarding_));
  }
  conn_->send(control::ReceiverStats{fps_});
  if (onStats) onStats(fps_);
}

double DisplaySession::wallSeconds() const {
  if (wallClock_) return wallClock_();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---- control messages, on the connection's queue ------------------------------------------------

void DisplaySession::handle(const ControlContext& c, const model::Control& message) {
  // Work on the session's state goes to the main queue, in arrival order.
  auto onMain = [&c](auto fn) {
    // Handlers passed in here must capture values, as they can run after handle() has returned and
    // the message reference is no longer valid.
    base::Queue::main().async([weak = c.session, fn = std::move(fn)] {
      if (auto self = weak.lock()) fn(*self);
    });
  };
  std::visit(
      // One case per message the receiver answers; every other message is not the receiver's.
      base::Overloaded{
          [&](const control::StreamConfig& m) {
            const model::StreamConfig& s = m.config;
            info("Empfänger: Stream " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                 " 10bit=" + boolText(s.tenBit) + " fps=" + std::to_string(s.fps));
            // Done at once on this queue rather than posted, so the sink is reset before handle()
            // returns; only the size takes the way over the main queue.
            c.sink->reset();
            // A peer's absurd size cannot overflow the view's int sides.
            constexpr std::int64_t kMaxSide = 1 << 20;
            // Clamped as a 64-bit value before the cast: -1920 becomes 0 and 3000000 becomes
            // 1048576.
            const int w = static_cast<int>(std::clamp<std::int64_t>(s.width, 0, kMaxSide));
            const int h = static_cast<int>(std::clamp<std::int64_t>(s.height, 0, kMaxSide));
            onMain([w, h](DisplaySession& self) {
              self.streamWidth_ = w;
              self.streamHeight_ = h;
              // The fields are set first, so the owner's callback already reads the new size from
              // streamWidth() and streamHeight().
              if (self.onConfig) self.onConfig(w, h);
              if (self.view_) self.view_->setStreamSize(w, h);
            });
          },
          [&](const control::Ping& m) { c.conn->send(control::Pong{m.time}); },
          [&](const control::SetBrightness& m) {
            services::SystemControl::setBrightness(m.level);
            c.conn->send(currentLevels());
          },
          [&](const control::SetVolume& m) {
            services::SystemControl::setVolume(m.level);
            c.conn->send(currentLevels());
          },
          [&](const control::ControlMode& m) {
            // notifyPeer is false because the sender chose this mode itself; sending ControlMode
            // back would only echo its own request.
            onMain([on = m.forwarding](DisplaySession& self) { self.setForwarding(on, false); });
          },
          [&](const control::CursorPos& m) {
            onMain([m](DisplaySession& self) { self.cursorPos(m.x, m.y, m.visible); });
          },
          [&](const control::Cursor& m) {
            onMain([m](DisplaySession& self) {
              if (self.view_)
                self.view_->setRemoteCursor(m.png, m.hotX, m.hotY, m.width, m.height, m.displayWidth);
            });
          },
          [&](const control::SleepDisplay&) {
            onMain([](DisplaySession& self) {
              self.sleptBecauseOfPeer_ = true;
              services::SystemControl::sleepDisplayNow();
            });
          },
          [&](const control::WakeDisplay&) {
            onMain([](DisplaySession& self) {
              self.sleptBecauseOfPeer_ = false;
              services::SystemControl::wakeDisplay();
            });
          },
          [&](const control::RequestDiagnostics&) { c.conn->send(services::Diagnostics::collect()); },
          [&](const control::UserStop&) {
            // Only noted for the owner to read; the session runs on until the connection closes or
            // stop() is called.
            onMain([](DisplaySession& self) { self.peerUserStopped_ = true; });
          },
          [](const auto&) {},
      },
      message);
}

void DisplaySession::cursorPos(double x, double y, bool visible) {
  if (!view_) return;
  // A position from the sender lags behind the local mouse and would pull the pointer back. After
  // a local move at 10.0 one arriving at 10.2 is dropped, one at 10.4 is drawn.
  if (lastLocalMouse_ && !(clock_.now() - *lastLocalMouse_ > kCursorEchoHold)) return;
  view_->moveCursor(x, y, visible);
}

// ---- forwarding and input ------------------------------------------------------------------------

void DisplaySession::setForwarding(bool on, bool notifyPeer) {
  assert(base::Queue::main().isCurrent());
  // There is no early return when the state is unchanged, since start() needs the full run.
  // Requests posted before the end but run after it stop here.
  if (ended_ || !started_) return;
  // The key-ups and the modifiers' release go out before the pause.
  if (!on) input_->releaseHeldKeys();
  forwarding_ = on;
  input_->setForwarding(on);
  if (on) {
    if (window_) window_->present();
    conn_->send(control::PauseVideo{false});
  } else {
    if (window_) window_->dismiss();
    conn_->send(control::PauseVideo{true});
  }
  if (notifyPeer) conn_->send(control::ControlMode{on});
  // Called last, when the fields, the window and the outgoing messages are settled, so the owner
  // may call back into the session.
  if (onForwardingChanged) onForwardingChanged(on);
}

void DisplaySession::forwardInput(const model::InputEvent& event) {
  conn_->send(control::Input{event});
  // Stays empty for keys, modifiers and scrolling, so typing does not hold back the sender's
  // pointer positions.
  std::optional<std::pair<double, double>> at;
  if (const auto* m = std::get_if<model::input::MouseMove>(&event)) at = {m->x, m->y};
  if (const auto* b = std::get_if<model::input::MouseButton>(&event)) at = {b->x, b->y};
  if (!at) return;
  // The pointer is drawn where this computer's mouse is, without waiting for the sender.
  lastLocalMouse_ = clock_.now();
  if (view_) view_->moveCursor(at->first, at->second, true);
}

void DisplaySession::edgeSwitch(bool toRemote, platform::Point warp) {
  // The capture posts this call, so a toggle can have come first; a switch to the state already
  // reached is dropped and the pointer is not moved.
  if (ended_ || toRemote == forwarding_) return;
  info(std::string("Empfänger: Wechsel am Bildschirmrand → ") + (toRemote ? peer_.name : "dieser Mac"));
  setForwarding(toRemote, true);
  // X keeps the mouse and the pointer together: moving the pointer is all there is to do.
  if (auto pointer = platform::facilities().pointer) (void)pointer->warp(warp);
  if (!toRemote) return;
  // The sender gets the starting position at once instead of with the next mouse move, and the
  // echo hold keeps its older pointer position from being drawn.
  const auto [x, y] = mapToVideo(warp);
  conn_->send(control::Input{model::input::MouseMove{x, y}});
  lastLocalMouse_ = clock_.now();
  if (view_) view_->moveCursor(x, y, true);
}

// With the screen at (0, 0) and the picture at (0, 60) sized 1920x1080, the point (960, 330) gives
// (0.5, 0.25). A point in the bar above, at y = 20, gives a negative value that is clamped to 0.
std::pair<double, double> DisplaySession::mapToVideo(platform::Point p) {
  if (!view_) return {0.5, 0.5};
  // The window covers the primary display: its origin is the view's.
  platform::PointRect screen;
  if (auto d = displays_.display(services::SystemInfo::primaryDisplayID())) screen = d->bounds;
  const PointRect r = view_->videoRect();
  // A picture not laid out yet, with a side of 1 or less, divides by 1 instead of by zero.
  const double w = r.width > 1 ? r.width : 1;
  const double h = r.height > 1 ? r.height : 1;
  // View points run downwards like global ones, so no flip is needed.
  return {clamp01((p.x - screen.x - r.x) / w), clamp01((p.y - screen.y - r.y) / h)};
}

// ---- the ends ------------------------------------------------------------------------------------

void DisplaySession::send(const model::Control& message) {
  // The held keys belong to the main queue, so a UserStop sent from another thread goes out
  // without the key-ups.
  if (std::holds_alternative<control::UserStop>(message) && base::Queue::main().isCurrent() && !ended_) {
    input_->releaseHeldKeys();
  }
  conn_->send(message);
}

void DisplaySession::sendLevels() { conn_->send(currentLevels()); }

void DisplaySession::stop() {
  assert(base::Queue::main().isCurrent());
  // Set before the close, because closed() runs later and uses it to suppress the error text.
  stopped_ = true;
  // The key-ups must reach the sender: after bye it reads nothing more.
  if (!ended_) input_->releaseHeldKeys();
  conn_->close();
  teardown();
}

void DisplaySession::closed(std::optional<base::Error> error) {
  // Runs first so that onEnded finds ended() true and the window gone; after stop() it is a no-op.
  teardown();
  std::optional<std::string> text;
  if (error && !stopped_) text = error->text;
  // Emptied before the call, so a second close reports nothing and the callback may replace or
  // release what it belongs to.
  if (auto ended = std::exchange(onEnded, nullptr)) ended(text);
}

void DisplaySession::teardown() {
  assert(base::Queue::main().isCurrent());
  if (ended_) return;
  // Set before the parts are stopped, so a callback they trigger finds setForwarding() and
  // edgeSwitch() already closed.
  ended_ = true;
  statsTimer_.cancel();
  // May still emit key-ups through onEvent, which is why it comes before the view goes; called
  // from the destructor, the weak pointers no longer lock and nothing is sent.
  input_->stop();
  audio_->stop();
  if (window_) window_->dismiss();
  window_.reset();
  view_.reset();
  keepAwake_.reset();
  // The system pointer is blank only over the stream window, which has gone: nothing to show again.
}

}  // namespace orv::stream
