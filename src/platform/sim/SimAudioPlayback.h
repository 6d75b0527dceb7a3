#pragma once
// Sound played nowhere: each output keeps what is scheduled, and the test says when the
// engine fails to start, when buffers finish (their completions run on the test's
// thread, also after a stop, as a late engine thread would run them) and when the
// configuration changes. An output's record outlives the output.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/AudioPlayback.h"

namespace orv::platform::sim {

class SimAudioPlayback final : public AudioPlayback {
 public:
  // What one output did and holds.
  struct Record {
    std::vector<std::vector<float>> scheduled;  // every buffer, in order
    std::deque<std::function<void()>> pending;  // completions not run yet, oldest first
    std::function<void()> onConfigurationChange;
    bool running = false;
    bool playing = false;
    bool destroyed = false;
    int starts = 0;  // successful start() calls
    int stops = 0;
  };

  std::unique_ptr<AudioOutput> createOutput(std::function<void()> onConfigurationChange) override;

  // Scripting. While set, start() fails with this text.
  void failStarts(std::optional<std::string> text);
  // The configuration changes; with `stopEngine` the engine stopped first.
  void changeConfiguration(bool stopEngine);
  // Runs the completions of the first `n` pending buffers (all with n < 0) of output
  // number `output` (0 the first; -1 the newest); how many ran.
  int complete(int n = -1, int output = -1);

  int outputs() const;
  // A copy of the newest output's record (empty before the first).
  Record latest() const;
  // Every scheduled sample of the newest output, in order.
  std::vector<float> samples() const;

 private:
  friend class SimAudioOutput;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Record>> records_;
  std::optional<std::string> startError_;
};

}  // namespace orv::platform::sim
