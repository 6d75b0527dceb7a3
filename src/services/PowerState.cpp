#include "services/PowerState.h"

#include <memory>
#include <vector>

#include "base/Queue.h"
#include "base/Signal.h"
#include "platform/Facilities.h"

namespace orv::services::PowerState {
namespace {

// Touched on the main thread only.
struct State {
  base::Signal<> changed;
  std::vector<base::Subscription> handlers;  // kept for the whole run
  // The backend whose notices run the handlers; one source per installed backend.
  std::shared_ptr<platform::Power> source;
};

State& state() {
  static auto* s = new State;  // handlers live for the whole run
  return *s;
}

void runHandlers() { state().changed.notify(); }

}  // namespace

bool onAC() {
  auto source = platform::facilities().power->providingSource();
  return !source || *source == platform::PowerSourceType::ac;
}

bool lidClosed() { return platform::facilities().power->lidClosed().value_or(false); }

void observe(std::function<void()> handler) {
  State& s = state();
  s.handlers.push_back(s.changed.subscribe(std::move(handler)));
  auto power = platform::facilities().power;
  if (s.source == power) return;
  // Without notices the handlers wait; the next observe() tries again.
  if (power->watchSources([] { base::Queue::main().async(runHandlers); })) s.source = std::move(power);
}

}  // namespace orv::services::PowerState
