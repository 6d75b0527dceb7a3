#pragma once
// Reports the pointer to the receiver, which draws it itself (the capture leaves it out):
// 60 times a second it reads the pointer's position and sends a cursorPos message when
// the pointer became visible or invisible on the virtual display or moved on it by more
// than 0.00005 of the display's width or height; every fourth poll (and on every poll
// until the first image went out) it looks at the pointer's image and sends a cursor
// message with it as PNG when it changed. Positions are fractions of the display's
// bounds (0.5 point of tolerance on every side counts as on the display); the image's
// size and hot spot are in points of the display (pixels over its scale).
//
// A still pointer costs one position read per poll and, every fourth poll, one look at
// the image's serial: the image is read, fingerprinted and converted only after the
// system reported a change.
//
// Threads: everything runs on the queue given at construction (the main queue), onChange
// too. The owner sets the display before start(), and destroys the watcher on that queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/Queue.h"
#include "model/Control.h"
#include "platform/DisplaySnapshot.h"
#include "platform/Pointer.h"

namespace orv::stream {

class CursorWatcher {
 public:
  static constexpr double kPollInterval = 1.0 / 60;  // s
  static constexpr int kShapeEvery = 4;              // polls
  static constexpr double kEdgeTolerance = 0.5;      // points
  static constexpr double kMoveThreshold = 0.00005;  // of the width or height

  // Null facilities mean the installed ones.
  explicit CursorWatcher(base::Queue& queue = base::Queue::main(),
                         std::shared_ptr<platform::Pointer> pointer = nullptr,
                         std::shared_ptr<platform::DisplaySystem> displays = nullptr);
  ~CursorWatcher();
  CursorWatcher(const CursorWatcher&) = delete;
  CursorWatcher& operator=(const CursorWatcher&) = delete;

  // The display whose pointer is reported (0: none) and its width in points (sent with
  // each image).
  void setDisplay(platform::DisplayId id, double pointWidth);

  // Starts polling (a running poll starts over) and polls once at once.
  void start();
  // Sends the image again, and the position when the pointer is on the display: one poll
  // that forgets what was sent (the receiver asked for a keyframe).
  void resend();
  void stop();

  // Each message to send.
  std::function<void(const model::Control&)> onChange;

 private:
  // What identifies an image: its size and hot spot in points and a hash of its pixels
  // (compared within one run only).
  struct Signature {
    double width = 0;
    double height = 0;
    double hotX = 0;
    double hotY = 0;
    std::size_t hash = 0;
    bool operator==(const Signature&) const = default;
  };

  void schedule();
  void poll();
  void position();
  void shape();
  void send(const model::Control& message);

  base::Queue& queue_;
  std::shared_ptr<platform::Pointer> pointer_;
  platform::DisplaySnapshot displays_;
  base::Timer timer_;
  std::optional<Signature> lastSignature_;
  // The image serial that the last image read belonged to: no new read until it changes.
  std::optional<std::uint64_t> lastSerial_;
  double displayPointWidth_ = 0;
  platform::DisplayId displayID_ = 0;
  std::uint64_t tick_ = 0;
  platform::Point lastPos_{-1, -1};
  bool lastVisible_ = false;
};

}  // namespace orv::stream
