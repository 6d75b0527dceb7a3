#include "modes/SuiteHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "base/SerialQueue.h"
#include "services/Log.h"

namespace orv::modes {
namespace {

std::mutex& outputMutex() {
  static auto* m = new std::mutex;  // never destroyed: printing may go on during exit
  return *m;
}

// Blocks until the first call of the function it hands out.
class Latch {
 public:
  std::function<void()> opener() {
    return [state = state_] { std::call_once(state->once, [&] { state->promise.set_value(); }); };
  }
  void wait() { state_->promise.get_future().wait(); }

 private:
  struct State {
    std::once_flag once;
    std::promise<void> promise;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

void printToStandardOutput(std::string_view line) {
  std::lock_guard lock(outputMutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void endProcess(int status) {
  services::Log::flush();
  {
    std::lock_guard lock(outputMutex());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  }
}

ProcessHost::ProcessHost()
    : timers_(std::make_unique<base::SerialQueue>("orvelline.selftest")), print_(printToStandardOutput) {}

ProcessHost::~ProcessHost() = default;

void ProcessHost::await(const std::function<void(std::function<void()> done)>& work) {
  Latch latch;
  work(latch.opener());
  latch.wait();
}

void ProcessHost::awaitOnMain(const std::function<void(std::function<void()> done)>& step) {
  Latch latch;
  // A copy: the step may still be returning on the main thread after it opened the latch.
  base::Queue::main().async([step, open = latch.opener()] { step(open); });
  latch.wait();
}

void ProcessHost::sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

base::Queue& ProcessHost::timers() { return *timers_; }

}  // namespace orv::modes
