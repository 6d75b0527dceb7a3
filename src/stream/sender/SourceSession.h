#pragma once
// The sending half of one streaming session: this computer shows its picture on one
// receiver. It owns everything the sender needs for that receiver: the connection the
// application state hands over once the peer accepted, the virtual display the receiver
// shows, the capture, the encoder and its frame flow, the pointer watcher and the input
// injector, a keep-awake assertion and the 1 s ping.
//
//   created --start()--> running --stop() (the user or the application)----------> stopped
//                                 --fail() (start, capture or encoder failure)---> stopped
//                                 --the connection closed (peer, network)---------> stopped
//
// stop() destroys the virtual display 0.3 s after the teardown; the two ends the session
// did not ask for park it in VirtualDisplayCache for a session that starts again soon.
// onEnded reports the end once (fail and the close; after stop() the close that follows
// reports it without a text); a stopped session ignores every late event.
//
// Threads: init, start, stop, the audio route, the local display sleep, the teardown, the
// close and capture-stopped handling and every callback to the owner run on the main queue.
// Control messages from the receiver are handled on the connection's queue, the receiver's
// input too; the injector lets go of what is held there at the end, after the last input
// it takes (input that comes after stop() or the receiver's userStop is dropped). The frame
// flow runs on the session's queue "orvelline.source" (internal/FrameFlow.h). Closures
// handed to other objects hold the session weakly.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Queue.h"
#include "base/Timer.h"
#include "link/LinkInfo.h"
#include "link/MediaLink.h"
#include "model/AppSettings.h"
#include "model/Control.h"
#include "model/DeviceInfo.h"
#include "services/PowerAssertion.h"
#include "stream/sender/CursorWatcher.h"
#include "stream/sender/InputInjector.h"
#include "stream/sender/LocalMute.h"
#include "stream/sender/ScreenCapturer.h"
#include "stream/sender/StreamPlan.h"
#include "stream/sender/VirtualDisplay.h"
#include "stream/sender/internal/FrameFlow.h"

namespace orv::stream {

// What a test replaces; the program passes nothing.
struct SourceSessionOptions {
  base::Queue* queue = nullptr;              // the frame flow's queue; nullptr: "orvelline.source"
  base::Clock* clock = nullptr;              // the media clock of pings and packets; nullptr: steady
  std::shared_ptr<ScreenCapturer> capturer;  // nullptr: on the installed facilities
  std::shared_ptr<platform::VideoCompression> compression;  // nullptr: the installed one
  std::shared_ptr<platform::Pointer> pointer;               // nullptr: the installed one
  std::shared_ptr<platform::InputInjection> injection;      // nullptr: the installed one
};

class SourceSession : public std::enable_shared_from_this<SourceSession> {
 public:
  // Capture restarts in a row before the session gives up, and how long a restarted
  // capture must run for the count to start again.
  static constexpr int kMaxCaptureRestarts = 5;
  static constexpr double kRestartDelay = 1.0;         // seconds after the stop
  static constexpr double kRestartResetDelay = 60.0;   // seconds after a good restart
  static constexpr double kDisplayReleaseDelay = 0.3;  // seconds after the teardown
  static constexpr const char* kKeepAwakeReason = "Orvelline überträgt den Bildschirm";
  static constexpr const char* kDisplayNameSuffix = " (Orvelline)";

  using Options = SourceSessionOptions;

  // Takes the connection over (its callbacks are installed by start()); nothing runs yet.
  static std::shared_ptr<SourceSession> create(std::shared_ptr<link::MediaLink> conn, model::DeviceInfo peer,
                                               Options options = {});
  ~SourceSession();
  SourceSession(const SourceSession&) = delete;
  SourceSession& operator=(const SourceSession&) = delete;

  // Builds and starts the stream; failures end the session through onEnded. Once.
  void start(const model::AppSettings& settings);
  // Ends the session at the user's or the application's request: bye, teardown, and the
  // virtual display destroyed. onEnded is not called from here.
  void stop();
  // Sends one control message to the receiver. Any thread.
  void send(const model::Control& message);
  // Where the sound plays: `mac` sends none; `remote` also mutes this computer's output
  // until the route changes or the session ends; `both` sends it and plays it here.
  void setAudioRoute(model::AudioRoute route);
  // This computer's screens went to sleep (true) or woke (false): no encoding and no sound
  // while they sleep, a keyframe at the wake.
  void localDisplaySleep(bool asleep);

  const link::LinkInfo& link() const { return link_; }
  const model::DeviceInfo& peer() const { return peer_; }
  int streamWidth() const { return streamWidth_; }
  int streamHeight() const { return streamHeight_; }
  // The receiver's user ended the session (userStop arrived before the end).
  bool peerUserStopped() const { return peerUserStopped_; }
  bool stopped() const { return stopped_; }
  // The display being streamed; empty before start and after the end.
  const std::shared_ptr<VirtualDisplay>& virtualDisplay() const { return vdisplay_; }

  // Set by the owner before start().
  bool isAudioSession = true;  // this session carries the sound
  int wirelessShare = 1;       // 1 + the other sessions on links that are not wired

  // Main queue.
  std::function<void(double fps, double latencyMs)> onStats;           // each receiverStats
  std::function<void(float brightness, float volume)> onRemoteLevels;  // each remoteLevels
  std::function<void(bool forwarding)> onRemoteControlMode;            // each controlMode
  // The session ended by itself; the text is shown to the user (none for a normal end).
  std::function<void(std::optional<std::string>)> onEnded;

  SourceSession(std::shared_ptr<link::MediaLink> conn, model::DeviceInfo peer,
                Options options);  // use create()

 private:
  // What the connection's queue needs; it never holds the session itself.
  struct ControlContext;
  static void handle(const ControlContext& context, const model::Control& message);

  void install();
  bool openDisplay(const StreamPlan& plan, const model::AppSettings& settings);
  void logStart(const StreamPlan& plan) const;
  void startCapture();
  void captureStarted(base::Status status);
  void captureStopped(std::optional<base::Error> error);
  void restartCapture();
  void encoderLayoutChanged(media::PixelFormat format);
  void closed(std::optional<base::Error> error);
  void fail(const std::string& message);
  void teardown(bool keepDisplay);
  media::PixelFormat captureFormat() const;

  const std::shared_ptr<link::MediaLink> conn_;
  const model::DeviceInfo peer_;
  const link::LinkInfo link_;
  base::Clock& clock_;
  const std::shared_ptr<internal::FrameFlow> flow_;
  const std::shared_ptr<ScreenCapturer> capturer_;
  const std::shared_ptr<platform::VideoCompression> compression_;
  const std::shared_ptr<InputInjector> injector_;
  // Set on the end and on userStop; read on the connection's queue before each input.
  const std::shared_ptr<std::atomic<bool>> inputClosed_ = std::make_shared<std::atomic<bool>>(false);
  CursorWatcher cursor_;

  // Main queue.
  std::shared_ptr<VirtualDisplay> vdisplay_;
  std::optional<services::PowerAssertion> keepAwake_;
  LocalMute mute_;
  std::optional<internal::EncoderParams> encParams_;
  media::PixelFormat inputFormat_ = media::PixelFormat::nv12;
  int streamWidth_ = 0;
  int streamHeight_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  bool stoppedByUser_ = false;
  bool peerUserStopped_ = false;
  int captureRestarts_ = 0;
  base::Timer restartTimer_;
  base::Timer restartResetTimer_;
};

}  // namespace orv::stream
