#include "stream/sender/ScreenCapturer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "VirtualDisplayFixture.h"
#include "media/PixelConvert.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimScreenCapture.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "support/DisplayChecks.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

using platform::PixelRect;

class ScreenCapturerTest : public testing::Test {
 protected:
  orv::test::ScopedFacilities facilities_;  // puts the log back after the test
  void SetUp() override {
    systemLog_ = std::make_shared<platform::sim::CapturedSystemLog>();
    facilities_->systemLog = systemLog_;
    services::Log::setFile(dir_ / "Orvelline.log");
    ScreenCapturer::Displays displays;
    displays.lookup = [this](std::uint32_t id) -> base::Result<std::optional<PixelRect>> {
      ++looks_;
      if (lookupError_) return *lookupError_;
      if (id != 7 || looks_ < appearsAtLook_ || !where_) return std::optional<PixelRect>();
      return where_;
    };
    displays.watch = [this](std::function<void()> changed) { return changes_.subscribe(std::move(changed)); };
    capturer_ = ScreenCapturer::create(std::move(displays), *queue_, screen_, audio_);
    capturer_->onVideo = [this](media::FramePtr f) { frames_.push_back(std::move(f)); };
    capturer_->onAudio = [this](const platform::AudioBuffer& b) { audioFrames_ += b.frames; };
    capturer_->onStopped = [this](base::Error e) { stopped_.push_back(e); };
  }
  void TearDown() override { capturer_->stop(); }

  void start(media::PixelFormat format = media::PixelFormat::nv12) {
    capturer_->start(7, 1280, 720, 60, format, [this](base::Status st) { results_.push_back(st); });
  }
  // The display system reports a change (on its own thread in the program).
  void reconfigured() { changes_.notify(); }

  orv::test::TempDir dir_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_;
  orv::test::ScopedMainQueue queue_;
  std::shared_ptr<platform::sim::SimScreenCapture> screen_ =
      std::make_shared<platform::sim::SimScreenCapture>(3200, 1080);
  std::shared_ptr<platform::sim::SimAudioCapture> audio_ = std::make_shared<platform::sim::SimAudioCapture>();
  std::shared_ptr<ScreenCapturer> capturer_;
  int looks_ = 0;
  int appearsAtLook_ = 1;
  std::optional<PixelRect> where_ = PixelRect{1920, 0, 1280, 720};
  base::Signal<> changes_;  // the display system's reconfiguration notices
  std::optional<base::Error> lookupError_;
  std::vector<base::Status> results_;
  std::vector<media::FramePtr> frames_;
  std::int64_t audioFrames_ = 0;
  std::vector<base::Error> stopped_;
};

TEST_F(ScreenCapturerTest, ADisplayThatShowsUpLateIsFoundAtTheNextLook) {
  appearsAtLook_ = 3;
  start();
  EXPECT_TRUE(results_.empty());
  queue_->advance(0.15);
  EXPECT_EQ(looks_, 2);
  EXPECT_TRUE(results_.empty());
  queue_->advance(0.15);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].ok());
  EXPECT_TRUE(capturer_->running());
  // The first picture comes at once, at the stream's size, from the display's origin.
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0]->width, 1280);
  EXPECT_EQ(frames_[0]->height, 720);
  EXPECT_EQ(frames_[0]->format, media::PixelFormat::nv12);
}

// The translator in one language for the object's life, then back to the system's.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(services::AppLanguage language) { services::Loc::shared().apply(language); }
  ~ScopedLanguage() { services::Loc::shared().apply(services::AppLanguage::system); }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;
};

TEST_F(ScreenCapturerTest, FortyLooksThenTheErrorAHundredAndFiftyMillisecondsLater) {
  ScopedLanguage german(services::AppLanguage::de);
  appearsAtLook_ = 1000;
  start();
  queue_->advance(39 * 0.15 + 0.001);  // the 40th look at 5.85 s
  EXPECT_EQ(looks_, 40);
  EXPECT_TRUE(results_.empty());
  queue_->advance(0.147);
  EXPECT_TRUE(results_.empty());
  queue_->advance(0.004);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].error().code, base::Errc::notFound);
  EXPECT_EQ(results_[0].error().text,
            "Das virtuelle Display wurde von der Bildschirmaufnahme nicht gefunden.");
  EXPECT_EQ(looks_, 40);
  EXPECT_EQ(queue_->pendingTimers(), 0u);
  EXPECT_EQ(screen_->started(), 0);
}

TEST_F(ScreenCapturerTest, TheDisplayNotFoundErrorIsShownInTheUsersLanguage) {
  ScopedLanguage english(services::AppLanguage::en);
  appearsAtLook_ = 1000;
  start();
  queue_->advance(6.1);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].error().text, "The virtual display was not found by the screen capture.");
}

TEST_F(ScreenCapturerTest, AnUnreadableDisplayListFailsAtOnce) {
  lookupError_ = base::makeError(base::Errc::unavailable, "no permission");
  start();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].error(), *lookupError_);
  EXPECT_EQ(looks_, 1);
}

TEST_F(ScreenCapturerTest, StopWhileLookingEndsTheStart) {
  appearsAtLook_ = 5;
  start();
  capturer_->stop();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].error().code, base::Errc::cancelled);
  queue_->advance(10);
  EXPECT_EQ(looks_, 1);
  EXPECT_EQ(screen_->started(), 0);
}

TEST_F(ScreenCapturerTest, ChangesInsideTheDisplayMakeFramesAndStopEndsThem) {
  start();
  ASSERT_TRUE(results_.at(0).ok());
  ASSERT_EQ(frames_.size(), 1u);
  screen_->paint({0, 0, 100, 100}, 0xff0000);  // on the other display: nothing
  EXPECT_EQ(frames_.size(), 1u);
  screen_->paint({2000, 100, 10, 10}, 0xffffff);
  ASSERT_EQ(frames_.size(), 2u);
  // The white square sits at (80, 100) of the display: Y 235 there, 16 (black) elsewhere.
  const auto& f = *frames_[1];
  EXPECT_EQ(f.planes[0][100 * f.strides[0] + 80], 235);
  EXPECT_EQ(f.planes[0][0], 16);

  audio_->push(platform::AudioBuffer{.frames = 480, .buffers = {}});
  EXPECT_EQ(audioFrames_, 480);

  capturer_->stop();
  EXPECT_FALSE(capturer_->running());
  screen_->paint({2000, 100, 10, 10}, 0x00ff00);
  audio_->push(platform::AudioBuffer{.frames = 480, .buffers = {}});
  EXPECT_EQ(frames_.size(), 2u);
  EXPECT_EQ(audioFrames_, 480);
  EXPECT_EQ(screen_->running(), 0);
  EXPECT_EQ(audio_->running(), 0);

  // And it starts again, in the layout it is given.
  start(media::PixelFormat::i010);
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_TRUE(results_[1].ok());
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(frames_[2]->format, media::PixelFormat::i010);
}

TEST_F(ScreenCapturerTest, TheCaptureFollowsItsDisplayAndStopsWhenItGoes) {
  start();
  ASSERT_TRUE(results_.at(0).ok());
  ASSERT_EQ(frames_.size(), 1u);
  const int looks = looks_;

  // A burst of notices: the display moved to the left edge of the desktop. One look, and
  // the next picture comes from there at once.
  where_ = PixelRect{0, 0, 1280, 720};
  reconfigured();
  reconfigured();
  reconfigured();
  EXPECT_EQ(frames_.size(), 1u);  // only the queue moves the capture
  queue_->runPending();
  EXPECT_EQ(looks_, looks + 1);
  EXPECT_EQ(frames_.size(), 2u);
  screen_->paint({2000, 100, 10, 10}, 0xffffff);  // where it was: not its picture any more
  EXPECT_EQ(frames_.size(), 2u);
  screen_->paint({80, 100, 10, 10}, 0xffffff);
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(frames_[2]->planes[0][100 * frames_[2]->strides[0] + 80], 235);
  // A notice that changed nothing for this display does not move it.
  reconfigured();
  queue_->runPending();
  EXPECT_EQ(screen_->moves(), 1);

  // The display goes: the picture stops at once, and the end is reported once.
  where_.reset();
  reconfigured();
  queue_->runPending();
  ASSERT_EQ(stopped_.size(), 1u);
  EXPECT_EQ(stopped_[0].code, base::Errc::notFound);
  EXPECT_EQ(stopped_[0].text, services::L(ScreenCapturer::kDisplayNotFoundText));
  EXPECT_EQ(screen_->running(), 0);
  EXPECT_EQ(audio_->running(), 1);  // the owner decides; stop() ends the rest
  EXPECT_TRUE(capturer_->running());
  screen_->paint({0, 0, 1280, 720}, 0x00ff00);
  EXPECT_EQ(frames_.size(), 3u);
  reconfigured();
  queue_->runPending();
  EXPECT_EQ(stopped_.size(), 1u);
  capturer_->stop();
  EXPECT_EQ(audio_->running(), 0);
  EXPECT_EQ(changes_.subscriberCount(), 0u) << "the capture still watches the displays after stop()";
}

TEST_F(ScreenCapturerTest, ADisplayMovedOffTheDesktopEndsTheCapture) {
  start();
  where_ = PixelRect{3000, 0, 1280, 720};  // the sim desktop is 3200 wide
  reconfigured();
  queue_->runPending();
  ASSERT_EQ(stopped_.size(), 1u);
  EXPECT_EQ(stopped_[0].text, "the area lies outside the desktop");
  EXPECT_EQ(screen_->running(), 0);
}

TEST_F(ScreenCapturerTest, ANewEncoderLayoutRestartsOnlyThePicture) {
  start(media::PixelFormat::nv12);
  ASSERT_EQ(frames_.size(), 1u);
  ASSERT_TRUE(capturer_->changeFormat(media::PixelFormat::i420).ok());
  // The new picture capture delivers at once in the new layout; the old one has stopped,
  // quietly; the sound was not touched.
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[1]->format, media::PixelFormat::i420);
  EXPECT_EQ(screen_->started(), 2);
  EXPECT_EQ(screen_->running(), 1);
  EXPECT_EQ(audio_->running(), 1);
  EXPECT_TRUE(stopped_.empty());
  screen_->paint({2000, 100, 10, 10}, 0xffffff);
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(frames_[2]->format, media::PixelFormat::i420);
  // It goes on following its display in the new layout.
  where_ = PixelRect{0, 0, 1280, 720};
  reconfigured();
  queue_->runPending();
  ASSERT_EQ(frames_.size(), 4u);
  EXPECT_EQ(frames_[3]->format, media::PixelFormat::i420);

  // Changed while the display is still looked for, the capture starts in the new layout.
  capturer_->stop();
  appearsAtLook_ = looks_ + 2;
  start(media::PixelFormat::nv12);
  ASSERT_TRUE(capturer_->changeFormat(media::PixelFormat::i010).ok());
  queue_->advance(0.15);
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_EQ(frames_.back()->format, media::PixelFormat::i010);
}

TEST(ScreenCapturerDisplaysTest, TheDisplaySystemSaysWhereTheDisplaysPictureLies) {
  orv::test::ScopedMainQueue queue;
  auto displays = std::make_shared<platform::sim::SimDisplaySystem>();
  auto screen = std::make_shared<platform::sim::SimScreenCapture>(8192, 4096);
  auto capturer = ScreenCapturer::create(ScreenCapturer::displaysIn(displays), *queue, screen,
                                         std::make_shared<platform::sim::SimAudioCapture>());
  std::vector<media::FramePtr> frames;
  capturer->onVideo = [&](media::FramePtr f) { frames.push_back(std::move(f)); };
  std::vector<base::Status> results;
  // Not online at the first look; plugged in before the second.
  auto external = platform::sim::SimDisplaySystem::externalMonitor(1920, 1080);
  capturer->start(2, 1920, 1080, 60, media::PixelFormat::nv12,
                  [&](base::Status st) { results.push_back(st); });
  EXPECT_TRUE(results.empty());
  platform::DisplayId id = displays->addPanel(external);
  ASSERT_EQ(id, 2u);
  queue->advance(0.15);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok());
  // The external monitor sits right of the built-in panel's 3024 pixels.
  screen->paint({displays->display(id)->pixelBounds.x, 0, 1, 1}, 0xffffff);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1]->planes[0][0], 235);
  capturer->stop();
}

class CaptureFollowsVirtualDisplayTest : public stream::test::VirtualDisplayFixture {};

// Under mirror the virtual display and the panel share the framebuffer's corner; once
// extended, the virtual display lies right of the panel, and its picture is what counts.
TEST_F(CaptureFollowsVirtualDisplayTest, FromMirrorToExtendedTheCaptureShowsTheVirtualDisplay) {
  VirtualDisplay::setSharedArrangement(model::Arrangement::mirror);
  auto vd = ready("A", 1920, 1080, false);
  ASSERT_TRUE(vd);
  ASSERT_EQ(info(panel()).mirrors, vd->displayID());
  auto screen = std::make_shared<platform::sim::SimScreenCapture>(5000, 2000);
  auto capturer = ScreenCapturer::create(ScreenCapturer::displaysIn(sys_), *queue_, screen,
                                         std::make_shared<platform::sim::SimAudioCapture>());
  std::vector<media::FramePtr> frames;
  capturer->onVideo = [&](media::FramePtr f) { frames.push_back(std::move(f)); };
  std::vector<base::Status> results;
  capturer->start(vd->displayID(), 1920, 1080, 60, media::PixelFormat::nv12,
                  [&](base::Status st) { results.push_back(st); });
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok());

  vd->arrange(model::Arrangement::extended);
  queue_->runPending();
  const PixelRect where = info(vd->displayID()).pixelBounds;
  ASSERT_GT(where.x, 0);
  screen->paint(info(panel()).pixelBounds, 0x0000ff);
  screen->paint(where, 0xff0000);
  ASSERT_FALSE(frames.empty());
  const auto& last = *frames.back();
  EXPECT_EQ(last.planes[0][540 * last.strides[0] + 960], orv::test::lumaOf(0xff0000));
  capturer->stop();
}

TEST_F(ScreenCapturerTest, TheSystemEndingTheCaptureIsReported) {
  start();
  screen_->stopAll(base::makeError(base::Errc::unavailable, "display gone"));
  ASSERT_EQ(stopped_.size(), 1u);
  EXPECT_EQ(stopped_[0].text, "display gone");
  EXPECT_TRUE(capturer_->running());  // held until stop()
}

TEST_F(ScreenCapturerTest, WithoutSoundThePictureRunsAlone) {
  audio_->refuse = true;
  start();
  ASSERT_TRUE(results_.at(0).ok());
  EXPECT_EQ(frames_.size(), 1u);
  auto lines = systemLog_->lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Orvelline: Sender: Systemton nicht verfügbar: sim: no sound service");

  // A sound service that goes away later takes only the sound.
  audio_->refuse = false;
  capturer_->stop();
  start();
  audio_->stopAll(base::makeError(base::Errc::unavailable, "gone"));
  EXPECT_TRUE(stopped_.empty());
  EXPECT_EQ(systemLog_->lines().back(), "Orvelline: Sender: Systemton unterbrochen: gone");
}

// A capture whose pictures come from a thread of its own and whose stop() waits for that
// thread, as the X11 capture's does. It delivers one picture and records a stop() that
// came from its own thread (which the real one cannot survive).
class ThreadedCapture final : public platform::ScreenCapture {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopAsked = false;
    bool delivered = false;
    bool stoppedOnOwnThread = false;
  };

  base::Result<std::unique_ptr<platform::CaptureStream>> start(
      const platform::CaptureConfig& config, platform::CaptureCallbacks callbacks) override {
    return std::unique_ptr<platform::CaptureStream>(
        std::make_unique<Stream>(state, config, std::move(callbacks)));
  }

  std::shared_ptr<State> state = std::make_shared<State>();

 private:
  class Stream final : public platform::CaptureStream {
   public:
    Stream(std::shared_ptr<State> state, const platform::CaptureConfig& config,
           platform::CaptureCallbacks callbacks)
        : state_(std::move(state)) {
      // The thread owns what it uses, so that it outlives this object harmlessly.
      thread_ = std::thread([state = state_, config, callbacks = std::move(callbacks)] {
        callbacks.onFrame(media::makeFrame(config.source.width, config.source.height, config.format));
        std::lock_guard lock(state->mutex);
        state->delivered = true;
        state->changed.notify_all();
      });
    }
    ~Stream() override { stop(); }
    base::Status retarget(const PixelRect&) override { return {}; }
    void stop() override {
      {
        std::lock_guard lock(state_->mutex);
        state_->stopAsked = true;
        state_->changed.notify_all();
      }
      if (!thread_.joinable()) return;
      if (thread_.get_id() == std::this_thread::get_id()) {
        state_->stoppedOnOwnThread = true;
        thread_.detach();
        return;
      }
      thread_.join();
    }

   private:
    std::shared_ptr<State> state_;
    std::thread thread_;
  };
};

// The owner lets go of the capturer while a picture is being handed over on the capture's
// thread: the capturer still goes on the owner's thread, and stops the capture there.
TEST(ScreenCapturerTeardownTest, DroppingTheCapturerDuringACallbackStopsItOnTheOwnersThread) {
  orv::test::TempDir dir;
  services::Log::setFile(dir / "Orvelline.log");
  orv::test::ScopedMainQueue queue;
  auto screen = std::make_shared<ThreadedCapture>();
  auto state = screen->state;
  ScreenCapturer::Displays displays;
  displays.lookup = [](std::uint32_t) -> base::Result<std::optional<PixelRect>> {
    return std::optional<PixelRect>(PixelRect{0, 0, 64, 64});
  };
  auto capturer = ScreenCapturer::create(std::move(displays), *queue, screen,
                                         std::make_shared<platform::sim::SimAudioCapture>());
  bool inCallback = false;
  bool released = false;
  capturer->onVideo = [&](media::FramePtr) {
    std::unique_lock lock(state->mutex);
    inCallback = true;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return released || state->stopAsked; });
  };
  std::vector<base::Status> results;
  capturer->start(1, 64, 64, 60, media::PixelFormat::nv12, [&](base::Status st) { results.push_back(st); });
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok());
  {
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return inCallback; });
  }
  capturer.reset();
  {
    std::unique_lock lock(state->mutex);
    released = true;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->delivered; });
  }
  EXPECT_TRUE(state->stopAsked);
  EXPECT_FALSE(state->stoppedOnOwnThread) << "the capture's thread held the last reference to the capturer";
}

}  // namespace
}  // namespace orv::stream
