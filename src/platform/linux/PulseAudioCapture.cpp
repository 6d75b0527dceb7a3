#include "platform/linux/PulseAudioCapture.h"

#include <pulse/pulseaudio.h>
#include <signal.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/Report.h"

namespace orv::platform::linux_ {
namespace {

using base::Errc;
using base::makeError;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kFragmentBytes = kRate / 100 * kChannels * 4;  // 10 ms of float stereo
// Local playback through the loopback lags the capture sink by about this much.
constexpr int kLoopbackLatencyMs = 30;

struct ModuleEntry {
  std::uint32_t index;
  std::string name;
  std::string argument;
};

struct InputEntry {
  std::uint32_t index;
  std::uint32_t sink;
  std::uint32_t ownerModule;
  std::string pid;
};

InputEntry inputEntry(const pa_sink_input_info* info) {
  const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  return InputEntry{info->index, info->sink, info->owner_module, pid != nullptr ? pid : ""};
}

// "orvelline_capture_<pid>" of a process that is gone.
bool isStaleSinkName(std::string_view sinkName) {
  std::string_view prefix = PulseAudioCapture::kCaptureSink;
  if (!sinkName.starts_with(prefix) || sinkName.size() < prefix.size() + 2 ||
      sinkName[prefix.size()] != '_') {
    return false;
  }
  std::string digits(sinkName.substr(prefix.size() + 1));
  char* end = nullptr;
  long pid = std::strtol(digits.c_str(), &end, 10);
  if (end == digits.c_str() || *end != '\0' || pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The sink name a module argument names after `key=` (up to the next blank).
std::string argumentValue(const std::string& argument, std::string_view key) {
  std::string needle = std::string(key) + "=";
  auto at = argument.find(needle);
  if (at == std::string::npos) return {};
  auto start = at + needle.size();
  return argument.substr(start, argument.find(' ', start) - start);
}

}  // namespace

struct StreamState {
  AudioCallbacks callbacks;
  pa_stream* stream = nullptr;
  PulseAudioCapture::Session* session = nullptr;
  bool stoppedReported = false;
};

struct PulseAudioCapture::Session {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::string outputSink;
  std::uint32_t outputIndex = PA_INVALID_INDEX;
  std::string captureSink;
  std::uint32_t captureIndex = PA_INVALID_INDEX;
  std::uint32_t nullModule = PA_INVALID_INDEX;
  std::uint32_t loopbackModule = PA_INVALID_INDEX;
  std::string source;  // what the streams record
  std::string pid = std::to_string(getpid());
  std::vector<StreamState*> streams;  // under the loop lock
  bool ready = false;
  // The playback moves over once the capture sink delivers: a fresh null sink renders its
  // first two seconds in one block, and playback moved in then would pause that long.
  bool live = false;

  ~Session() { close(); }

  // All below run with the loop locked, on a thread that is not the loop's.
  void wait(pa_operation* op) {
    if (op == nullptr) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
  }
  void signal() { pa_threaded_mainloop_signal(loop, 0); }

  base::Status connect() {
    loop = pa_threaded_mainloop_new();
    if (loop == nullptr || pa_threaded_mainloop_start(loop) < 0)
      return makeError(Errc::failed, "no mainloop");
    pa_threaded_mainloop_lock(loop);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Orvelline");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Orvelline", props);
    pa_proplist_free(props);
    if (context == nullptr) return unlockWith(makeError(Errc::failed, "no context"));
    pa_context_set_state_callback(context, &Session::onContextState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return unlockWith(makeError(Errc::unavailable, pa_strerror(pa_context_errno(context))));
    }
    for (;;) {
      pa_context_state_t st = pa_context_get_state(context);
      if (st == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(st)) {
        return unlockWith(makeError(Errc::unavailable, pa_strerror(pa_context_errno(context))));
      }
      pa_threaded_mainloop_wait(loop);
    }
    ready = true;
    pa_threaded_mainloop_unlock(loop);
    return {};
  }

  base::Status unlockWith(base::Error error) {
    pa_threaded_mainloop_unlock(loop);
    return error;
  }

  static void onContextState(pa_context* c, void* self) {
    auto* s = static_cast<Session*>(self);
    pa_context_state_t st = pa_context_get_state(c);
    if (s->ready && !PA_CONTEXT_IS_GOOD(st)) {
      s->ready = false;
      for (StreamState* stream : s->streams) {
        if (stream->stoppedReported || !stream->callbacks.onStopped) continue;
        stream->stoppedReported = true;
        stream->callbacks.onStopped(makeError(Errc::unavailable, "the sound server went away"));
      }
    }
    s->signal();
  }

  std::string defaultSink() {
    std::pair<Session*, std::string> out{this, {}};
    wait(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* o = static_cast<std::pair<Session*, std::string>*>(data);
          if (info != nullptr && info->default_sink_name != nullptr) o->second = info->default_sink_name;
          o->first->signal();
        },
        &out));
    return out.second;
  }

  // Runs one list query and gathers its items, each turned into a T.
  template <class Info, class T>
  struct Gather {
    Session* session;
    T (*convert)(const Info*);
    std::vector<T> items;
    static void onItem(pa_context*, const Info* info, int eol, void* data) {
      auto* g = static_cast<Gather*>(data);
      if (eol == 0 && info != nullptr) g->items.push_back(g->convert(info));
      g->session->signal();
    }
  };

  std::uint32_t sinkIndex(const std::string& name) {
    Gather<pa_sink_info, std::uint32_t> g{this, [](const pa_sink_info* i) { return i->index; }, {}};
    wait(pa_context_get_sink_info_by_name(context, name.c_str(), &decltype(g)::onItem, &g));
    return g.items.empty() ? PA_INVALID_INDEX : g.items.front();
  }

  std::vector<ModuleEntry> modules() {
    Gather<pa_module_info, ModuleEntry> g{
        this,
        [](const pa_module_info* i) {
          return ModuleEntry{i->index, i->name ? i->name : "", i->argument ? i->argument : ""};
        },
        {}};
    wait(pa_context_get_module_info_list(context, &decltype(g)::onItem, &g));
    return g.items;
  }

  std::vector<InputEntry> inputs() {
    Gather<pa_sink_input_info, InputEntry> g{this, &inputEntry, {}};
    wait(pa_context_get_sink_input_info_list(context, &decltype(g)::onItem, &g));
    return g.items;
  }

  std::uint32_t loadModule(const char* name, const std::string& argument) {
    std::pair<Session*, std::uint32_t> out{this, PA_INVALID_INDEX};
    wait(pa_context_load_module(
        context, name, argument.c_str(),
        [](pa_context*, std::uint32_t index, void* data) {
          auto* o = static_cast<std::pair<Session*, std::uint32_t>*>(data);
          o->second = index;
          o->first->signal();
        },
        &out));
    return out.second;
  }

  void unloadModule(std::uint32_t index) {
    wait(pa_context_unload_module(
        context, index, [](pa_context*, int, void* self) { static_cast<Session*>(self)->signal(); }, this));
  }

  static void onMoved(pa_context*, int, void* self) { static_cast<Session*>(self)->signal(); }

  // Playback on the output from any other process goes through the capture sink.
  bool shouldRoute(const InputEntry& e) const {
    return e.sink == outputIndex && e.ownerModule != loopbackModule && e.pid != pid;
  }

  static void moveIfRouted(pa_context* c, const pa_sink_input_info* info, int eol, void* data) {
    auto* s = static_cast<Session*>(data);
    if (eol != 0 || info == nullptr || !s->shouldRoute(inputEntry(info))) return;
    if (auto* move = pa_context_move_sink_input_by_index(c, info->index, s->captureIndex, nullptr, nullptr)) {
      pa_operation_unref(move);
    }
  }

  // On the loop's thread, at the first buffer the capture sink's monitor delivers.
  void goLive() {
    if (live || loopbackModule == PA_INVALID_INDEX) return;
    live = true;
    if (auto* op = pa_context_get_sink_input_info_list(context, &Session::moveIfRouted, this))
      pa_operation_unref(op);
  }

  static void onSubscription(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* self) {
    if (!static_cast<Session*>(self)->live) return;  // goLive() takes what plays by then
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
        (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) {
      return;
    }
    if (auto* op = pa_context_get_sink_input_info(c, index, &Session::moveIfRouted, self))
      pa_operation_unref(op);
  }

  // Removes what a crashed run left: its loopback and capture sink.
  void removeStale() {
    auto list = modules();
    for (const auto& m : list) {
      if (m.name == "module-loopback") {
        std::string src = argumentValue(m.argument, "source");
        if (src.ends_with(".monitor") && isStaleSinkName(src.substr(0, src.size() - 8)))
          unloadModule(m.index);
      }
    }
    for (const auto& m : list) {
      if (m.name == "module-null-sink" && isStaleSinkName(argumentValue(m.argument, "sink_name"))) {
        unloadModule(m.index);
      }
    }
  }

  void route() {
    removeStale();
    outputSink = defaultSink();
    outputIndex = sinkIndex(outputSink);
    if (outputSink.empty() || outputIndex == PA_INVALID_INDEX) {
      report("audio capture: no default output; recording nothing but silence");
      source = outputSink + ".monitor";
      return;
    }
    captureSink = std::string(kCaptureSink) + "_" + pid;
    nullModule =
        loadModule("module-null-sink", "sink_name=" + captureSink + " rate=" + std::to_string(kRate) +
                                           " channels=" + std::to_string(kChannels) +
                                           " sink_properties=device.description=Orvelline");
    captureIndex = nullModule == PA_INVALID_INDEX ? PA_INVALID_INDEX : sinkIndex(captureSink);
    if (captureIndex != PA_INVALID_INDEX) {
      loopbackModule =
          loadModule("module-loopback", "source=" + captureSink + ".monitor sink=" + outputSink +
                                            " latency_msec=" + std::to_string(kLoopbackLatencyMs) +
                                            " source_dont_move=true");
    }
    if (loopbackModule == PA_INVALID_INDEX) {
      // Without the modules the output's own monitor is all there is: the program's own
      // sound is captured too, and muting the output silences the capture.
      report(std::string("audio capture: no capture sink (") + pa_strerror(pa_context_errno(context)) +
             "); recording the output's monitor");
      if (nullModule != PA_INVALID_INDEX) unloadModule(nullModule);
      nullModule = PA_INVALID_INDEX;
      captureIndex = PA_INVALID_INDEX;
      source = outputSink + ".monitor";
      return;
    }
    source = captureSink + ".monitor";
    pa_context_set_subscribe_callback(context, &Session::onSubscription, this);
    wait(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, &Session::onMoved, this));
  }

  void unroute() {
    if (loopbackModule == PA_INVALID_INDEX) return;
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    wait(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_NULL, &Session::onMoved, this));
    for (const auto& e : inputs()) {
      if (e.sink == captureIndex && e.ownerModule != loopbackModule) {
        wait(pa_context_move_sink_input_by_name(context, e.index, outputSink.c_str(), &Session::onMoved,
                                                this));
      }
    }
    unloadModule(loopbackModule);
    unloadModule(nullModule);
    loopbackModule = nullModule = captureIndex = PA_INVALID_INDEX;
  }

  void close() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    if (context != nullptr) {
      if (ready) unroute();
      ready = false;
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
};

namespace {

class PulseAudioStream final : public AudioStream {
 public:
  PulseAudioStream(std::shared_ptr<PulseAudioCapture::Session> session, AudioCallbacks callbacks)
      : session_(std::move(session)) {
    state_.callbacks = std::move(callbacks);
  }
  ~PulseAudioStream() override { stop(); }

  base::Status connect() {
    auto& s = *session_;
    pa_threaded_mainloop_lock(s.loop);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, static_cast<std::uint8_t>(kChannels)};
    state_.stream = pa_stream_new(s.context, "Systemton", &spec, nullptr);
    if (state_.stream == nullptr)
      return unlockWith(makeError(Errc::failed, pa_strerror(pa_context_errno(s.context))));
    pa_stream_set_state_callback(
        state_.stream,
        [](pa_stream*, void* session) { static_cast<PulseAudioCapture::Session*>(session)->signal(); }, &s);
    state_.session = &s;
    pa_stream_set_read_callback(state_.stream, &PulseAudioStream::onRead, &state_);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(state_.stream, s.source.c_str(), &attr, flags) < 0) {
      return unlockWith(makeError(Errc::unavailable, pa_strerror(pa_context_errno(s.context))));
    }
    for (;;) {
      pa_stream_state_t st = pa_stream_get_state(state_.stream);
      if (st == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(st)) {
        return unlockWith(makeError(Errc::unavailable, "cannot record " + s.source + ": " +
                                                           pa_strerror(pa_context_errno(s.context))));
      }
      pa_threaded_mainloop_wait(s.loop);
    }
    s.streams.push_back(&state_);
    pa_threaded_mainloop_unlock(s.loop);
    return {};
  }

  void stop() override {
    if (!session_) return;
    auto& s = *session_;
    assert(!pa_threaded_mainloop_in_thread(s.loop));
    pa_threaded_mainloop_lock(s.loop);
    std::erase(s.streams, &state_);
    if (state_.stream != nullptr) {
      pa_stream_set_read_callback(state_.stream, nullptr, nullptr);
      pa_stream_set_state_callback(state_.stream, nullptr, nullptr);
      pa_stream_disconnect(state_.stream);
      pa_stream_unref(state_.stream);
      state_.stream = nullptr;
    }
    pa_threaded_mainloop_unlock(s.loop);
    session_.reset();  // the last stream's session takes the routing down
  }

 private:
  base::Status unlockWith(base::Error error) {
    pa_threaded_mainloop_unlock(session_->loop);
    return error;
  }

  static void onRead(pa_stream* stream, std::size_t, void* data) {
    auto* state = static_cast<StreamState*>(data);
    state->session->goLive();
    const void* bytes = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
      // A hole (no data for a stretch) is left out.
      if (bytes != nullptr && state->callbacks.onAudio) {
        AudioBuffer buffer;
        buffer.isFloat = true;
        buffer.bitsPerChannel = 32;
        buffer.nonInterleaved = false;
        buffer.channelsPerFrame = static_cast<int>(kChannels);
        buffer.sampleRate = kRate;
        buffer.frames = static_cast<std::int64_t>(size / (kChannels * 4));
        buffer.buffers.push_back(base::ByteView(static_cast<const std::uint8_t*>(bytes), size));
        if (buffer.frames > 0) state->callbacks.onAudio(buffer);
      }
      pa_stream_drop(stream);
    }
  }

  std::shared_ptr<PulseAudioCapture::Session> session_;
  StreamState state_;
};

}  // namespace

base::Result<std::shared_ptr<PulseAudioCapture>> PulseAudioCapture::probe() {
  PulseAudioCapture::Session session;
  if (auto st = session.connect(); !st.ok()) return st.error();
  return std::make_shared<PulseAudioCapture>();
}

base::Result<std::unique_ptr<AudioStream>> PulseAudioCapture::start(AudioCallbacks callbacks) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    session = session_.lock();
    if (!session) {
      session = std::make_shared<Session>();
      if (auto st = session->connect(); !st.ok()) return st.error();
      pa_threaded_mainloop_lock(session->loop);
      session->route();
      pa_threaded_mainloop_unlock(session->loop);
      session_ = session;
    }
  }
  auto stream = std::make_unique<PulseAudioStream>(std::move(session), std::move(callbacks));
  if (auto st = stream->connect(); !st.ok()) return st.error();
  return std::unique_ptr<AudioStream>(std::move(stream));
}

}  // namespace orv::platform::linux_
