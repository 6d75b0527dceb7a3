#pragma once
// The one object of the application core. It keeps the list of nearby computers, the
// running sessions in both directions, the outgoing attempt in progress and the one
// message for the user; it owns discovery, the gate for incoming connections and the
// keep-awake assertion, and it is the only place where sessions are made, ended and
// made again. The views observe its four published values and call its actions; the
// application entry calls start() once at launch and shutdown() at quit.
//
//   created (idle: nothing advertised, nothing observed)
//     --start()--> running: advertising, the gate, settings and power observed, the
//                  screens' and the system's sleep and wake observed, the 3 s tick
//     --shutdown()--> every session stopped (the process ends)
//
// Sessions: at most kMaxDisplays sending sessions (one per receiver, the first carries
// the sound) or one displaying session, never both. Each is registered from its begin
// until it is forgotten: when it ends by itself (ended), when the user ends it
// (disconnect, unpair), when the same computer connects again, or before system sleep.
// A forgotten session's late reports are dropped; its callbacks are let go on the next
// turn of the main queue, so that no session is destroyed inside its own callback.
//
// The published values tell their subscribers after the value is stored, so a view may
// read the derived values (displaySession(), canShowHere(), ...) while it is told.
//
// Thread: the main queue only. Callbacks from discovery, the power backend and the
// sessions are re-posted there or arrive there; every closure the object hands out holds
// it weakly and does nothing once it is gone.

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/PeerDiscovery.h"
#include "app/SessionInfo.h"
#include "app/Sessions.h"
#include "base/Clock.h"
#include "base/Published.h"
#include "base/Signal.h"
#include "base/Timer.h"
#include "link/DiscoveredPeer.h"
#include "link/Incoming.h"
#include "link/Pairing.h"
#include "link/PairingWindow.h"
#include "link/PeerLink.h"
#include "link/Trust.h"
#include "link/TxtRecord.h"
#include "model/AppSettings.h"
#include "model/DeviceInfo.h"
#include "model/Intent.h"
#include "platform/NoticeWatch.h"
#include "services/PowerAssertion.h"

namespace orv::app {

// What a test replaces; the program passes nothing.
struct AppStateOptions {
  model::AppSettings* settings = nullptr;    // nullptr: AppSettings::shared()
  std::shared_ptr<PeerDiscovery> discovery;  // empty: PeerDiscovery::onNetwork()
  std::optional<SessionFactory> sessions;    // nothing: SessionFactory::real()
  link::Trust* trust = nullptr;              // nullptr: Trust::shared()
  // The clock of start times, back-off and quick failures; nullptr: Clock::boot().
  base::Clock* clock = nullptr;
  // Opens the window of an incoming pairing request; empty: no window.
  link::PairingWindowFactory makeWindow;
  // The presentation mode; nothing: the user default "demo".
  std::optional<bool> demo;
  // This computer's card; nothing: SystemInfo::deviceInfo(SystemInfo::installID()).
  std::optional<model::DeviceInfo> me;
};

class AppState : public std::enable_shared_from_this<AppState> {
 public:
  using Options = AppStateOptions;
  template <class T>
  using Observed = base::Published<T, base::Notify::afterStore>;

  // The most computers this one sends its screen to at once.
  static constexpr int kMaxDisplays = 3;
  // U+2060 WORD JOINER: in front of every refusal that means busy.
  static constexpr std::string_view kBusyMark = "\u2060";
  // A session that ends sooner after its start counts as a quick failure.
  static constexpr double kQuickFailureSeconds = 60;
  // A level that stands still this long is sent to the receiver.
  static constexpr double kLevelDebounceSeconds = 0.05;
  // The period of the automatic reconnect and resume.
  static constexpr double kTickSeconds = 3.0;
  // How long a dialled computer may take to answer hello (a pairing stops the wait).
  static constexpr double kAnswerTimeoutSeconds = 8.0;
  // Least time since the last automatic reconnect, by the quick failures in a row (4 and
  // more use the last); the time must be strictly longer.
  static constexpr double kReconnectBackoff[] = {4, 8, 15, 30, 60};
  // More quick failures stop the automatic reconnect, resp. the resume.
  static constexpr int kMaxReconnectQuickFailures = 4;
  static constexpr int kMaxResumeQuickFailures = 2;
  // A resume stays armed this long without success; attempts are this far apart, the
  // longer spacing after more than kResumeFailuresBeforeSlow failed attempts.
  static constexpr double kResumeWindowSeconds = 1800;
  static constexpr double kResumeSpacingSeconds = 4;
  static constexpr double kResumeSlowSpacingSeconds = 30;
  static constexpr int kResumeFailuresBeforeSlow = 3;
  // A peer's refusal is shown with at most this many characters.
  static constexpr std::size_t kRefusalLength = 400;
  static constexpr const char* kKeepAwakeReason = "Orvelline: wartet auf Verbindung vom anderen Mac";

  // The program's instance, created on first use with the options given to
  // configureShared() (else the defaults); creating it starts nothing. It lives until the
  // process ends.
  static AppState& shared();
  // What the program's entry gives the instance (the pairing window of the user interface);
  // only before the first shared().
  static void configureShared(Options options);
  static std::shared_ptr<AppState> create(Options options = {});
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Nearby computers as discovery last reported them.
  Observed<std::vector<link::DiscoveredPeer>> peers{{}};
  // The running sessions in start order, one per session.
  Observed<std::vector<SessionInfo>> sessions{{}};
  // The peer of the outgoing attempt in progress.
  Observed<std::optional<std::string>> connectingPeerID{std::nullopt};
  // The one problem or status text for the user, translated; the main window shows it and
  // sets it to nothing when its banner is closed.
  Observed<std::optional<std::string>> message{std::nullopt};

  model::AppSettings& settings;
  // This computer's card, sent in hello and accept.
  const model::DeviceInfo& me() const { return me_; }
  // The presentation mode, read once at creation.
  bool demo() const { return demo_; }

  // Derived values for the views.
  std::optional<SessionInfo> displaySession() const;  // the first session with role display
  std::vector<SessionInfo> sourceSessions() const;    // the others, in order
  bool canAddDisplay() const;                         // no display and fewer than 3 receivers
  bool canShowHere() const;                           // no session at all
  bool isConnected(std::string_view peerID) const;

  // The two actions of the peer cards and the menu: send this computer's screen to that
  // computer (after asking for the permissions it needs), or show its screen here. At most
  // one attempt runs at a time; a refusal or failure leaves its text in `message`.
  void sendScreen(const link::DiscoveredPeer& peer);
  void showHere(const link::DiscoveredPeer& peer);

  // Once, at normal launch.
  void start();
  // Once, at quit: every session is stopped (each sends bye, none userStop); nothing is
  // forgotten, sent or republished.
  void shutdown();

  // The session panel: the sound moves to this receiver.
  void makeAudioDisplay(const std::string& peerID);
  // Ends the session with that peer, or, without a peer or when it is the only session,
  // all of them; each peer is told that the user ended it (userStop). A peer without a
  // session (a stale choice of a menu) ends nothing: it is only no longer remembered.
  void disconnect(const std::optional<std::string>& peerID);
  // Forgets a paired computer: ends its session, removes its key and every memory of it.
  void unpair(const std::string& peerID);
  // The session panel's sliders: the displaying computer's levels, sent once a level
  // stood still for kLevelDebounceSeconds, separately for each receiver.
  void setRemoteBrightness(const std::string& peerID, float level);
  void setRemoteVolume(const std::string& peerID, float level);
  // Keyboard and mouse of the displaying computer to the sending one, or not.
  void setForwarding(const std::string& peerID, bool on);

  // The connection roads begin a session once the greeting succeeded: a sending one with
  // the receiver's levels from its accept (0.5 and 0.5 on the accepting side), or a
  // displaying one.
  void beginSource(std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo& peer, float brightness,
                   float volume);
  void beginDisplay(std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo& peer);

  // The TXT record this computer advertises now.
  link::TxtDictionary txt() const;

  // State the views do not show, for diagnosis and tests.
  int quickFailures() const { return quickFailures_; }
  int resumeFailures() const { return resumeFailures_; }
  bool userDisconnected() const { return userDisconnected_; }
  bool resumeArmed() const { return resumeArmed_; }
  // The window of the pairing this computer started, while it is open.
  const std::shared_ptr<link::PairingWindow>& pairingWindow() const { return pairingWindow_; }
  bool keepingAwake() const { return appKeepAwake_.has_value(); }
  // Receivers in start order; the first carries the sound.
  const std::vector<std::string>& sourceOrder() const { return sourceOrder_; }

  explicit AppState(Options options);  // use create()

 private:
  // AppState.cpp: start-up, the record, keep-awake, sound, sleep.
  link::Trust& trust() const;
  std::string busyRefusal() const;
  // The sending sessions in start order.
  std::vector<std::shared_ptr<SendingSession>> sendingSessions() const;
  link::TxtDictionary txtWith(bool visibleAsDisplay, bool allowRemoteStart) const;
  void publishTXT();
  void publishTXT(const link::TxtDictionary& record);
  void updateAppKeepAwake(bool allowRemoteStart);
  void updateAudioRouting(model::AudioRoute route);
  void screensDidSleep();
  void screensDidWake();
  void systemWillSleep();
  void systemDidWake();
  void scheduleTick();
  bool holdParkedDisplays() const;

  // AppStateSessions.cpp: session management.
  using SessionChange = std::function<void(SessionInfo&)>;
  void update(const std::string& peerID, const SessionChange& change);
  void ended(const std::string& peerID, const std::optional<std::string>& reason);
  void forget(const std::string& peerID, bool reroute);
  void stopSession(const std::string& peerID, bool tellPeer);
  void throttle(const std::string& peerID, std::function<void()> work);
  static void dropCallbacks(SendingSession& session);
  static void dropCallbacks(DisplayingSession& session);
  void removeLastPeer(const std::string& peerID);
  void armResume(const std::string& reason);

  // AppStateConnect.cpp: the outgoing road, from the dial to the session or the reason why not.
  struct Greeting;
  void connect(const link::DiscoveredPeer& peer, model::Intent intent, bool automatic);
  void dialed(const link::DiscoveredPeer& peer, model::Intent intent, std::shared_ptr<link::PeerLink> conn,
              const std::optional<base::Error>& error);
  void handshakeOutgoing(std::shared_ptr<link::PeerLink> conn, const link::DiscoveredPeer& peer,
                         model::Intent intent);
  void greetingControl(const std::shared_ptr<Greeting>& g, const model::Control& message);
  void greetingAccepted(const std::shared_ptr<Greeting>& g, const model::control::Accept& accept);
  void greetingRefused(const std::shared_ptr<Greeting>& g, const std::string& reason);
  void greetingTimedOut(const std::shared_ptr<Greeting>& g);
  void greetingPaired(const std::shared_ptr<Greeting>& g, bool success);
  void greetingClosed(const std::shared_ptr<Greeting>& g);
  void startPairing(const std::shared_ptr<Greeting>& g, const model::Control& pairStart);
  // An automatic attempt to a computer that no longer trusts this one: it never pairs.
  void needsPairingAgain(const std::shared_ptr<Greeting>& g);
  void endAttempt(const std::shared_ptr<Greeting>& g);
  void closePairingWindow();

  // AppStateRoads.cpp: the incoming policy, the peer list, the automatic reconnect and resume.
  std::optional<std::string> refuse(const model::DeviceInfo& info, model::Intent intent);
  void onHello(std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo& info, model::Intent intent);
  void handlePeers(std::vector<link::DiscoveredPeer> list);
  void autoReconnectIfNeeded();
  void resumeIfNeeded();
  // A failed automatic attempt: logged and counted; a fatal one disarms resume, says why,
  // and (for one that sent this screen) keeps the reconnect away from that peer until the
  // user connects or disconnects by hand.
  void autoAttemptFailed(const std::string& text, bool fatal, const std::string& peerID,
                         model::Intent intent);

  static constexpr double kDistantPast = -std::numeric_limits<double>::infinity();

  model::DeviceInfo me_;
  const bool demo_;
  const std::shared_ptr<PeerDiscovery> discovery_;
  const SessionFactory factory_;
  link::Trust* const trust_;  // nullptr: Trust::shared(), opened when first needed
  base::Clock& clock_;
  const link::PairingWindowFactory makeWindow_;

  std::map<std::string, std::shared_ptr<SendingSession>> sources_;
  std::vector<std::string> sourceOrder_;
  std::shared_ptr<DisplayingSession> display_;
  std::string displayPeerID_;  // the peer of display_
  std::shared_ptr<link::Incoming> incoming_;
  std::vector<base::Subscription> bag_;  // the settings subscriptions of start()
  std::optional<services::PowerAssertion> appKeepAwake_;
  double lastAutoAttempt_ = kDistantPast;
  std::map<std::string, double> sessionStarts_;
  int quickFailures_ = 0;
  bool userDisconnected_ = false;
  std::map<std::string, base::Timer> levelSendWork_;
  bool resumeArmed_ = false;
  int resumeFailures_ = 0;
  double resumeArmedAt_ = kDistantPast;
  double lastResumeAttempt_ = kDistantPast;
  bool resumePeerVisible_ = false;
  // The attempt in progress is automatic.
  bool autoAttempt_ = false;
  // The greeting of the attempt in progress, until it ended.
  std::shared_ptr<Greeting> greeting_;
  std::shared_ptr<link::PairingWindow> pairingWindow_;
  // Receivers the automatic reconnect leaves alone after a fatal failure, until the next
  // manual connect or disconnect.
  std::set<std::string> reconnectSuspended_;

  bool started_ = false;
  std::unique_ptr<platform::NoticeWatch> screenWatch_;
  std::unique_ptr<platform::NoticeWatch> sleepWatch_;
  base::Timer tick_;
};

}  // namespace orv::app
