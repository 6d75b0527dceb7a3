#include "platform/linux/PulseAudioPlayback.h"

#include <pulse/pulseaudio.h>

#include <deque>
#include <string>

#include "platform/linux/internal/PulseHandles.h"

namespace orv::platform::linux_ {
namespace {

using base::Errc;
using base::makeError;

constexpr std::uint32_t kFrameBytes = kPlaybackChannels * sizeof(float);
constexpr std::uint32_t bytesFor(std::uint32_t ms) { return kPlaybackRate / 1000 * ms * kFrameBytes; }
// What the server holds: 30 ms, asked for in 10 ms steps; after an underrun it plays again
// once 10 ms have arrived.
constexpr std::uint32_t kTargetBytes = bytesFor(30);
constexpr std::uint32_t kRequestBytes = bytesFor(10);
constexpr std::uint32_t kPrebufferBytes = bytesFor(10);
// How often a missing server is asked again.
constexpr pa_usec_t kRetryUsec = 2 * PA_USEC_PER_SEC;

class PulseAudioOutput final : public AudioOutput {
 public:
  explicit PulseAudioOutput(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    loop_.reset(pa_threaded_mainloop_new());
    if (loop_ && pa_threaded_mainloop_start(loop_.get()) < 0) {
      pa_threaded_mainloop_free(loop_.release());  // never started: nothing to stop
    }
  }

  // The stream and the context go with the loop locked, then the loop.
  ~PulseAudioOutput() override { stop(); }

  base::Status start() override {
    if (!loop_) return makeError(Errc::failed, "no PulseAudio mainloop");
    Locked locked(loop_.get());
    stopped_ = false;
    if (streamReady()) return {};
    // While this waits, the state callbacks only wake it; it cleans up after a failure.
    starting_ = true;
    auto st = connectContext();
    if (st.ok()) st = openStream();
    starting_ = false;
    if (!contextReady()) armRetry();
    return st;
  }

  bool isRunning() const override {
    if (!loop_) return false;
    Locked locked(loop_.get());
    return streamReady();
  }

  void play() override {
    if (!loop_) return;
    Locked locked(loop_.get());
    playing_ = true;
    if (stream_) {
      PaOperationPtr(pa_stream_cork(stream_.get(), 0, nullptr, nullptr));
      write();
    }
  }

  void stop() override {
    std::deque<Buffer> dropped;
    if (loop_) {
      Locked locked(loop_.get());
      stopped_ = true;
      playing_ = false;
      closeStream();
      closeContext();
      disarmRetry();
      dropped.swap(pending_);
    }
    for (auto& b : dropped) b.done();
  }

  void schedule(std::vector<float> samples, std::function<void()> done) override {
    if (!loop_) {
      done();
      return;
    }
    Locked locked(loop_.get());
    if (stopped_) {
      locked.unlock();
      done();
      return;
    }
    pending_.push_back(Buffer{std::move(samples), 0, std::move(done)});
    write();
  }

 private:
  struct Buffer {
    std::vector<float> samples;
    std::size_t offset = 0;  // bytes already written
    std::function<void()> done;
  };

  class Locked {
   public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) {
      // Callbacks run with the lock held; the loop's own thread never takes it again.
      if (!pa_threaded_mainloop_in_thread(loop_))
        pa_threaded_mainloop_lock(loop_);
      else
        loop_ = nullptr;
    }
    ~Locked() { unlock(); }
    void unlock() {
      if (loop_ != nullptr) pa_threaded_mainloop_unlock(std::exchange(loop_, nullptr));
    }

   private:
    pa_threaded_mainloop* loop_;
  };

  // All below with the loop locked.

  bool streamReady() const { return stream_ && pa_stream_get_state(stream_.get()) == PA_STREAM_READY; }
  bool contextReady() const { return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY; }

  void notify() {
    if (onChange_) onChange_();
  }

  // Makes a new context and begins connecting; the state callback follows it.
  bool beginConnect() {
    closeContext();
    PaProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Orvelline");
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, "orvelline");
    context_.reset(
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_.get()), "Orvelline", props.get()));
    if (!context_) return false;
    pa_context_set_state_callback(context_.get(), &PulseAudioOutput::onContextState, this);
    pa_context_set_subscribe_callback(context_.get(), &PulseAudioOutput::onServerEvent, this);
    return pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  }

  // Waits for a context that is ready (connecting one if needed).
  base::Status connectContext() {
    if (contextReady()) return {};
    if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) {
      if (!beginConnect()) return contextError();
    }
    for (;;) {
      pa_context_state_t st = pa_context_get_state(context_.get());
      if (st == PA_CONTEXT_READY) return {};
      if (!PA_CONTEXT_IS_GOOD(st)) return contextError();
      pa_threaded_mainloop_wait(loop_.get());
    }
  }

  base::Error contextError() {
    std::string text = paErrorText(context_.get());
    closeContext();
    return makeError(Errc::unavailable, text);
  }

  base::Status openStream() {
    closeStream();
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kPlaybackRate, kPlaybackChannels};
    PaProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "video");
    stream_.reset(pa_stream_new_with_proplist(context_.get(), "Orvelline", &spec, nullptr, props.get()));
    if (!stream_) return makeError(Errc::failed, paErrorText(context_.get()));
    pa_stream_set_state_callback(stream_.get(), &PulseAudioOutput::onStreamState, this);
    pa_stream_set_write_callback(stream_.get(), &PulseAudioOutput::onWritable, this);
    pa_stream_set_moved_callback(stream_.get(), &PulseAudioOutput::onMoved, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kTargetBytes;
    attr.prebuf = kPrebufferBytes;
    attr.minreq = kRequestBytes;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (playing_ ? 0 : PA_STREAM_START_CORKED));
    // The default sink (or PULSE_SINK); the stream follows later changes of the default.
    if (pa_stream_connect_playback(stream_.get(), nullptr, &attr, flags, nullptr, nullptr) < 0) {
      return streamError();
    }
    for (;;) {
      pa_stream_state_t st = pa_stream_get_state(stream_.get());
      if (st == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(st)) return streamError();
      pa_threaded_mainloop_wait(loop_.get());
    }
    write();
    return {};
  }

  base::Error streamError() {
    std::string text = paErrorText(context_.get());
    closeStream();
    return makeError(Errc::unavailable, text);
  }

  void closeStream() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_write_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_moved_callback(stream_.get(), nullptr, nullptr);
    pa_stream_disconnect(stream_.get());
    stream_.reset();
  }

  void closeContext() {
    closeStream();
    context_.reset();
  }

  // Hands the server as much as it asks for; each buffer that went completely is done.
  void write() {
    std::vector<std::function<void()>> finished;
    while (playing_ && streamReady() && !pending_.empty()) {
      std::size_t room = pa_stream_writable_size(stream_.get());
      if (room == 0 || room == static_cast<std::size_t>(-1)) break;
      Buffer& b = pending_.front();
      std::size_t bytes = b.samples.size() * sizeof(float);
      std::size_t n = std::min(room, bytes - b.offset);
      const auto* data = reinterpret_cast<const std::uint8_t*>(b.samples.data()) + b.offset;
      if (pa_stream_write(stream_.get(), data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      b.offset += n;
      if (b.offset < bytes) continue;
      finished.push_back(std::move(b.done));
      pending_.pop_front();
    }
    for (auto& done : finished) done();
  }

  void armRetry() {
    if (retry_ != nullptr || stopped_) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), kRetryUsec);
    retry_ = api->time_new(api, &when, &PulseAudioOutput::onRetry, this);
  }

  void disarmRetry() {
    if (retry_ == nullptr) return;
    pa_threaded_mainloop_get_api(loop_.get())->time_free(retry_);
    retry_ = nullptr;
  }

  static void onRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto* s = static_cast<PulseAudioOutput*>(self);
    s->disarmRetry();
    if (s->stopped_ || s->contextReady()) return;
    s->reconnecting_ = true;
    if (!s->beginConnect()) {
      s->closeContext();
      s->armRetry();
    }
  }

  static void onContextState(pa_context* c, void* self) {
    auto* s = static_cast<PulseAudioOutput*>(self);
    pa_context_state_t st = pa_context_get_state(c);
    pa_threaded_mainloop_signal(s->loop_.get(), 0);
    // Server changes: another default sink, or the first one.
    if (st == PA_CONTEXT_READY) {
      PaOperationPtr(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
    }
    if (s->starting_) return;
    if (st == PA_CONTEXT_READY && s->reconnecting_) {
      s->reconnecting_ = false;
      s->notify();  // the server is back: the owner starts the engine again
    } else if (!PA_CONTEXT_IS_GOOD(st) && !s->stopped_) {
      bool wasRunning = s->stream_ != nullptr;  // before the context takes it along
      s->closeContext();
      s->reconnecting_ = false;
      s->armRetry();
      if (wasRunning) s->notify();  // the server went away
    }
  }

  static void onStreamState(pa_stream* stream, void* self) {
    auto* s = static_cast<PulseAudioOutput*>(self);
    pa_threaded_mainloop_signal(s->loop_.get(), 0);
    if (s->starting_) return;
    pa_stream_state_t st = pa_stream_get_state(stream);
    // Killed, or its sink went away without another to go to. A failing server is the
    // context's to report.
    if (PA_STREAM_IS_GOOD(st) || st == PA_STREAM_UNCONNECTED || !s->contextReady()) return;
    s->closeStream();
    s->notify();
  }

  static void onWritable(pa_stream*, std::size_t, void* self) {
    static_cast<PulseAudioOutput*>(self)->write();
  }

  static void onMoved(pa_stream*, void* self) { static_cast<PulseAudioOutput*>(self)->notify(); }

  static void onServerEvent(pa_context* c, pa_subscription_event_type_t t, std::uint32_t, void* self) {
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    PaOperationPtr(pa_context_get_server_info(c, &PulseAudioOutput::onServerInfo, self));
  }

  // The default sink may have changed: the stream goes along unless the server moved it.
  // Without a stream (no sink to open it on before) the owner may try again now.
  static void onServerInfo(pa_context* c, const pa_server_info* info, void* self) {
    auto* s = static_cast<PulseAudioOutput*>(self);
    if (s->stopped_ || info == nullptr || info->default_sink_name == nullptr) return;
    if (!s->streamReady()) {
      s->notify();
      return;
    }
    const char* current = pa_stream_get_device_name(s->stream_.get());
    if (current != nullptr && std::string(current) == info->default_sink_name) return;
    PaOperationPtr(pa_context_move_sink_input_by_name(c, pa_stream_get_index(s->stream_.get()),
                                                      info->default_sink_name, nullptr, nullptr));
  }

  std::function<void()> onChange_;
  PaThreadedMainloopPtr loop_;  // declared first: goes last
  // Under the loop lock.
  PaContextPtr context_;
  PaStreamPtr stream_;
  pa_time_event* retry_ = nullptr;
  std::deque<Buffer> pending_;
  bool playing_ = false;
  bool stopped_ = true;
  bool starting_ = false;  // start() waits for the context or the stream
  bool reconnecting_ = false;
};

}  // namespace

base::Status PulseAudioPlayback::probe() {
  PulseAudioOutput output(nullptr);
  auto st = output.start();
  output.stop();
  return st;
}

std::unique_ptr<AudioOutput> PulseAudioPlayback::createOutput(std::function<void()> onConfigurationChange) {
  return std::make_unique<PulseAudioOutput>(std::move(onConfigurationChange));
}

}  // namespace orv::platform::linux_
