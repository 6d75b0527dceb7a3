/*
 * Reads and changes the volume and mute of PulseAudio sinks by turning libpulse's asynchronous
 * requests into blocking calls. A public call takes mutex_, gets a live context from connection(),
 * starts an operation and lets finish() run the loop until the callback has filled a variable on
 * the caller's stack. No thread runs that loop between calls, so a lost server is noticed only at
 * the next call. Changing a volume takes two requests under one lock: the sink's channel volumes
 * are read, altered in the copy and sent back together.
 */
#include "platform/linux/PulseSoundVolume.h"

#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/Report.h"
#include "platform/linux/internal/PulseHandles.h"

namespace orv::platform::linux_ {

using base::Errc;
using base::makeError;

namespace internal {

// A pa_mainloop with its context, driven only by the thread that holds the backend's lock.
class PulseConnection {
 public:
  // Applies to each wait on its own: a volume change that must connect first waits for the
  // connection, the sink's data and the write in turn, each with a fresh deadline.
  static constexpr std::chrono::milliseconds kTimeout{2000};

  static base::Result<std::unique_ptr<PulseConnection>> open() {
    auto c = std::unique_ptr<PulseConnection>(new PulseConnection);
    if (!c->loop_ || !c->context_) return makeError(Errc::failed, "libpulse: out of memory");
    // Without the no-autospawn flag libpulse could start a server itself when none is running.
    if (pa_context_connect(c->context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return makeError(Errc::unavailable, paErrorText(c->context_.get()));
    }
    // The connect call only begins the handshake. The states on the way count as good, so the wait
    // ends at ready or at a failed or terminated context.
    bool settled = c->runUntil([&] {
      pa_context_state_t s = pa_context_get_state(c->context_.get());
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled) return makeError(Errc::timedOut, "the PulseAudio server did not answer");
    if (pa_context_get_state(c->context_.get()) != PA_CONTEXT_READY) {
      return makeError(Errc::unavailable, paErrorText(c->context_.get()));
    }
    return c;
  }

  // The 0 makes the iteration return at once when nothing has arrived, so checking a healthy
  // connection does not block.
  bool good() {
    // Take in what the server said since the last call (a closed socket among it).
    pa_mainloop_iterate(loop_.get(), 0, nullptr);
    return pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
  }

  pa_context* context() { return context_.get(); }

  // Runs the loop until the operation has finished; the server's error, a time-out or a
  // broken link otherwise.
  base::Status finish(pa_operation* started) {
    PaOperationPtr op(started);
    // A null operation means the request could not even be started; the context then holds the
    // reason.
    if (!op) return makeError(Errc::failed, paErrorText(context()));
    // A lost context ends the wait too, so a broken link is reported without using up the
    // deadline.
    bool done = runUntil([&] {
      return pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING ||
             pa_context_get_state(context()) != PA_CONTEXT_READY;
    });
    // The callback's userdata points at locals of the caller. An operation left running could
    // write to them in a later loop run, after they are gone.
    if (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) pa_operation_cancel(op.get());
    if (!done) return makeError(Errc::timedOut, "the PulseAudio server did not answer");
    if (pa_operation_get_state(op.get()) != PA_OPERATION_DONE) {
      return makeError(Errc::unavailable, paErrorText(context()));
    }
    return base::Status::success();
  }

 private:
  PulseConnection() : loop_(pa_mainloop_new()) {
    // Without a loop context_ stays null as well; open() checks both before using either.
    if (loop_) context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "Orvelline"));
  }

  template <class Done>
  bool runUntil(Done done) {
    // One deadline covers all rounds, so unrelated events cannot prolong the wait. The three
    // separate steps are used because prepare accepts a timeout, in microseconds; a negative one
    // would block without limit, hence the check on what is left.
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!done()) {
      auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop_.get()) < 0) return false;
      if (pa_mainloop_dispatch(loop_.get()) < 0) return false;
    }
    return true;
  }

  PaMainloopPtr loop_;
  PaContextPtr context_;  // declared after the loop: released before it
};

}  // namespace internal

namespace {

struct SinkState {
  bool found = false;
  pa_cvolume volume{};
  bool muted = false;
};

// libpulse calls this for the sink and once more with eol set to end the list. An unknown name
// brings only a call with eol set, so found stays false. The values are copied because info is
// valid only during the callback.
void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  auto* state = static_cast<SinkState*>(userdata);
  state->found = true;
  state->volume = info->volume;
  state->muted = info->mute != 0;
}

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  if (info != nullptr && info->default_sink_name != nullptr) {
    *static_cast<std::string*>(userdata) = info->default_sink_name;
  }
}

void onSuccess(pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success != 0; }

// Takes the result of connection() as it is, so a failed connection passes straight through to the
// caller.
base::Result<SinkState> sink(base::Result<internal::PulseConnection*> c, const std::string& device) {
  if (!c) return c.error();
  if (device.empty()) return makeError(Errc::invalidInput, "no output device named");
  SinkState state;
  auto done =
      (*c)->finish(pa_context_get_sink_info_by_name((*c)->context(), device.c_str(), onSinkInfo, &state));
  if (!done) return done.error();
  if (!state.found) return makeError(Errc::notFound, "no sink " + device);
  // Callers take the loudest channel or index the values, which needs at least one channel.
  if (state.volume.channels == 0)
    return makeError(Errc::unsupported, "the sink " + device + " has no volume");
  return state;
}

// The outcome of a call that reports success as a flag.
base::Status succeeded(internal::PulseConnection* c, pa_operation* op, const bool& success) {
  // success is a reference because the callback sets it while finish() runs; a copy made at the
  // call would still be false.
  if (auto done = c->finish(op); !done) return done;
  if (!success) return makeError(Errc::failed, paErrorText(c->context()));
  return base::Status::success();
}

base::Status setVolume(internal::PulseConnection* c, const std::string& device, const pa_cvolume& volume) {
  bool success = false;
  return succeeded(
      c, pa_context_set_sink_volume_by_name(c->context(), device.c_str(), &volume, onSuccess, &success),
      success);
}

// PA_VOLUME_NORM is 65536, so 32768 gives 0.5, and 98304 (150 %) is capped to 1.
float toLevel(pa_volume_t v) {
  return std::min(1.0F, static_cast<float>(v) / static_cast<float>(PA_VOLUME_NORM));
}

// The inverse of toLevel() up to 100 %: 0.5 gives 32768, and 1.5 is clamped to 65536, so no level
// asks for amplification.
pa_volume_t toVolume(float level) {
  return static_cast<pa_volume_t>(
      std::lround(static_cast<double>(std::clamp(level, 0.0F, 1.0F)) * PA_VOLUME_NORM));
}

base::Error noElement(const std::string& device, int element) {
  return makeError(Errc::notFound,
                   "the sink " + device + " has no volume element " + std::to_string(element));
}

}  // namespace

// Defined here, where PulseConnection is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
PulseSoundVolume::PulseSoundVolume() = default;
PulseSoundVolume::~PulseSoundVolume() = default;

// The returned pointer belongs to connection_ and may dangle after the next call of this method,
// so it must not be kept beyond the lock.
base::Result<internal::PulseConnection*> PulseSoundVolume::connection() {
  if (connection_ && connection_->good()) return connection_.get();
  connection_.reset();
  auto opened = internal::PulseConnection::open();
  if (!opened) {
    if (!lost_)
      report("volume: no PulseAudio server (" + opened.error().text + "); trying again at each call");
    lost_ = true;
    return opened.error();
  }
  if (lost_) report("volume: the PulseAudio server answers again");
  lost_ = false;
  connection_ = std::move(*opened);
  return connection_.get();
}

base::Status PulseSoundVolume::reachable() {
  std::lock_guard lock(mutex_);
  lost_ = true;  // the caller logs the outcome of this first look itself
  auto c = connection();
  // Set again here because connection() leaves lost_ untouched when the kept connection is still
  // good.
  lost_ = !c.ok();
  if (!c) return c.error();
  return base::Status::success();
}

base::Result<std::string> PulseSoundVolume::defaultOutput() {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return c.error();
  std::string name;
  if (auto done = (*c)->finish(pa_context_get_server_info((*c)->context(), onServerInfo, &name)); !done) {
    return done.error();
  }
  if (name.empty()) return makeError(Errc::notFound, "the PulseAudio server has no default sink");
  return name;
}

bool PulseSoundVolume::hasMainVolume(const std::string& device) {
  std::lock_guard lock(mutex_);
  // False also when the server cannot be reached or times out, not only for a missing sink.
  return sink(connection(), device).ok();
}

base::Result<float> PulseSoundVolume::mainVolume(const std::string& device) {
  std::lock_guard lock(mutex_);
  auto s = sink(connection(), device);
  if (!s) return s.error();
  return toLevel(pa_cvolume_max(&s->volume));
}

base::Status PulseSoundVolume::setMainVolume(const std::string& device, float level) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  auto s = sink(c, device);
  if (!s) return s.error();
  // Scales the loudest channel to the new value and the others in proportion: 65536 and 32768 at
  // level 0.5 become 32768 and 16384. Channels all at zero have no ratio left and get equal
  // values.
  pa_cvolume_scale(&s->volume, toVolume(level));
  return setVolume(*c, device, s->volume);
}

base::Result<float> PulseSoundVolume::elementVolume(const std::string& device, int element) {
  std::lock_guard lock(mutex_);
  auto s = sink(connection(), device);
  if (!s) return s.error();
  // Element 0 stands for all channels and 1 to channels for single ones, so a stereo sink accepts
  // 0, 1 and 2. The check also keeps the index below within the channels in use.
  if (element < 0 || element > s->volume.channels) return noElement(device, element);
  if (element == 0) return toLevel(pa_cvolume_max(&s->volume));
  return toLevel(s->volume.values[element - 1]);
}

base::Status PulseSoundVolume::setElementVolume(const std::string& device, int element, float level) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  auto s = sink(c, device);
  if (!s) return s.error();
  if (element < 0 || element > s->volume.channels) return noElement(device, element);
  if (element == 0) {
    // Unlike setMainVolume() this levels the channels: 65536 and 32768 at level 0.5 both become
    // 32768.
    pa_cvolume_set(&s->volume, s->volume.channels, toVolume(level));
  } else {
    s->volume.values[element - 1] = toVolume(level);
  }
  return setVolume(*c, device, s->volume);
}

base::Result<bool> PulseSoundVolume::muted(const std::string& device) {
  std::lock_guard lock(mutex_);
  auto s = sink(connection(), device);
  if (!s) return s.error();
  return s->muted;
}

base::Status PulseSoundVolume::setMuted(const std::string& device, bool muted) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  // The sink is not read first, so an unknown name is not reported as notFound but as the server's
  // refusal, through the success flag.
  if (!c) return c.error();
  if (device.empty()) return makeError(Errc::invalidInput, "no output device named");
  bool success = false;
  return succeeded(
      *c,
      pa_context_set_sink_mute_by_name((*c)->context(), device.c_str(), muted ? 1 : 0, onSuccess, &success),
      success);
}

}  // namespace orv::platform::linux_
