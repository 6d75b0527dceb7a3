#pragma once
// Posts the receiver's input events on this computer, placed on the session's virtual
// display: keys and modifier changes with their flags, pointer moves (drags while a button
// is down, with the move since the last pointer event), buttons with their click count,
// and scrolling. Positions arrive as fractions of the displayed stream and land on the
// display, 1.0 at 0.9999 of its size so that the point stays on it; a negative coordinate
// means "no position" and lands where the last pointer event did, else at the centre.
// Every posted event carries the program's marker (platform/InputInjection.h).
//
// Teardown: releaseAll() lets go of every mouse button that is down, then of every key and
// modifier that the receiver pressed and did not release, so that nothing stays held on
// this computer when a session ends (a lost connection drops the key-ups in flight).
//
// Threads: handle() runs on the connection's queue, releaseAll() on the main queue at
// teardown; a lock keeps the two apart, so any thread may call either.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "model/InputEvent.h"
#include "platform/DisplaySnapshot.h"
#include "platform/InputInjection.h"

namespace orv::stream {

class InputInjector {
 public:
  static constexpr std::int64_t marker = platform::kInjectedEventMarker;
  static constexpr double kMaxFraction = 0.9999;  // keeps a point off the right and bottom edge

  // Null facilities mean the installed ones.
  explicit InputInjector(std::shared_ptr<platform::InputInjection> injection = nullptr,
                         std::shared_ptr<platform::DisplaySystem> displays = nullptr);

  void setDisplayID(platform::DisplayId id);

  // Posts the event(s) of one input message.
  void handle(const model::InputEvent& event);
  void releaseAll();

 private:
  void key(const model::input::Key& e);
  void flags(const model::input::Flags& e);
  void mouseMove(const model::input::MouseMove& e);
  void mouseButton(const model::input::MouseButton& e);
  void scroll(const model::input::Scroll& e);
  // Fractions of the display to global points; none without the display's bounds.
  std::optional<platform::Point> point(double x, double y);
  std::optional<platform::Point> centre();

  std::mutex mutex_;  // guards everything below
  std::shared_ptr<platform::InputInjection> injection_;
  platform::DisplaySnapshot displays_;
  platform::DisplayId displayID_ = 0;
  std::set<std::int64_t> pressed_;  // mouse buttons down, in button order
  std::optional<platform::Point> lastPoint_;
  std::set<std::uint16_t> keys_;  // keys down, modifier keys included
  std::uint64_t flags_ = 0;       // the modifier flags of the last key event
};

}  // namespace orv::stream
