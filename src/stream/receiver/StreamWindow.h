#pragma once
// The borderless window that covers this computer's primary screen with a VideoView. The
// displaying session creates one in its start through a StreamWindowFactory (the program
// installs the toolkit's, receiver/qt; tests a fake), presents it while input goes to the
// sender and dismisses it while it stays here.
//
// Thread: the main queue only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/DisplaySystem.h"
#include "stream/receiver/VideoView.h"

namespace orv::stream {

class StreamWindow {
 public:
  virtual ~StreamWindow() = default;
  // Covers the chosen screen again (its size may have changed), above every other window,
  // with the blank pointer over it, and takes the keyboard focus.
  virtual void present() = 0;
  // Hides the window; the desktop is as it was.
  virtual void dismiss() = 0;
  virtual bool presented() const = 0;
};

using StreamWindowFactory = std::function<std::unique_ptr<StreamWindow>(std::shared_ptr<VideoView> view)>;

// One screen of the toolkit, as far as the choice cares.
struct ScreenCandidate {
  platform::DisplayId display = 0;  // the display it shows; 0 when the toolkit's screen matches none
  bool main = false;                // the toolkit's main (primary) screen
};

// The screen the window covers: the first showing `primary`, else the main one, else the
// first; none without screens.
std::optional<std::size_t> chooseScreen(std::span<const ScreenCandidate> screens,
                                        platform::DisplayId primary);

}  // namespace orv::stream
