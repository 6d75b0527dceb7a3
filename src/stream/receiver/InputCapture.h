#pragma once
// The displaying computer's keyboard and mouse while a stream is shown, turned into the
// input events that the session sends to the sender. It recognises the toggle shortcut
// Control+Option+Command+Return, keeps the keys held down so that they can be let go on
// the sender when forwarding stops, and notices a push of the pointer against one side of
// the desktop, which hands control to the other computer (settings edgeSwitch, edgeSide).
//
// Two ways of getting the events, chosen at every start():
//  - the tap (platform::EventTap, with the Accessibility permission): the whole desktop.
//    The shortcut is always swallowed; while forwarding, every key goes to the sender
//    alone (the tap holds the keyboard) and pointer events go to both; the edge is watched.
//  - the monitor (LocalInputMonitor): only this program's own windows, when the tap cannot
//    start or cannot take the keyboard. While forwarding, their events go to the sender
//    alone; there is no edge switching.
//
// State: idle (made or stopped) -> capturing through the tap or the monitor (start()) ->
// idle (stop(), which also lets go of held keys). A failed keyboard grab moves a running
// capture from the tap to the monitor.
//
// Thread: the main queue only. onEvent is called inside the event's delivery; onToggle
// (from the tap) and onEdgeSwitch are posted to the main queue.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/Clock.h"
#include "model/AppSettings.h"
#include "model/InputEvent.h"
#include "platform/DisplaySnapshot.h"
#include "platform/EventTap.h"

namespace orv::stream {

enum class CapturePath { none, tap, monitor };

// What happens to one event.
struct Routing {
  bool toggle = false;     // the toggle shortcut: switch forwarding
  bool forward = false;    // goes to the sender
  bool swallow = false;    // kept from this computer's programs
  bool edgeCheck = false;  // may complete a push against the edge
  bool operator==(const Routing&) const = default;
};

// The routing rules of each path, first match wins. The tap: our own injected events pass
// untouched; a move is checked at the edge and forwarded while forwarding, and passes; the
// shortcut's first key-down toggles (its repeats only are swallowed); other keys and
// modifier changes are forwarded and swallowed while forwarding, else pass; buttons, drags
// and scrolling are forwarded while forwarding and pass. The monitor: the shortcut as
// above (swallowed); while forwarding everything is forwarded and swallowed; else passes.
Routing route(CapturePath path, const platform::TapEvent& e, bool forwarding);

// The event the sender gets for a captured one, at `position` (fractions of the picture).
model::InputEvent inputEventFor(const platform::TapEvent& e, std::pair<double, double> position);

// The fall-back source of events: this program's own windows. Main thread.
class LocalInputMonitor {
 public:
  virtual ~LocalInputMonitor() = default;
  // `handler` answers whether the event is swallowed (kept from the window).
  virtual void start(std::function<bool(const platform::TapEvent&)> handler) = 0;
  virtual void stop() = 0;
};

// A push of the pointer against the watched side of the desktop: more than 60 points of
// movement towards it within 0.5 s while the pointer stands at that edge (within 1 point
// of the left edge or 2 of the right), then no push for 0.8 s.
class EdgePush {
 public:
  static constexpr double kDistance = 60;  // points
  static constexpr double kWindow = 0.5;   // seconds
  static constexpr double kCooldown = 0.8;

  // One move at `location` by `deltaX`; where the pointer goes when the move completes a
  // push (the other side of the desktop, at the same height), else none.
  std::optional<platform::Point> move(double now, platform::Point location, double deltaX, bool watchLeft,
                                      const platform::PointRect& desktop);
  bool coolingDown(double now) const { return now <= cooldown_; }

 private:
  double pushed_ = 0;
  double start_ = -std::numeric_limits<double>::infinity();
  double cooldown_ = -std::numeric_limits<double>::infinity();
};

class InputCapture {
 public:
  // The tap, the permission and the displays come from the installed facilities.
  // `monitor` may be null (no fall-back: nothing is captured without the tap).
  InputCapture(model::AppSettings& settings, std::shared_ptr<LocalInputMonitor> monitor,
               base::Clock& clock = base::Clock::steady());
  ~InputCapture();
  InputCapture(const InputCapture&) = delete;
  InputCapture& operator=(const InputCapture&) = delete;

  std::function<void(const model::InputEvent&)> onEvent;
  std::function<void()> onToggle;
  std::function<void(bool toRemote, platform::Point warp)> onEdgeSwitch;
  // A global point to fractions of the shown picture; without it, fractions of the
  // primary display.
  std::function<std::pair<double, double>(platform::Point)> mapPoint;

  // Events are forwarded (the session sets it with its own flag). Through the tap, the
  // keyboard is held while on.
  bool forwarding() const { return forwarding_; }
  void setForwarding(bool on);

  // Restarts: stop(), then the tap with the Accessibility permission, else the monitor.
  void start();
  void stop();
  // Key-ups (flags 0) for every key whose key-down went to the sender and whose key-up
  // did not, then flags(55, 0) (all modifiers up) when there was one, or when the last
  // forwarded event still had a modifier held; nothing otherwise.
  void releaseHeldKeys();

  bool usesEventTap() const { return path_ == CapturePath::tap; }
  CapturePath path() const { return path_; }

 private:
  void tapped(const platform::TapEvent& e);
  bool monitored(const platform::TapEvent& e);
  void forward(const platform::TapEvent& e);
  void checkEdge(const platform::TapEvent& e);
  void startMonitor(const std::string& why);
  std::pair<double, double> position(platform::Point p);

  model::AppSettings& settings_;
  const std::shared_ptr<LocalInputMonitor> monitor_;
  base::Clock& clock_;
  platform::DisplaySnapshot displays_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards posted callbacks
  std::unique_ptr<platform::EventTapSession> tap_;
  CapturePath path_ = CapturePath::none;
  bool forwarding_ = false;
  std::set<std::uint16_t> heldKeys_;
  std::uint64_t lastFlags_ = 0;  // the flags of the last forwarded key or modifier event
  EdgePush edge_;
};

}  // namespace orv::stream
