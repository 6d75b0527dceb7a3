#pragma once
// How the self test meets the process it runs in. The suite is one sequence of steps on a
// thread of its own; display steps hop to the main thread and back, waits are pauses of
// that thread, and the loopback's own timers run on a queue that is not the main queue.
//
// ProcessHost is the program's: the suite thread blocks while the main queue (Qt's event
// loop) runs what it hands over, waits are real, lines go to standard output. Tests drive
// the same suite on a manual main queue, waiting on its virtual clock.

#include <functional>
#include <memory>
#include <string_view>

#include "base/Clock.h"
#include "base/Queue.h"
#include "modes/CheckReport.h"

namespace orv::modes {

class SuiteHost {
 public:
  virtual ~SuiteHost() = default;

  // Starts `work` (on the suite's thread) and returns once it has called `done`, from any
  // thread. `done` may be called more than once; the first call counts.
  virtual void await(const std::function<void(std::function<void()> done)>& work) = 0;
  // Starts `step` on the main thread and returns once it has called `done`.
  virtual void awaitOnMain(const std::function<void(std::function<void()> done)>& step) = 0;
  // Runs `step` on the main thread and returns when it has returned. (The suite waits, so
  // `step` may refer to the suite's locals; nothing of it runs after `done`.)
  void onMain(const std::function<void()>& step) {
    awaitOnMain([&step](const std::function<void()>& done) {
      step();
      done();
    });
  }
  // Pauses the suite.
  virtual void sleep(double seconds) = 0;
  // Where the suite's timers run (not the main queue).
  virtual base::Queue& timers() = 0;
  // The media clock, for the time an encoder takes.
  virtual base::Clock& clock() = 0;
  // Where the lines go.
  virtual const LinePrinter& printer() const = 0;
};

// The program's host: a real pause, the main queue of the process, lines to standard
// output (written and flushed one by one, under a lock).
class ProcessHost final : public SuiteHost {
 public:
  ProcessHost();
  ~ProcessHost() override;

  void await(const std::function<void(std::function<void()> done)>& work) override;
  void awaitOnMain(const std::function<void(std::function<void()> done)>& step) override;
  void sleep(double seconds) override;
  base::Queue& timers() override;
  base::Clock& clock() override { return base::Clock::steady(); }
  const LinePrinter& printer() const override { return print_; }

 private:
  std::unique_ptr<base::Queue> timers_;
  LinePrinter print_;
};

// Writes `line` and a newline to standard output and flushes it. Any thread.
void printToStandardOutput(std::string_view line);

// Ends the process with `status`: the log and standard output are flushed, then the
// process exits at once, without running static destructors while other threads (the I/O
// context, encoder and decoder threads) may still use what they would destroy.
[[noreturn]] void endProcess(int status);

}  // namespace orv::modes
