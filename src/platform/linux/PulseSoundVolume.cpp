#include "platform/linux/PulseSoundVolume.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orv::platform::linux_ {

namespace internal {

// A pa_mainloop with its context, driven only by the thread that holds the backend's lock.
class PulseConnection {
 public:
  static constexpr std::chrono::milliseconds kTimeout{2000};

  static std::unique_ptr<PulseConnection> open() {
    auto c = std::unique_ptr<PulseConnection>(new PulseConnection);
    if (c->loop_ == nullptr || c->context_ == nullptr) return nullptr;
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    bool ready = c->runUntil([&] {
      pa_context_state_t s = pa_context_get_state(c->context_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!ready || pa_context_get_state(c->context_) != PA_CONTEXT_READY) return nullptr;
    return c;
  }

  ~PulseConnection() {
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
  }

  bool good() {
    // Take in what the server said since the last call (a closed socket among it).
    pa_mainloop_iterate(loop_, 0, nullptr);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  pa_context* context() { return context_; }

  // Runs the loop until the operation has finished; false on time-out or a broken link.
  bool finish(pa_operation* op) {
    if (op == nullptr) return false;
    bool done = runUntil([&] {
      return pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
             pa_context_get_state(context_) != PA_CONTEXT_READY;
    });
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return ok;
  }

 private:
  PulseConnection() : loop_(pa_mainloop_new()) {
    if (loop_ != nullptr) context_ = pa_context_new(pa_mainloop_get_api(loop_), "Orvelline");
  }

  template <class Done>
  bool runUntil(Done done) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!done()) {
      auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace internal

namespace {

struct SinkState {
  bool found = false;
  pa_cvolume volume{};
  bool muted = false;
};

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

std::optional<SinkState> sink(internal::PulseConnection* c, const std::string& device) {
  if (c == nullptr || device.empty()) return std::nullopt;
  SinkState state;
  if (!c->finish(pa_context_get_sink_info_by_name(c->context(), device.c_str(), onSinkInfo, &state))) {
    return std::nullopt;
  }
  if (!state.found || state.volume.channels == 0) return std::nullopt;
  return state;
}

bool setVolume(internal::PulseConnection* c, const std::string& device, const pa_cvolume& volume) {
  bool success = false;
  return c->finish(pa_context_set_sink_volume_by_name(c->context(), device.c_str(), &volume, onSuccess,
                                                      &success)) &&
         success;
}

float toLevel(pa_volume_t v) {
  return std::min(1.0F, static_cast<float>(v) / static_cast<float>(PA_VOLUME_NORM));
}

pa_volume_t toVolume(float level) {
  return static_cast<pa_volume_t>(
      std::lround(static_cast<double>(std::clamp(level, 0.0F, 1.0F)) * PA_VOLUME_NORM));
}

}  // namespace

PulseSoundVolume::PulseSoundVolume() = default;
PulseSoundVolume::~PulseSoundVolume() = default;

internal::PulseConnection* PulseSoundVolume::connection() {
  if (connection_ && connection_->good()) return connection_.get();
  connection_ = internal::PulseConnection::open();
  return connection_.get();
}

bool PulseSoundVolume::reachable() {
  std::lock_guard lock(mutex_);
  return connection() != nullptr;
}

std::string PulseSoundVolume::defaultOutput() {
  std::lock_guard lock(mutex_);
  auto* c = connection();
  if (c == nullptr) return {};
  std::string name;
  if (!c->finish(pa_context_get_server_info(c->context(), onServerInfo, &name))) return {};
  return name;
}

bool PulseSoundVolume::hasMainVolume(const std::string& device) {
  std::lock_guard lock(mutex_);
  return sink(connection(), device).has_value();
}

std::optional<float> PulseSoundVolume::mainVolume(const std::string& device) {
  std::lock_guard lock(mutex_);
  auto s = sink(connection(), device);
  if (!s) return std::nullopt;
  return toLevel(pa_cvolume_max(&s->volume));
}

bool PulseSoundVolume::setMainVolume(const std::string& device, float level) {
  std::lock_guard lock(mutex_);
  auto* c = connection();
  auto s = sink(c, device);
  if (!s) return false;
  pa_cvolume_scale(&s->volume, toVolume(level));
  return setVolume(c, device, s->volume);
}

std::optional<float> PulseSoundVolume::elementVolume(const std::string& device, int element) {
  std::lock_guard lock(mutex_);
  auto s = sink(connection(), device);
  if (!s || element < 0 || element > s->volume.channels) return std::nullopt;
  if (element == 0) return toLevel(pa_cvolume_max(&s->volume));
  return toLevel(s->volume.values[element - 1]);
}

bool PulseSoundVolume::setElementVolume(const std::string& device, int element, float level) {
  std::lock_guard lock(mutex_);
  auto* c = connection();
  auto s = sink(c, device);
  if (!s || element < 0 || element > s->volume.channels) return false;
  if (element == 0) {
    pa_cvolume_set(&s->volume, s->volume.channels, toVolume(level));
  } else {
    s->volume.values[element - 1] = toVolume(level);
  }
  return setVolume(c, device, s->volume);
}

std::optional<bool> PulseSoundVolume::muted(const std::string& device) {
  std::lock_guard lock(mutex_);
  auto s = sink(connection(), device);
  if (!s) return std::nullopt;
  return s->muted;
}

bool PulseSoundVolume::setMuted(const std::string& device, bool muted) {
  std::lock_guard lock(mutex_);
  auto* c = connection();
  if (c == nullptr || device.empty()) return false;
  bool success = false;
  return c->finish(pa_context_set_sink_mute_by_name(c->context(), device.c_str(), muted ? 1 : 0, onSuccess,
                                                    &success)) &&
         success;
}

}  // namespace orv::platform::linux_
