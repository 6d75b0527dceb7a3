#pragma once
// The receiving half of one streaming session: this computer lends its screen to one
// sender. It owns the connection the application state hands over once it accepted the
// sender's push, and the receiver's media: the sink that decodes, the view and the stream
// window that show the picture on the primary display, the audio player and the input
// capture that sends keyboard and mouse back. It answers the sender's control messages,
// acknowledges every fourth picture shown, reports the frame rate once a second, switches
// input forwarding (the owner's choice, the toggle shortcut, a push against the screen
// edge, the sender's request) and draws the local pointer on the picture at once.
//
//   created --start()--> showing (the status line says "Verbinde mit …" until the first
//   picture) --stop() (the owner) or the connection's close (bye, loss)--> ended
//
// Forwarding flips on and off any number of times while showing: while it is off the window
// is hidden, the sender pauses its video and the keyboard and mouse stay here. The end
// runs one teardown (idempotent); the connection's close reports onEnded once, after the
// teardown: with the error's text for a failed connection, with nothing for a normal end or
// after stop(). stop() itself reports nothing. Before the connection closes, held keys are
// let go on the sender (their key-ups go out before `bye`).
//
// Threads: start(), stop(), setForwarding(), the statistics tick, the teardown, the input
// callbacks and every callback to the owner run on the main queue. Control messages are
// handled on the connection's queue, where ping, brightness, volume and diagnostics are
// answered at once; whatever touches the window, the view or the session's fields is
// posted to the main queue. Frames are counted on the sink's decode queue under one lock.
// Closures handed to other objects never keep the session alive, and a session found gone
// does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/Clock.h"
#include "base/Timer.h"
#include "link/LinkInfo.h"
#include "link/MediaLink.h"
#include "model/AppSettings.h"
#include "model/Control.h"
#include "model/DeviceInfo.h"
#include "platform/DisplaySnapshot.h"
#include "services/PowerAssertion.h"
#include "stream/receiver/AudioPlayer.h"
#include "stream/receiver/InputCapture.h"
#include "stream/receiver/StreamWindow.h"
#include "stream/receiver/VideoSink.h"
#include "stream/receiver/VideoView.h"

namespace orv::stream {

struct DisplaySessionOptions {
  // Makes the stream window; required (the program passes QtStreamWindow::factory()).
  StreamWindowFactory windowFactory;
  // The input capture's fall-back for this program's own windows; null: none.
  std::shared_ptr<LocalInputMonitor> inputMonitor;
  model::AppSettings* settings = nullptr;  // nullptr: AppSettings::shared()
  // The media clock of the pointer echo, the edge push and the statistics tick; nullptr:
  // steady. Tests pass the ManualQueue that is the main queue.
  base::Clock* clock = nullptr;
  // Seconds since 1970, for the statistics line's 30 s rule; empty: the system clock.
  std::function<double()> wallClock;
  std::shared_ptr<VideoSink> sink;     // nullptr: on the installed decoding facility
  std::shared_ptr<AudioPlayer> audio;  // nullptr: on the installed playback facility
};

class DisplaySession : public std::enable_shared_from_this<DisplaySession> {
 public:
  static constexpr double kStatsInterval = 1.0;   // seconds between two ticks
  static constexpr double kCursorEchoHold = 0.3;  // the sender's cursorPos waits this long after a local move
  static constexpr int kAckEvery = 4;             // frameShown for every 4th picture
  static constexpr int kLogEverySeconds = 30;  // statistics with pictures: at wall seconds divisible by this
  static constexpr const char* kKeepAwakeReason = "Orvelline zeigt einen anderen Mac an";

  using Options = DisplaySessionOptions;

  // Takes the connection over (its callbacks are installed by start()); nothing runs and
  // nothing is sent yet.
  static std::shared_ptr<DisplaySession> create(std::shared_ptr<link::MediaLink> conn, model::DeviceInfo peer,
                                                Options options);
  ~DisplaySession();
  DisplaySession(const DisplaySession&) = delete;
  DisplaySession& operator=(const DisplaySession&) = delete;

  // Main queue, once, right after create().
  void start();
  // Main queue. Lets go of held keys on the sender, closes the connection (bye, then the
  // cancel 0.15 s later) and tears down. onEnded is not called from here.
  void stop();
  // Passes one message to the connection. A userStop sent from the main queue first lets
  // go of held keys, since the sender takes no input after it.
  void send(const model::Control& message);
  // remoteLevels with this computer's brightness and volume; the owner calls it once
  // after start(). Any thread.
  void sendLevels();
  // Main queue. Shows the window and sends pauseVideo(false) (or hides it and sends
  // pauseVideo(true), after letting go of held keys), on every call; with notifyPeer also
  // controlMode. Does nothing after the end.
  void setForwarding(bool on, bool notifyPeer);

  // A global point (display system points, y downwards) as fractions of the shown
  // picture, origin top left, each clamped to 0...1; (0.5, 0.5) without a view.
  std::pair<double, double> mapToVideo(platform::Point p);

  // Read by the owner (main queue).
  const link::LinkInfo& link() const { return link_; }
  const model::DeviceInfo& peer() const { return peer_; }
  bool forwarding() const { return forwarding_; }
  int streamWidth() const { return streamWidth_; }
  int streamHeight() const { return streamHeight_; }
  double fps() const { return fps_; }
  bool sleptBecauseOfPeer() const { return sleptBecauseOfPeer_; }
  void clearSleptBecauseOfPeer() { sleptBecauseOfPeer_ = false; }
  bool peerUserStopped() const { return peerUserStopped_; }
  bool ended() const { return ended_; }
  // What start() made; null before and after the end.
  const std::shared_ptr<VideoView>& view() const { return view_; }
  StreamWindow* window() const { return window_.get(); }
  InputCapture& input() { return *input_; }

  // Set by the owner before start(); all called on the main queue.
  std::function<void(std::optional<std::string>)> onEnded;  // once, after the teardown
  std::function<void(bool)> onForwardingChanged;            // at the end of every setForwarding
  std::function<void(double)> onStats;                      // every second: pictures shown
  std::function<void(int, int)> onConfig;                   // every streamConfig: its size

  DisplaySession(std::shared_ptr<link::MediaLink> conn, model::DeviceInfo peer,
                 Options options);  // use create()

 private:
  // The frame counters, shared with the sink's decode queue.
  struct Counters {
    std::mutex lock;  // held for the counter updates only
    int framesThisSecond = 0;
    std::int64_t frameCounter = 0;
    bool gotFirstFrame = false;
  };
  // What the connection's queue needs; it never holds the session itself.
  struct ControlContext;
  static void handle(const ControlContext& context, const model::Control& message);
  static void frameShown(const std::shared_ptr<Counters>& counters,
                         const std::weak_ptr<link::MediaLink>& conn,
                         const std::weak_ptr<DisplaySession>& session, double timestamp);

  void installConnection();
  void installSink();
  void installInput();
  void scheduleTick();
  void tick();
  void forwardInput(const model::InputEvent& event);
  void edgeSwitch(bool toRemote, platform::Point warp);
  void cursorPos(double x, double y, bool visible);
  void closed(std::optional<base::Error> error);
  void teardown();
  double wallSeconds() const;

  const std::shared_ptr<link::MediaLink> conn_;
  const model::DeviceInfo peer_;
  const link::LinkInfo link_;
  base::Clock& clock_;
  const std::function<double()> wallClock_;
  const StreamWindowFactory windowFactory_;
  const std::shared_ptr<VideoSink> sink_;
  const std::shared_ptr<AudioPlayer> audio_;
  const std::unique_ptr<InputCapture> input_;
  const std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
  platform::DisplaySnapshot displays_;

  // Main queue.
  std::shared_ptr<VideoView> view_;
  std::unique_ptr<StreamWindow> window_;
  base::Timer statsTimer_;
  double nextTick_ = 0;  // clock_ time of the next tick
  std::optional<services::PowerAssertion> keepAwake_;
  std::optional<double> lastLocalMouse_;  // clock_ time of the last forwarded or echoed mouse event
  bool forwarding_ = true;
  int streamWidth_ = 0;
  int streamHeight_ = 0;
  double fps_ = 0;
  bool sleptBecauseOfPeer_ = false;
  bool peerUserStopped_ = false;
  bool started_ = false;
  bool stopped_ = false;  // stop() was called: the close reports no text
  bool ended_ = false;    // the teardown ran
};

}  // namespace orv::stream
