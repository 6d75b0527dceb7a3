#pragma once
// Whether the machine runs on mains power and whether its lid is closed, and handlers that
// run on every change of the power sources.

#include <functional>

namespace orv::services::PowerState {

// True when the source that powers the machine now is mains; also true when the system
// cannot tell. Any thread.
bool onAC();
// True only when the lid is known to be closed. Any thread.
bool lidClosed();

// Main thread only. Registers the handler for the rest of the run (handlers are never
// removed); on every power-source change all handlers run in registration order on the
// main queue. The first call starts the system's notices; when that fails, the next call
// tries again.
void observe(std::function<void()> handler);

}  // namespace orv::services::PowerState
