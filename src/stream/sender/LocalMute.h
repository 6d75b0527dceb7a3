#pragma once
// The audio route `remote`: while a sending session carries the sound to the receiver,
// this computer's own output is muted (the capture goes on: it records its own sink, which
// plays on into the output, so muting the output silences only the local speakers), and
// the mute state from before comes back when the route changes or the session ends.
//
// What was changed is also written to the user defaults (key kStateKey: the output, its
// earlier mute state and the process), so that a run that ended without restoring it (a
// crash) is undone by the next run: undoStale() at start-up and at each session start
// restores the output of a process that is gone.
//
// Main thread.

#include <optional>
#include <string>

namespace orv::stream {

class LocalMute {
 public:
  static constexpr const char* kStateKey = "audioRouteMute";

  LocalMute() = default;
  ~LocalMute();  // restores, like restore()
  LocalMute(const LocalMute&) = delete;
  LocalMute& operator=(const LocalMute&) = delete;

  // Mutes the output, remembering its state; nothing when this object already muted it.
  void mute();
  // Puts back the state from before mute(); nothing when this object has not muted.
  void restore();
  bool active() const { return previous_.has_value(); }

  // Restores what a process that is gone left muted, and forgets its record.
  static void undoStale();

 private:
  std::optional<bool> previous_;  // the output's mute state before mute()
};

}  // namespace orv::stream
