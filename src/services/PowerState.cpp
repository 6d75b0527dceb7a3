#include "services/PowerState.h"

#include <memory>
#include <vector>

#include "base/Queue.h"
#include "platform/Facilities.h"

namespace orv::services::PowerState {
namespace {

// Touched on the main thread only.
struct State {
  std::vector<std::function<void()>> handlers;
  // The backend whose notices run the handlers; one source per installed backend.
  std::shared_ptr<platform::Power> source;
};

State& state() {
  static auto* s = new State;  // handlers live for the whole run
  return *s;
}

void runHandlers() {
  State& s = state();
  // By index and by copy: a handler may register another one.
  for (std::size_t i = 0; i < s.handlers.size(); ++i) {
    auto handler = s.handlers[i];
    handler();
  }
}

}  // namespace

bool onAC() {
  auto source = platform::facilities().power->providingSource();
  return !source || *source == platform::PowerSourceType::ac;
}

bool lidClosed() { return platform::facilities().power->lidClosed().value_or(false); }

void observe(std::function<void()> handler) {
  State& s = state();
  s.handlers.push_back(std::move(handler));
  auto power = platform::facilities().power;
  if (s.source == power) return;
  // Without notices the handlers wait; the next observe() tries again.
  if (power->watchSources([] { base::Queue::main().async(runHandlers); })) s.source = std::move(power);
}

}  // namespace orv::services::PowerState
