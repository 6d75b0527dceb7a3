/*
 * Runs one sending session from a receiver's connection to its end: it plans the stream, opens a
 * virtual display, builds the encoder, then starts the capture once the display's mode is
 * selected. Frames and sound go from the capturer's threads straight into the flow, which holds
 * the encoder. Session state changes on the main queue, while control messages arrive on the
 * connection's queue and post there what the owner must see. A capture that breaks off is
 * restarted a limited number of times. stop(), fail() and closed() meet in teardown(), which can
 * therefore run twice for one session.
 */
#include "stream/sender/SourceSession.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include "base/Overloaded.h"
#include "platform/Facilities.h"
#include "services/Diagnostics.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "services/SystemControl.h"
#include "stream/sender/VideoEncoder.h"
#include "stream/sender/VirtualDisplayCache.h"

namespace orv::stream {
namespace {

using services::L;
using services::Log::info;

constexpr const char* kDisplayFailed = "Das virtuelle Display konnte nicht erstellt werden.";
constexpr const char* kEncoderFailed = "Der Video-Encoder konnte nicht gestartet werden.";
constexpr const char* kCaptureFailed = "Bildschirmaufnahme fehlgeschlagen: %@";
constexpr const char* kCaptureEnded = "Bildschirmaufnahme beendet: %@";

const char* boolText(bool v) { return v ? "true" : "false"; }

// A number the way a Double prints by default: "1920.0", "0.5", "-3.25".
std::string decimalText(double v) {
  char buffer[64];
  // Without a format, to_chars gives the shortest text that reads back as the same value, so 64
  // characters are ample for a double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // A whole number comes out bare: 1920 gives "1920" and becomes "1920.0". Text with a point or an
  // exponent stays as it is, and so do infinities and NaN.
  if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// The capture's error as a log line names it: its case for a display the capture never
// found, else its own words.
std::string errorName(const base::Error& e) {
  return e.code == base::Errc::notFound ? "displayNotFound" : e.text;
}

}  // namespace

std::shared_ptr<SourceSession> SourceSession::create(std::shared_ptr<link::MediaLink> conn,
                                                     model::DeviceInfo peer, Options options) {
  return std::make_shared<SourceSession>(std::move(conn), std::move(peer), std::move(options));
}

// link_ and flow_ read conn_ because the parameter is already moved from, and flow_ copies
// options.compression because compression_ moves it away. Members are initialised in the order of
// their declaration in the class, so conn_ and clock_ have to be declared before flow_, and flow_
// before compression_.
SourceSession::SourceSession(std::shared_ptr<link::MediaLink> conn, model::DeviceInfo peer, Options options)
    : conn_(std::move(conn)),
      peer_(std::move(peer)),
      link_(conn_->linkInfo()),
      clock_(options.clock ? *options.clock : base::Clock::steady()),
      flow_(internal::FrameFlow::create(
          conn_, options.queue, clock_,
          options.compression ? options.compression : platform::facilities().videoCompression)),
      capturer_(options.capturer ? std::move(options.capturer) : ScreenCapturer::create()),
      compression_(options.compression ? std::move(options.compression)
                                       : platform::facilities().videoCompression),
      injector_(std::make_shared<InputInjector>(std::move(options.injection))),
      cursor_(base::Queue::main(), std::move(options.pointer)) {}

SourceSession::~SourceSession() {
  // Also when the owner let go without stop(): the ping ends, the encoder goes on q.
  flow_->stopPing();
  flow_->shutdown();
}

// ---- start ---------------------------------------------------------------------------------

void SourceSession::start(const model::AppSettings& settings) {
  assert(base::Queue::main().isCurrent());
  // A session is good for one start. A second call, or one after stop(), does nothing, since
  // neither flag is ever cleared here.
  if (started_ || stopped_) return;
  started_ = true;
  // The receiver's first messages may follow our accept at once: take the connection over
  // before anything that can take time.
  install();
  // Has to come before setAudioRoute() below. Otherwise mute() would take the mute left by a
  // crashed run for the user's own state, overwrite its record, and restore() would leave the
  // speakers silent.
  LocalMute::undoStale();

  StreamRequest request;
  request.peer = peer_;
  request.resolution = settings.resolution.get();
  request.colorMode = settings.colorMode.get();
  request.lowLatency = settings.lowLatency.get();
  request.linkKind = link_.kind;
  request.wirelessShare = wirelessShare;
  const std::optional<StreamPlan> plan = planStream(request);

  // A panel that gives no stream at all (a peer's absurd size) cannot become a display.
  if (!plan) return fail(L(kDisplayFailed));
  // Kept for restartCapture(), which has no plan at hand.
  streamWidth_ = plan->width;
  streamHeight_ = plan->height;
  if (!openDisplay(*plan, settings)) return fail(L(kDisplayFailed));

  // Held until teardown() resets it, so the computer does not go to sleep in the middle of a
  // session.
  keepAwake_.emplace(services::PowerAssertion::preventSystemSleep(kKeepAwakeReason));

  VideoEncoder::Params params;
  params.width = plan->width;
  params.height = plan->height;
  params.tenBit = plan->tenBit;
  params.bitrate = plan->bitrate;
  params.fps = plan->fps;
  params.lowLatency = settings.lowLatency.get();
  params.maxQuality = plan->maxQuality;
  params.codec = plan->codec;
  auto encoder = VideoEncoder::create(params, compression_, clock_);
  if (!encoder) return fail(L(kEncoderFailed));
  // Read before the encoder is moved into the flow. The capture is started with this layout, so
  // that frames arrive as the encoder reads them.
  inputFormat_ = encoder->inputFormat();
  encParams_ = internal::EncoderParams{plan->width, plan->height, plan->tenBit, plan->fps};
  flow_->onInputFormat = [weak = weak_from_this()](media::PixelFormat format) {
    base::Queue::main().async([weak, format] {
      if (auto self = weak.lock()) self->encoderLayoutChanged(format);
    });
  };
  // The encoder is in place before startCapture() below, so the first captured frame already finds
  // it.
  flow_->install(std::move(encoder), *encParams_, plan->codec, plan->maxOutstanding);

  // The capture's threads reach the flow only; a lock taken there is never the session's.
  std::weak_ptr<internal::FrameFlow> flow = flow_;
  capturer_->onVideo = [flow](media::FramePtr frame) {
    if (auto f = flow.lock()) f->captured(std::move(frame));
  };
  capturer_->onAudio = [flow](const platform::AudioBuffer& buffer) {
    if (auto f = flow.lock()) f->audio(buffer);
  };
  // The report can come on the capture's own thread, but captureStopped() calls capturer_->stop(),
  // which waits for that thread. Posting to the main queue avoids waiting for oneself.
  capturer_->onStopped = [weak = weak_from_this()](base::Error why) {
    base::Queue::main().async([weak, why = std::move(why)] {
      if (auto self = weak.lock()) self->captureStopped(why);
    });
  };

  // A session that does not carry the sound is treated as route mac, whatever the settings say: it
  // sends no audio and does not mute this computer.
  setAudioRoute(isAudioSession ? settings.audioRoute.get() : model::AudioRoute(model::AudioRoute::mac));
  logStart(*plan);

  // Sent before the capture starts, so the receiver learns size, depth and frame rate ahead of the
  // first frame.
  conn_->send(model::control::StreamConfig{{plan->width, plan->height, plan->tenBit, plan->fps}});
  conn_->send(model::control::RequestDiagnostics{});

  // The cursor works with the display's width in points. A HiDPI display has two pixels per point,
  // so a stream 3840 wide is 1920 points wide.
  const int pointWidth = plan->hiDPI ? plan->width / 2 : plan->width;
  cursor_.setDisplay(vdisplay_->displayID(), pointWidth);
  cursor_.onChange = [conn = conn_.get()](const model::Control& message) { conn->send(message); };
  cursor_.start();

  startCapture();
  flow_->startPing();
}

// Takes a parked display of the same name, size and scale when the cache has one, else creates it.
// The name is built from the peer's, so a receiver that returns can get its earlier display back.
// On false, vdisplay_ stays empty and teardown() has no display to release.
bool SourceSession::openDisplay(const StreamPlan& plan, const model::AppSettings& settings) {
  const std::string name = peer_.name + kDisplayNameSuffix;
  auto vd = VirtualDisplayCache::take(name, plan.width, plan.height, plan.hiDPI);
  if (!vd) {
    auto created =
        VirtualDisplay::create(name, plan.width, plan.height, plan.hiDPI,
                               {clampedPanelMM(peer_.panelWidthMM), clampedPanelMM(peer_.panelHeightMM)});
    if (!created.ok()) {
      info("Sender: virtuelles Display nicht erstellt: " + created.error().text);
      return false;
    }
    vd = std::move(*created);
  }
  // The arrangement applies with the mode selection of the capture start.
  VirtualDisplay::setSharedArrangement(settings.arrangement.get());
  vdisplay_ = std::move(vd);
  injector_->setDisplayID(vdisplay_->displayID());
  return true;
}

// Reads vdisplay_ without a check, so it may run only after openDisplay() has succeeded.
void SourceSession::logStart(const StreamPlan& plan) const {
  info("Sender: Start → " + peer_.name + " " + std::string(plan.codec.rawValue()) + " " +
       std::to_string(plan.width) + "x" + std::to_string(plan.height) + " hiDPI=" + boolText(plan.hiDPI) +
       " 10bit=" + boolText(plan.tenBit) + " fps=" + std::to_string(plan.fps) + " " +
       std::to_string(plan.bitrate / 1000000) + " Mbit/s, Weg=" + std::string(link_.kind.rawValue()) + " " +
       link_.interfaceName + ", Display-ID=" + std::to_string(vdisplay_->displayID()) +
       ", Anordnung=" + std::string(VirtualDisplay::arrangement().rawValue()) +
       ", Bildschirmaufnahme=" + boolText(services::SystemControl::hasScreenRecording()) +
       ", Bedienungshilfen=" + boolText(services::SystemControl::hasAccessibility()));
}

// The mode selection (which arranges the displays), then the capture. Each step looks
// whether the session ended meanwhile; a capture that comes up after the end is stopped.
void SourceSession::startCapture() {
  // The display is held weakly: the selection's timers belong to it, so a strong hold here
  // would keep it (and this callback) alive when the selection never ends.
  vdisplay_->selectBestMode(
      [weak = weak_from_this(), weakDisplay = std::weak_ptr<VirtualDisplay>(vdisplay_)] {
        auto self = weak.lock();
        auto vd = weakDisplay.lock();
        if (!self || !vd || self->stopped_) return;
        const auto display = vd->info();
        // Missing display information affects the log line only. The capture starts anyway, and
        // the capturer does its own looking for the display.
        const platform::DisplayMode mode = display ? display->mode : platform::DisplayMode{};
        const platform::PointRect bounds = display ? display->bounds : platform::PointRect{};
        info("Sender: Display-Modus " + std::to_string(mode.width) + "x" + std::to_string(mode.height) +
             " pt / " + std::to_string(mode.pixelWidth) + "x" + std::to_string(mode.pixelHeight) +
             " px, Position (" + decimalText(bounds.x) + ", " + decimalText(bounds.y) +
             "), main=" + boolText(display && display->main));
        info("Sender: starte Bildschirmaufnahme …");
        const auto& p = *self->encParams_;
        // inputFormat_ is read only now, so a layout change that came during the mode selection is
        // already included.
        self->capturer_->start(vd->displayID(), p.width, p.height, p.fps, self->inputFormat_,
                               [weak](base::Status status) {
                                 if (auto s = weak.lock()) s->captureStarted(std::move(status));
                               });
      });
}

void SourceSession::captureStarted(base::Status status) {
  // The ends set stopped_ before teardown() stops the capturer. The "cancelled" result of a start
  // that was still looking therefore returns here and is not reported as a failure.
  if (stopped_) {
    if (status.ok()) capturer_->stop();
    return;
  }
  if (status.ok()) {
    info("Sender: Bildschirmaufnahme läuft");
    return;
  }
  info("Sender: Bildschirmaufnahme FEHLER: " + errorName(status.error()));
  // A first start that fails ends the session at once. Only a capture that breaks off later goes
  // through the counted restarts.
  fail(L(kCaptureFailed, status.error().text));
}

// ---- capture restarts --------------------------------------------------------------------

void SourceSession::captureStopped(std::optional<base::Error> error) {
  if (stopped_ || !vdisplay_ || !encParams_) return;
  // The count starts again only after a restarted capture ran for a while.
  restartResetTimer_.cancel();
  ++captureRestarts_;
  info("Sender: Bildschirmaufnahme unterbrochen (" + (error ? error->text : std::string("-")) +
       "), Neustart " + std::to_string(captureRestarts_));
  // The count is raised before the test, so exactly kMaxCaptureRestarts restarts are tried in a
  // row. With a limit of 3, the fourth interruption would end the session.
  if (captureRestarts_ > kMaxCaptureRestarts) {
    fail(L(kCaptureEnded, error ? error->text : std::string()));
    return;
  }
  // The capturer keeps its streams after reporting an end and refuses start() while it holds them,
  // so it must be stopped before the restart.
  capturer_->stop();
  restartTimer_ = base::Queue::main().after(kRestartDelay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->restartCapture();
  });
}

void SourceSession::restartCapture() {
  if (stopped_ || !vdisplay_) return;
  const auto& p = *encParams_;
  capturer_->start(vdisplay_->displayID(), streamWidth_, streamHeight_, p.fps, inputFormat_,
                   [weak = weak_from_this()](base::Status status) {
                     auto self = weak.lock();
                     if (!self) return;
                     if (self->stopped_) {
                       if (status.ok()) self->capturer_->stop();
                       return;
                     }
                     // A failed restart counts as another interruption: it raises the count and
                     // waits for the next try, until the limit ends the session.
                     if (!status.ok()) return self->captureStopped(status.error());
                     info("Sender: Bildschirmaufnahme läuft wieder");
                     // A keyframe can be decoded on its own, so the picture after the gap does not
                     // depend on frames from before it.
                     self->flow_->keyframeNow();
                     // Coming up is not enough to clear the count. A capture that breaks off again
                     // within this delay has the timer cancelled by captureStopped(), so one that
                     // keeps dying early still reaches the limit.
                     self->restartResetTimer_ = base::Queue::main().after(kRestartResetDelay, [weak] {
                       if (auto s = weak.lock()) s->captureRestarts_ = 0;
                     });
                   });
}

// The safe encoder reads another layout: the capture changes to it, at once when it runs,
// else at its next start. A capture that cannot change counts as stopped (and restarts).
void SourceSession::encoderLayoutChanged(media::PixelFormat format) {
  if (stopped_) return;
  // Stored before the capture is asked to change, so that the next start uses the new layout even
  // if the change fails.
  inputFormat_ = format;
  auto changed = capturer_->changeFormat(format);
  // A failure while nothing is running needs no action, because the next start takes inputFormat_.
  if (!changed.ok() && capturer_->running()) captureStopped(changed.error());
}

// ---- the ends -------------------------------------------------------------------------------

void SourceSession::stop() {
  assert(base::Queue::main().isCurrent());
  // Closed first, so that input on the connection's queue is refused while the main queue is still
  // working through the teardown.
  inputClosed_->store(true);
  stopped_ = true;
  // Set before the close is reported, so that closed() passes no error text to the owner for an
  // end the user asked for.
  stoppedByUser_ = true;
  conn_->close();
  teardown(false);
}

void SourceSession::fail(const std::string& message) {
  // The first end wins: a later failure neither reports again nor tears down again.
  if (stopped_) return;
  stopped_ = true;
  info("Sender: Abbruch: " + message);
  conn_->close();
  teardown(true);
  // Cleared: the close that follows reports nothing more.
  if (auto ended = std::exchange(onEnded, nullptr)) ended(message);
}

// Also runs after stop() or fail() when the connection reports its close. It repeats teardown()
// without harm, because the display, the mute state and the power assertion were already given up.
// After stop() this is where the owner hears of the end, without a text; after fail() onEnded is
// already empty.
void SourceSession::closed(std::optional<base::Error> error) {
  stopped_ = true;
  teardown(true);
  std::optional<std::string> text;
  if (error && !stoppedByUser_) text = error->text;
  if (auto ended = std::exchange(onEnded, nullptr)) ended(text);
}

void SourceSession::teardown(bool keepDisplay) {
  flow_->stopPing();
  restartTimer_.cancel();
  restartResetTimer_.cancel();
  cursor_.stop();
  // The capturer goes before the flow: its stop() returns once its threads deliver nothing more,
  // so no frame reaches a flow that is shut down.
  capturer_->stop();
  flow_->shutdown();
  // On the connection's queue, behind any input it is handling: nothing is left held.
  inputClosed_->store(true);
  // The task owns the injector, so the keys are let go even if the session is destroyed before it
  // runs.
  conn_->callbackQueue().async([injector = injector_] { injector->releaseAll(); });
  mute_.restore();
  // The exchange leaves vdisplay_ empty, so in a second teardown nothing is released again and the
  // first call's keepDisplay decides. After stop() the display is destroyed, even though closed()
  // follows with true.
  if (auto vd = std::exchange(vdisplay_, nullptr)) {
    base::Queue::main()
        .after(kDisplayReleaseDelay,
               [vd, keepDisplay] {
                 // Parked after a failure or a lost connection, so that openDisplay() can take it
                 // again when the receiver reconnects.
                 if (keepDisplay) {
                   VirtualDisplayCache::park(vd);
                 } else {
                   vd->destroy();
                 }
               })
        .detach();
  }
  keepAwake_.reset();
}

// ---- control messages, on the connection's queue --------------------------------------------

struct SourceSession::ControlContext {
  // The connection keeps the handler that holds this context, and the session keeps the
  // connection. Strong references to the session or a strong conn would close a circle and neither
  // would be freed.
  std::weak_ptr<SourceSession> session;
  std::weak_ptr<internal::FrameFlow> flow;
  link::MediaLink* conn;  // the caller: alive during every call
  std::string peerName;
  std::shared_ptr<InputInjector> injector;
  std::shared_ptr<std::atomic<bool>> inputClosed;
};

void SourceSession::install() {
  // weak_from_this() is empty until a shared_ptr owns the object, which is why this is called from
  // start() and not from the constructor.
  ControlContext context{weak_from_this(), flow_, conn_.get(), peer_.name, injector_, inputClosed_};
  conn_->setOnControl([context](const model::Control& message) { handle(context, message); });
  conn_->setOnClose([weak = weak_from_this()](std::optional<base::Error> error) {
    base::Queue::main().async([weak, error] {
      if (auto self = weak.lock()) self->closed(error);
    });
  });
}

void SourceSession::handle(const ControlContext& c, const model::Control& message) {
  namespace control = model::control;
  // Work for the owner goes to the main queue, in arrival order.
  auto onMain = [&c](auto fn) {
    // The weak reference is copied, since c may be gone when the task runs. If the session has
    // ended its life by then, the work is dropped.
    base::Queue::main().async([weak = c.session, fn = std::move(fn)] {
      if (auto self = weak.lock()) fn(*self);
    });
  };
  auto flow = c.flow.lock();
  std::visit(
      // One case per message the sender answers; every other message is not the sender's.
      base::Overloaded{
          [&](const control::PauseVideo& m) {
            info(std::string("Sender: Empfänger ") + (m.paused ? "pausiert" : "setzt fort"));
            if (flow) flow->setPaused(m.paused);
          },
          [&](const control::Ping& m) { c.conn->send(control::Pong{m.time}); },
          [&](const control::Pong& m) {
            if (flow) flow->pong(m.time);
          },
          [&](const control::FrameShown& m) {
            if (flow) flow->frameShown(m.timestamp);
          },
          [&](const control::ReceiverStats& m) {
            // Read here and carried along as a value; 0 when the flow no longer exists.
            const double latency = flow ? flow->latency() : 0;
            onMain([fps = m.fps, latency](SourceSession& s) {
              if (s.onStats) s.onStats(fps, latency);
            });
          },
          [&](const control::RemoteLevels& m) {
            onMain([b = m.brightness, v = m.volume](SourceSession& s) {
              if (s.onRemoteLevels) s.onRemoteLevels(b, v);
            });
          },
          [&](const control::ControlMode& m) {
            onMain([forwarding = m.forwarding](SourceSession& s) {
              if (s.onRemoteControlMode) s.onRemoteControlMode(forwarding);
            });
          },
          [&](const control::Diagnostics& m) { services::Diagnostics::store(c.peerName, m.log, m.crashes); },
          [&](const control::Input& m) {
            // teardown() sets the flag and then queues releaseAll() on this same queue. An event
            // handled before the release is undone by it, and one that comes after finds the flag
            // set, so no key is pressed again behind the release.
            if (!c.inputClosed->load()) c.injector->handle(m.event);
          },
          [&](const control::RequestKeyframe&) {
            if (flow) flow->keyframeNow();
            onMain([](SourceSession& s) {
              // The cursor is used on the main queue only, and teardown() may have stopped it
              // before this task runs.
              if (!s.stopped_) s.cursor_.resend();
            });
          },
          [&](const control::WakeDisplay&) { services::SystemControl::wakeDisplay(); },
          [&](const control::UserStop&) {
            // Input ends at once on this queue, without waiting for the main queue. A close that
            // arrives later is posted behind the task below, so peerUserStopped_ is already set
            // when closed() calls onEnded.
            c.inputClosed->store(true);
            onMain([](SourceSession& s) { s.peerUserStopped_ = true; });
          },
          [](const auto&) {},
      },
      message);
}

// ---- the owner's controls ---------------------------------------------------------------------

void SourceSession::send(const model::Control& message) { conn_->send(message); }

void SourceSession::setAudioRoute(model::AudioRoute route) {
  // After the end, a late call must not mute the output that teardown() has just put back.
  if (stopped_) return;
  // Route mac sends nothing and remote sends and mutes; a route that is neither sends the sound
  // and leaves the local output audible. Repeating a route is harmless, since mute() and restore()
  // act only on a change.
  flow_->setSendAudio(route != model::AudioRoute::mac);
  if (route == model::AudioRoute::remote) {
    mute_.mute();
  } else {
    mute_.restore();
  }
}

void SourceSession::localDisplaySleep(bool asleep) { flow_->setDisplayAsleep(asleep); }

}  // namespace orv::stream
