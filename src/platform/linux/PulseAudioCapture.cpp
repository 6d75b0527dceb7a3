/*
 * Records what other programs play by rerouting their playback through a null sink and reading
 * that sink's monitor. start() connects a Session and lets route() load the modules, then opens a
 * record stream on the chosen source; later streams share the Session through a weak pointer. The
 * first buffer triggers goLive(), which moves the running playback over, and subscription events
 * catch what comes after. Callers' threads lock the mainloop and block in wait(), while callbacks
 * on the loop's thread must not wait and so chain their requests. Dropping the last stream
 * destroys the Session, whose close() undoes the routing.
 */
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
#include "platform/linux/internal/PulseHandles.h"

namespace orv::platform::linux_ {
namespace {

using base::Errc;
using base::makeError;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kChannels = 2;
// 480 frames of 8 bytes, so 3840 bytes; the server is asked for fragments of this size.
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

// The info and its strings belong to libpulse and last only for the callback, so the values are
// copied. A playback without a process id gets an empty pid, which never equals the Session's own.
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
  // Signal 0 sends nothing and only checks that the process exists. Just ESRCH counts as gone:
  // EPERM means a live process of another user, whose sink must stay.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The sink name a module argument names after `key=` (up to the next blank).
std::string argumentValue(const std::string& argument, std::string_view key) {
  std::string needle = std::string(key) + "=";
  auto at = argument.find(needle);
  if (at == std::string::npos) return {};
  auto start = at + needle.size();
  // For the last argument find() gives npos, and the huge count is cut at the string's end. With
  // "sink_name=a rate=48000" and the key "sink_name", start is 10 and the blank is at 11, so one
  // character, "a", is returned.
  return argument.substr(start, argument.find(' ', start) - start);
}

// For requests whose reply comes through their callback: the handle is not needed.
void detach(pa_operation* op) { PaOperationPtr unused(op); }

}  // namespace

// libpulse and the Session hold this by plain pointer, so it must keep its address while the
// stream is connected and leave Session::streams before it is destroyed.
struct StreamState {
  AudioCallbacks callbacks;
  PaStreamPtr stream;  // released with the loop locked
  PulseAudioCapture::Session* session = nullptr;
  bool stoppedReported = false;
};

// The index fields stay PA_INVALID_INDEX until their object exists, and loopbackModule doubles as
// the test for whether routing is active: goLive() and unroute() do nothing without it.
struct PulseAudioCapture::Session {
  PaThreadedMainloopPtr loop;
  PaContextPtr context;  // released with the loop locked, before the loop
  // The output that local playback goes to: the default sink, followed when it changes.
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
  void wait(pa_operation* started) {
    // The wait gives up the lock so that the loop's thread can deliver the reply, and checks the
    // state after each wake, since any callback may have signalled. A lost connection ends the
    // operation too, and onContextState() wakes the waiter. Callers can therefore pass their own
    // stack variables as callback data.
    PaOperationPtr op(started);
    if (!op) return;
    while (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop.get());
  }
  void signal() { pa_threaded_mainloop_signal(loop.get(), 0); }
  void lock() { pa_threaded_mainloop_lock(loop.get()); }
  void unlock() { pa_threaded_mainloop_unlock(loop.get()); }

  base::Status connect() {
    loop.reset(pa_threaded_mainloop_new());
    if (!loop) return makeError(Errc::failed, "libpulse: out of memory");
    if (pa_threaded_mainloop_start(loop.get()) < 0)
      return makeError(Errc::failed, "libpulse: no mainloop thread");
    lock();
    PaProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Orvelline");
    context.reset(
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop.get()), "Orvelline", props.get()));
    if (!context) return unlockWith(makeError(Errc::failed, "libpulse: out of memory"));
    pa_context_set_state_callback(context.get(), &Session::onContextState, this);
    // PA_CONTEXT_NOAUTOSPAWN keeps libpulse from starting a server when none runs; that case
    // becomes an error.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return unlockWith(makeError(Errc::unavailable, paErrorText(context.get())));
    }
    for (;;) {
      pa_context_state_t st = pa_context_get_state(context.get());
      if (st == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(st))
        return unlockWith(makeError(Errc::unavailable, paErrorText(context.get())));
      pa_threaded_mainloop_wait(loop.get());
    }
    // From here on a bad state means a lost server, which onContextState() reports; a failed
    // connect is only returned.
    ready = true;
    unlock();
    return {};
  }

  base::Status unlockWith(base::Error error) {
    unlock();
    return error;
  }

  static void onContextState(pa_context* c, void* self) {
    auto* s = static_cast<Session*>(self);
    pa_context_state_t st = pa_context_get_state(c);
    if (s->ready && !PA_CONTEXT_IS_GOOD(st)) {
      s->ready = false;
      for (StreamState* stream : s->streams) {
        // stoppedReported limits each stream to one notice. The handler runs on the loop's thread,
        // where stop() must not be called, as it asserts.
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
        context.get(),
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
      // eol is 0 for an item, positive at the list's end and negative on an error, so a failed
      // query leaves the list short or empty.
      if (eol == 0 && info != nullptr) g->items.push_back(g->convert(info));
      g->session->signal();
    }
  };

  std::uint32_t sinkIndex(const std::string& name) {
    Gather<pa_sink_info, std::uint32_t> g{this, [](const pa_sink_info* i) { return i->index; }, {}};
    wait(pa_context_get_sink_info_by_name(context.get(), name.c_str(), &decltype(g)::onItem, &g));
    return g.items.empty() ? PA_INVALID_INDEX : g.items.front();
  }

  std::vector<ModuleEntry> modules() {
    Gather<pa_module_info, ModuleEntry> g{
        this,
        [](const pa_module_info* i) {
          return ModuleEntry{i->index, i->name ? i->name : "", i->argument ? i->argument : ""};
        },
        {}};
    wait(pa_context_get_module_info_list(context.get(), &decltype(g)::onItem, &g));
    return g.items;
  }

  std::vector<InputEntry> inputs() {
    Gather<pa_sink_input_info, InputEntry> g{this, &inputEntry, {}};
    wait(pa_context_get_sink_input_info_list(context.get(), &decltype(g)::onItem, &g));
    return g.items;
  }

  // On failure libpulse passes PA_INVALID_INDEX to the callback, the same value the result starts
  // with, so callers test for that alone.
  std::uint32_t loadModule(const char* name, const std::string& argument) {
    std::pair<Session*, std::uint32_t> out{this, PA_INVALID_INDEX};
    wait(pa_context_load_module(
        context.get(), name, argument.c_str(),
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
        context.get(), index, [](pa_context*, int, void* self) { static_cast<Session*>(self)->signal(); },
        this));
  }

  static void onMoved(pa_context*, int, void* self) { static_cast<Session*>(self)->signal(); }

  // Playback on the output from any other process goes through the capture sink.
  bool shouldRoute(const InputEntry& e) const {
    // Example with output 3 and loopback module 21: an input on sink 3 owned by module 21 stays,
    // since moving it would feed the loopback to itself; one with this process's pid stays, so its
    // sound is not recorded; another one on sink 3 is moved. Inputs on other sinks are left alone.
    return e.sink == outputIndex && e.ownerModule != loopbackModule && e.pid != pid;
  }

  static void moveIfRouted(pa_context* c, const pa_sink_input_info* info, int eol, void* data) {
    auto* s = static_cast<Session*>(data);
    if (eol != 0 || info == nullptr || !s->shouldRoute(inputEntry(info))) return;
    detach(pa_context_move_sink_input_by_index(c, info->index, s->captureIndex, nullptr, nullptr));
  }

  // On the loop's thread, at the first buffer the capture sink's monitor delivers.
  void goLive() {
    // onRead() calls this at every wake, so calls after the first return here. Without a loopback
    // there is nothing to route: the streams record the output's own monitor.
    if (live || loopbackModule == PA_INVALID_INDEX) return;
    live = true;
    detach(pa_context_get_sink_input_info_list(context.get(), &Session::moveIfRouted, this));
  }

  // The steps below follow a change of the default output while the capture runs, on the
  // loop's thread, one reply after the other: the server's settings, the new default
  // sink, then every playback. The loopback moves to the new output, and the playback
  // there (a program that the user sent to it, or that started on it in the meantime) is
  // captured too; new programs start there and are taken as they come.
  static void onServerInfo(pa_context* c, const pa_server_info* info, void* self) {
    auto* s = static_cast<Session*>(self);
    if (info == nullptr || info->default_sink_name == nullptr) return;
    std::string name = info->default_sink_name;
    // The user may pick the capture sink itself: it plays on the output anyway.
    if (name == s->outputSink || name == s->captureSink) return;
    detach(pa_context_get_sink_info_by_name(c, name.c_str(), &Session::onNewOutput, self));
  }

  static void onNewOutput(pa_context* c, const pa_sink_info* info, int eol, void* self) {
    auto* s = static_cast<Session*>(self);
    if (eol != 0 || info == nullptr || info->name == nullptr || s->outputIndex == info->index) return;
    // Both fields change before the inputs are listed, since shouldRoute() and moveToNewOutput()
    // compare against the new output.
    s->outputSink = info->name;
    s->outputIndex = info->index;
    report("audio capture: the default output is now " + s->outputSink + "; following it");
    detach(pa_context_get_sink_input_info_list(c, &Session::moveToNewOutput, self));
  }

  static void moveToNewOutput(pa_context* c, const pa_sink_input_info* info, int eol, void* self) {
    auto* s = static_cast<Session*>(self);
    if (eol != 0 || info == nullptr) return;
    InputEntry e = inputEntry(info);
    // The loopback is tested first, since it belongs on the output and not in the capture sink.
    // Playback already in the capture sink matches neither branch and is heard on the new output
    // through the loopback.
    if (e.ownerModule == s->loopbackModule) {
      if (e.sink != s->outputIndex) {
        detach(pa_context_move_sink_input_by_index(c, e.index, s->outputIndex, nullptr, nullptr));
      }
    } else if (s->live && s->shouldRoute(e)) {
      detach(pa_context_move_sink_input_by_index(c, e.index, s->captureIndex, nullptr, nullptr));
    }
  }

  static void onSubscription(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* self) {
    auto* s = static_cast<Session*>(self);
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // Server events are handled before the check of live, so a change of the default output is
    // followed even while the capture sink has yet to deliver.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      detach(pa_context_get_server_info(c, &Session::onServerInfo, self));
      return;
    }
    if (!s->live) return;  // goLive() takes what plays by then
    if (facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
        (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) {
      return;
    }
    detach(pa_context_get_sink_input_info(c, index, &Session::moveIfRouted, self));
  }

  // Removes what a crashed run left: its loopback and capture sink.
  void removeStale() {
    auto list = modules();
    // Loopbacks go first, as they read from the sinks that the second loop unloads. Both loops use
    // the one snapshot of the modules.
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

  // Runs once per Session, after connect() and with the loop locked, and settles source before a
  // stream connects to it. The order matters: the loopback names the null sink's monitor, and
  // later moves need that sink's index.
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
      // source_dont_move ties the loopback to the capture sink's monitor, so the server does not
      // move it to another source; its playback side stays movable for moveToNewOutput().
      loopbackModule =
          loadModule("module-loopback", "source=" + captureSink + ".monitor sink=" + outputSink +
                                            " latency_msec=" + std::to_string(kLoopbackLatencyMs) +
                                            " source_dont_move=true");
    }
    if (loopbackModule == PA_INVALID_INDEX) {
      // Without the modules the output's own monitor is all there is: the program's own
      // sound is captured too, and muting the output silences the capture.
      report("audio capture: no capture sink (" + paErrorText(context.get()) +
             "); recording the output's monitor");
      // A null sink whose loopback failed is unloaded, and its ids are cleared so that nothing is
      // routed into it.
      if (nullModule != PA_INVALID_INDEX) unloadModule(nullModule);
      nullModule = PA_INVALID_INDEX;
      captureIndex = PA_INVALID_INDEX;
      source = outputSink + ".monitor";
      return;
    }
    source = captureSink + ".monitor";
    pa_context_set_subscribe_callback(context.get(), &Session::onSubscription, this);
    const auto mask =
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
    wait(pa_context_subscribe(context.get(), mask, &Session::onMoved, this));
  }

  void unroute() {
    if (loopbackModule == PA_INVALID_INDEX) return;
    // Events are stopped first; otherwise new playback could be moved into the capture sink while
    // it is being emptied.
    pa_context_set_subscribe_callback(context.get(), nullptr, nullptr);
    wait(pa_context_subscribe(context.get(), PA_SUBSCRIPTION_MASK_NULL, &Session::onMoved, this));
    // Back to the output the loopback plays on now (the default, followed).
    for (const auto& e : inputs()) {
      if (e.sink == captureIndex && e.ownerModule != loopbackModule) {
        wait(pa_context_move_sink_input_by_name(context.get(), e.index, outputSink.c_str(), &Session::onMoved,
                                                this));
      }
    }
    unloadModule(loopbackModule);
    unloadModule(nullModule);
    loopbackModule = nullModule = captureIndex = PA_INVALID_INDEX;
  }

  // Also runs for a Session that did not finish connecting: without a loop it returns, and without
  // ready it leaves the routing alone, as no request could reach the server.
  void close() {
    if (!loop) return;
    lock();
    if (context) {
      if (ready) unroute();
      // Cleared before the context goes, so that a state change during its release is not reported
      // as a lost server.
      ready = false;
      context.reset();
    }
    unlock();
    loop.reset();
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
    s.lock();
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, static_cast<std::uint8_t>(kChannels)};
    state_.stream.reset(pa_stream_new(s.context.get(), "Systemton", &spec, nullptr));
    if (!state_.stream) return unlockWith(makeError(Errc::failed, paErrorText(s.context.get())));
    pa_stream* stream = state_.stream.get();
    pa_stream_set_state_callback(
        stream,
        [](pa_stream*, void* session) { static_cast<PulseAudioCapture::Session*>(session)->signal(); }, &s);
    state_.session = &s;
    pa_stream_set_read_callback(stream, &PulseAudioStream::onRead, &state_);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, s.source.c_str(), &attr, flags) < 0) {
      return unlockWith(makeError(Errc::unavailable, paErrorText(s.context.get())));
    }
    for (;;) {
      pa_stream_state_t st = pa_stream_get_state(stream);
      if (st == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(st)) {
        return unlockWith(
            makeError(Errc::unavailable, "cannot record " + s.source + ": " + paErrorText(s.context.get())));
      }
      pa_threaded_mainloop_wait(s.loop.get());
    }
    // Only a stream that reached READY is listed, so one that fails before this gets the returned
    // error and no onStopped.
    s.streams.push_back(&state_);
    s.unlock();
    return {};
  }

  // Runs again from the destructor, where an empty session_ makes it return at once. It must be
  // called off the loop's thread, since dropping the last session ends that thread.
  void stop() override {
    if (!session_) return;
    auto& s = *session_;
    assert(!pa_threaded_mainloop_in_thread(s.loop.get()));
    s.lock();
    // Removing the state and clearing the callbacks under the lock means that neither onAudio nor
    // onStopped starts after stop() returns.
    std::erase(s.streams, &state_);
    if (pa_stream* stream = state_.stream.get()) {
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      state_.stream.reset();
    }
    s.unlock();
    session_.reset();  // the last stream's session takes the routing down
  }

 private:
  // Also releases a stream that did not connect, while the loop is still locked.
  base::Status unlockWith(base::Error error) {
    if (pa_stream* stream = state_.stream.get()) {
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      state_.stream.reset();
    }
    session_->unlock();
    return error;
  }

  static void onRead(pa_stream* stream, std::size_t, void* data) {
    auto* state = static_cast<StreamState*>(data);
    state->session->goLive();
    const void* bytes = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      // Size 0 means the buffer is empty, and then nothing may be dropped.
      if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
      // A hole (no data for a stretch) is left out.
      if (bytes != nullptr && state->callbacks.onAudio) {
        // bytes points into libpulse's memory, valid only until pa_stream_drop(), so the callback
        // runs before it. A fragment of 3840 bytes gives 3840 / 8 = 480 frames.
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
      // A hole must be dropped just like data, or the next peek returns the same fragment again.
      pa_stream_drop(stream);
    }
  }

  std::shared_ptr<PulseAudioCapture::Session> session_;
  StreamState state_;
};

}  // namespace

base::Result<std::shared_ptr<PulseAudioCapture>> PulseAudioCapture::probe() {
  // This Session is closed on return, and route() is not called, so probing loads no modules and
  // moves no playback.
  PulseAudioCapture::Session session;
  if (auto st = session.connect(); !st.ok()) return st.error();
  return std::make_shared<PulseAudioCapture>();
}

base::Result<std::unique_ptr<AudioStream>> PulseAudioCapture::start(AudioCallbacks callbacks) {
  std::shared_ptr<Session> session;
  {
    // The mutex is held through connect() and route(), so a second start waits and then shares the
    // finished Session.
    std::lock_guard lock(mutex_);
    session = session_.lock();
    if (!session) {
      session = std::make_shared<Session>();
      if (auto st = session->connect(); !st.ok()) return st.error();
      session->lock();
      session->route();
      session->unlock();
      session_ = session;
    }
  }
  // The stream takes over this strong reference, so if its connect() fails, destroying it also
  // closes a Session that no other stream uses.
  auto stream = std::make_unique<PulseAudioStream>(std::move(session), std::move(callbacks));
  if (auto st = stream->connect(); !st.ok()) return st.error();
  return std::unique_ptr<AudioStream>(std::move(stream));
}

}  // namespace orv::platform::linux_
