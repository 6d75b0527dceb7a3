// The sending session across its threads: pictures from a painting thread, sound from
// another, encoder results on the compression's own thread, completions and the
// receiver's messages (input among them) on the connection's queue, the pointer poll on
// the main queue, and stop() landing in the middle of it all. Run under ThreadSanitizer by scripts/test.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "base/AsioTcp.h"

#include "base/SerialQueue.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/FixedLanguages.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimFacilities.h"
#include "platform/sim/SimScreenCapture.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "stream/sender/SourceSession.h"
#include "stream/sender/VirtualDisplayCache.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

namespace control = model::control;

// A compression whose results come on a thread of its own, a little later.
class ThreadedCompression final : public platform::VideoCompression {
 public:
  // The sessions count into the encoded member by reference, so this object must outlive them. The
  // number therefore runs on when a new session replaces an old one.
  base::Result<std::unique_ptr<platform::CompressionSession>> createSession(
      const platform::CompressionSpec&, const platform::CompressionProperties&) override {
    return std::unique_ptr<platform::CompressionSession>(std::make_unique<Session>(encoded));
  }
  std::atomic<int> encoded = 0;

 private:
  class Session final : public platform::CompressionSession {
   public:
    explicit Session(std::atomic<int>& encoded) : encoded_(encoded), worker_([this] { run(); }) {}
    ~Session() override { invalidate(); }
    // Queues the job and returns; the result comes later on the worker. After invalidate() the
    // output gets a cancelled error at once, on the caller's thread, and the lock is released
    // first so that the callback may call back into the session.
    void encode(media::FramePtr, std::int64_t pts, int, bool key,
                platform::CompressionOutput output) override {
      std::unique_lock lock(mutex_);
      if (closing_) {
        lock.unlock();
        return output(base::makeError(base::Errc::cancelled, "invalidated"));
      }
      jobs_.push_back({pts, key, std::move(output)});
      wake_.notify_one();
    }
    // Closes the queue and waits for the worker, which still delivers the jobs already accepted. A
    // repeated call returns early, so the destructor may follow an explicit call. It must not be
    // called from an output callback: that runs on the worker, which cannot join itself.
    void invalidate() override {
      {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        closing_ = true;
        wake_.notify_one();
      }
      // Joined outside the lock, because the worker needs the mutex to take its remaining jobs and
      // to see closing_.
      worker_.join();
    }
    media::PixelFormat inputFormat() const override { return media::PixelFormat::nv12; }
    std::string encoderName() const override { return "threaded"; }
    bool isHardware() const override { return false; }

   private:
    struct Job {
      std::int64_t pts;
      bool key;
      platform::CompressionOutput output;
    };
    void run() {
      auto sets = std::make_shared<const platform::ParameterSets>(platform::ParameterSets{{0x67, 0x42}});
      for (;;) {
        Job job;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
          // Closing alone does not end the loop; the queue must be empty too. With three jobs
          // waiting at invalidate(), three more outputs come before the thread ends.
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        // The delay and the output run without the lock, so encode() can queue more pictures
        // meanwhile and a slow callback does not hold it up.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++encoded_;
        job.output(platform::CompressedSample{!job.key, sets, base::Bytes{0, 0, 0, 1, 0x65}});
      }
    }
    std::atomic<int>& encoded_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    // Declared last because members are initialised in this order: the thread starts in the
    // constructor and uses the mutex, the condition and the queue straight away.
    std::thread worker_;
  };
};

// A link whose queue is a real serial queue: completions and received messages run there.
class QueuedLink final : public link::MediaLink, public std::enable_shared_from_this<QueuedLink> {
 public:
  // The callbacks are replaced on the queue that also calls them, so a replacement cannot overlap
  // a running call, and no lock is needed.
  void setOnControl(std::function<void(const model::Control&)> fn) override {
    queue_.sync([&] { onControl_ = std::move(fn); });
  }
  void setOnClose(std::function<void(std::optional<base::Error>)> fn) override {
    queue_.sync([&] { onClose_ = std::move(fn); });
  }
  void start() override {}
  void send(const model::Control&) override { ++sent; }
  // Reports the end 0.15 s later on the link's queue. Taking the callback out with exchange means
  // that close() and cancel() together still report one end, and the weak pointer lets the link go
  // away during the wait.
  void close() override {
    queue_
        .after(0.15,
               [weak = weak_from_this()] {
                 auto self = weak.lock();
                 if (!self) return;
                 if (auto fn = std::exchange(self->onClose_, nullptr)) fn(std::nullopt);
               })
        .detach();
  }
  void cancel() override { close(); }
  std::optional<link::ChannelBinding> binding() const override { return std::nullopt; }
  std::optional<link::PublicKey> remoteKey() const override { return std::nullopt; }
  bool authorized() const override { return true; }
  void setAuthorized(bool) override {}
  void setOnVideo(std::function<void(base::ByteView)>) override {}  // a sender gets no media
  void setOnAudio(std::function<void(base::ByteView)>) override {}
  void sendVideo(base::ByteView, std::function<void()> completion) override {
    ++videos;
    // The completion goes through the queue instead of running inside sendVideo(), so the sender
    // meets it on another thread.
    queue_.async(std::move(completion));
  }
  void sendAudio(base::ByteView) override { ++audios; }
  link::LinkInfo linkInfo() const override { return {}; }
  base::Queue& callbackQueue() override { return queue_; }

  // May be called from any thread; the handler is looked up when the message runs, on the queue. A
  // message is dropped if the link is gone or no handler is set by then.
  void receive(model::Control message) {
    queue_.async([weak = weak_from_this(), message = std::move(message)] {
      auto self = weak.lock();
      if (self && self->onControl_) self->onControl_(message);
    });
  }
  // The queue is serial, so this empty job returns once the work queued before it has run. A close
  // still waiting for its 0.15 s is not covered.
  void drain() {
    queue_.sync([] {});
  }

  std::atomic<int> sent = 0;
  std::atomic<int> videos = 0;
  std::atomic<int> audios = 0;

 private:
  base::SerialQueue queue_{"stress.link"};
  std::function<void(const model::Control&)> onControl_;
  std::function<void(std::optional<base::Error>)> onClose_;
};

TEST(SourceSessionStressTest, EverythingAtOnceThenAStop) {
  test::ScopedMainQueue main;
  test::TempDir dir;
  test::ScopedFacilities facilities(platform::makeSimFacilities());
  auto displays = std::make_shared<platform::sim::SimDisplaySystem>();
  facilities->displays = displays;
  VirtualDisplay::useDisplaySystem(displays);
  services::Log::setFile(dir / "Orvelline.log");
  auto defaults = std::make_shared<platform::sim::MemoryDefaults>();
  services::Loc loc(defaults, std::make_shared<platform::sim::FixedLanguages>(), dir.path());
  model::AppSettings settings(defaults);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto screen = std::make_shared<platform::sim::SimScreenCapture>(1280, 720);
    auto audio = std::make_shared<platform::sim::SimAudioCapture>();
    auto compression = std::make_shared<ThreadedCompression>();
    auto link = std::make_shared<QueuedLink>();
    SourceSession::Options options;
    ScreenCapturer::Displays where;
    where.lookup = [displays](std::uint32_t id) -> base::Result<std::optional<platform::PixelRect>> {
      // An offline display is a successful lookup with an empty value, not an error.
      if (!displays->display(id)) return std::optional<platform::PixelRect>();
      return std::optional<platform::PixelRect>(platform::PixelRect{0, 0, 1280, 720});
    };
    options.capturer = ScreenCapturer::create(std::move(where), *main, screen, audio);
    options.compression = compression;
    auto peer = test::card("peer", "Stress");
    peer.panelWidth = 1280;
    peer.panelHeight = 720;
    auto session = SourceSession::create(link, peer, options);
    session->start(settings);
    main->advance(2);  // mode selection, capture start
    // Checked before the threads start: a failed ASSERT returns from the test, and destroying a
    // std::thread that was not joined ends the process.
    ASSERT_EQ(screen->running(), 1);

    std::atomic<bool> go = true;
    std::thread painter([&] {
      for (std::uint32_t c = 0; go; ++c) screen->paint({0, 0, 1280, 720}, c & 0xFFFFFF);
    });
    std::thread sound([&] {
      std::vector<float> samples(960, 0.25F);
      platform::AudioBuffer b;
      b.frames = 480;
      // 480 frames of two floats make 960 samples, or 3840 bytes. The buffer only views the
      // vector, which therefore lives as long as the loop.
      b.buffers.emplace_back(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4);
      while (go) audio->push(b);
    });
    std::thread receiver([&] {
      for (int i = 0; go; ++i) {
        link->receive(control::Pong{0});
        link->receive(control::FrameShown{0});
        // Sends true at i = 0, 14, 28 and false at 7, 21, 35, so pausing and resuming alternate
        // every seven steps.
        if (i % 7 == 0) link->receive(control::PauseVideo{i % 14 == 0});
        if (i % 5 == 0) link->receive(control::RequestKeyframe{});
        if (i % 3 == 0) link->receive(control::ReceiverStats{60});
        // Button i % 3 comes round again three steps later with the other parity, so the flag
        // alternates for each button: true for button 0 at i = 0, false at i = 3.
        link->receive(control::Input{model::input::MouseButton{i % 3, i % 2 == 0, 0.5, 0.5, 1}});
        link->receive(control::Input{model::input::MouseMove{0.1 * (i % 10), 0.5}});
        std::this_thread::yield();
      }
    });
    // The main queue runs the session's own work meanwhile, and the screens sleep and wake.
    for (int i = 0; i < 200; ++i) {
      // Sleep comes at steps 10, 60, 110 and 160 and waking ten steps later, so the loop ends
      // awake and stop() meets a session at work.
      if (i % 50 == 10) session->localDisplaySleep(true);
      if (i % 50 == 20) session->localDisplaySleep(false);
      main->advance(0.01);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Stopped while the painter, sound and receiver threads are still running; clearing go first
    // would take away the race this test is for.
    session->stop();
    go = false;
    painter.join();
    sound.join();
    receiver.join();
    // First the messages already on the link's queue run, then the main queue gets time for work
    // they may have passed on, and after that the counters are read.
    link->drain();
    main->advance(1);
    EXPECT_GT(compression->encoded.load(), 0);
    EXPECT_GT(link->audios.load(), 0);
    // Nothing is encoded after the stop.
    const int encoded = compression->encoded.load();
    // The capture source still takes a picture here, but it must no longer reach the compression.
    screen->paint({0, 0, 1280, 720}, 1);
    main->advance(1);
    EXPECT_EQ(compression->encoded.load(), encoded);
    session.reset();
    link->drain();
    main->runPending();
  }
  // Parked displays are destroyed while their display system is still installed. Both are static
  // state that would otherwise outlast this test.
  VirtualDisplayCache::destroyParked();
  VirtualDisplay::useDisplaySystem(nullptr);
  services::Log::flush();
}

}  // namespace
}  // namespace orv::stream
