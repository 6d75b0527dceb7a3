// The PulseAudio capture on the test run's daemon: what other programs play on the
// output arrives as audio frames, also while the output is muted, and this process's own
// sound does not; a new default output is followed; the capture sink goes away with the
// last stream.

#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/linux/PulseAudioCapture.h"
#include "stream/sender/AudioConvert.h"
#include "support/TestSupport.h"

extern char** environ;

namespace orv::platform {
namespace {

using namespace std::chrono_literals;

constexpr double kTone = 440;
constexpr double kAmplitude = 0.5;

// Two seconds of a 440 Hz stereo tone, 48000 Hz s16le.
std::vector<std::int16_t> tone(double seconds) {
  std::vector<std::int16_t> samples;
  auto n = static_cast<std::size_t>(48000 * seconds);
  for (std::size_t i = 0; i < n; ++i) {
    auto v = static_cast<std::int16_t>(kAmplitude * 32767 *
                                       std::sin(2 * M_PI * kTone * static_cast<double>(i) / 48000));
    samples.push_back(v);
    samples.push_back(v);
  }
  return samples;
}

// Starts a program; its pid, or -1.
pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

struct Analysis {
  int peak = 0;
  double frequency = 0;  // from the zero crossings of the loud part
};

Analysis analyse(const std::vector<std::int16_t>& left) {
  Analysis a;
  std::size_t first = left.size(), last = 0, crossings = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    a.peak = std::max(a.peak, std::abs(static_cast<int>(left[i])));
    if (std::abs(static_cast<int>(left[i])) > 4000) {
      first = std::min(first, i);
      last = i;
    }
  }
  for (std::size_t i = first + 1; i <= last && i < left.size(); ++i) {
    if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
  }
  if (last > first)
    a.frequency = static_cast<double>(crossings) / 2 / (static_cast<double>(last - first) / 48000);
  return a;
}

class AudioCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr)
      GTEST_SKIP() << "no PULSE_SERVER (scripts/test starts PulseAudio)";
    auto probed = linux_::PulseAudioCapture::probe();
    ASSERT_TRUE(probed.ok()) << probed.error().text;
    capture_ = *probed;
    auto samples = tone(1.5);
    std::ofstream(toneFile_, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 2));
  }
  void TearDown() override {
    if (capture_) test::runProgram({"pactl", "set-sink-mute", "@DEFAULT_SINK@", "0"});
  }

  // Returns once the capture is live: its first buffer has come.
  base::Result<std::unique_ptr<AudioStream>> start() {
    AudioCallbacks callbacks;
    callbacks.onAudio = [this](const AudioBuffer& buffer) {
      auto frame = stream::AudioConvert::pcm16(buffer);
      if (!frame) return;
      std::lock_guard lock(mutex_);
      if (!live_) {
        live_ = true;
        liveCv_.notify_all();
      }
      for (std::size_t i = 0; i + 3 < frame->size(); i += 4) {
        left_.push_back(static_cast<std::int16_t>((*frame)[i] | ((*frame)[i + 1] << 8)));
      }
    };
    auto stream = capture_->start(std::move(callbacks));
    if (stream.ok()) {
      std::unique_lock lock(mutex_);
      if (!liveCv_.wait_for(lock, 5s, [&] { return live_; }))
        return base::makeError(base::Errc::timedOut, "no audio");
      left_.clear();
    }
    return stream;
  }
  void playWithPacat() {
    ASSERT_EQ(test::runProgram({"pacat", "--playback", "--rate=48000", "--channels=2", "--format=s16le",
                                toneFile_.string()}),
              0);
    std::this_thread::sleep_for(200ms);  // the tail of the recording
  }
  Analysis captured() {
    std::lock_guard lock(mutex_);
    return analyse(left_);
  }

  std::shared_ptr<linux_::PulseAudioCapture> capture_;
  test::TempDir dir_;
  std::filesystem::path toneFile_ = dir_ / "tone.raw";
  std::mutex mutex_;
  std::condition_variable liveCv_;
  bool live_ = false;
  std::vector<std::int16_t> left_;
};

TEST_F(AudioCaptureTest, AToneOnTheOutputArrivesWithItsPeakAndPitch) {
  auto stream = start();
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  EXPECT_NE(test::commandOutput("pactl list short sinks").find(linux_::PulseAudioCapture::kCaptureSink),
            std::string::npos);
  playWithPacat();
  (*stream)->stop();
  Analysis a = captured();
  EXPECT_NEAR(a.peak, kAmplitude * 32767, 0.05 * kAmplitude * 32767);
  EXPECT_NEAR(a.frequency, kTone, 10);
  // The last stream took the capture sink and its loopback away.
  stream->reset();
  EXPECT_EQ(test::commandOutput("pactl list short modules").find(linux_::PulseAudioCapture::kCaptureSink),
            std::string::npos);
}

TEST_F(AudioCaptureTest, MutingTheOutputSilencesOnlyTheSpeakers) {
  auto stream = start();
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  ASSERT_EQ(test::runProgram({"pactl", "set-sink-mute", "@DEFAULT_SINK@", "1"}), 0);
  playWithPacat();
  Analysis a = captured();
  EXPECT_NEAR(a.peak, kAmplitude * 32767, 0.05 * kAmplitude * 32767);
}

// The left channel of a raw 48000 Hz s16le stereo recording.
std::vector<std::int16_t> leftOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::int16_t> left;
  std::int16_t frame[2];
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
  return left;
}

// The user picks another output while the capture runs: a program started afterwards plays
// on it by default, and its tone reaches the capture and still sounds on the new output.
TEST_F(AudioCaptureTest, ANewDefaultOutputIsFollowed) {
  auto stream = start();
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  const std::string original = test::commandOutput("pactl get-default-sink");
  std::string module =
      test::commandOutput("pactl load-module module-null-sink sink_name=orv_second rate=48000 channels=2");
  ASSERT_FALSE(module.empty());
  const auto heard = dir_ / "second.raw";
  pid_t listener = spawn({"parec", "-d", "orv_second.monitor", "--rate=48000", "--channels=2",
                          "--format=s16le", "--latency-msec=10", heard.string()});
  struct Restore {
    std::string original, module;
    pid_t listener;
    ~Restore() {
      if (listener > 0) {
        kill(listener, SIGTERM);
        waitpid(listener, nullptr, 0);
      }
      test::runProgram({"pactl", "set-default-sink", original.substr(0, original.find('\n'))});
      test::runProgram({"pactl", "unload-module", module.substr(0, module.find('\n'))});
    }
  } restore{original, module, listener};
  ASSERT_GT(listener, 0);
  // A new null sink renders its first block at its longest latency (up to 2 s): the
  // listener counts once what it records keeps coming.
  auto size = [&] {
    std::error_code ec;
    auto n = std::filesystem::file_size(heard, ec);
    return ec ? std::uintmax_t{0} : n;
  };
  std::uintmax_t first = 0;
  for (int i = 0; i < 100 && (first == 0 || size() < first + 48000 * 4 / 10); ++i) {
    if (first == 0) first = size();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_GT(first, 0u) << "the second output renders nothing";

  ASSERT_EQ(test::runProgram({"pactl", "set-default-sink", "orv_second"}), 0);
  // Following takes a few round trips to the server: wait until the loopback (which plays
  // silence until the tone comes) plays on the new output.
  std::string second = test::commandOutput("pactl list short sinks | awk '$2 == \"orv_second\" {print $1}'");
  second = second.substr(0, second.find('\n'));
  ASSERT_FALSE(second.empty());
  const std::string onSecond = "pactl list short sink-inputs | awk '$2 == " + second + "'";
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    moved = !test::commandOutput(onSecond).empty();
    if (!moved) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(moved) << test::commandOutput("pactl list sink-inputs");
  playWithPacat();
  kill(listener, SIGTERM);
  waitpid(listener, nullptr, 0);
  restore.listener = -1;

  Analysis captured = this->captured();
  EXPECT_NEAR(captured.peak, kAmplitude * 32767, 0.05 * kAmplitude * 32767);
  EXPECT_NEAR(captured.frequency, kTone, 10);
  Analysis local = analyse(leftOf(heard));
  EXPECT_NEAR(local.peak, kAmplitude * 32767, 0.05 * kAmplitude * 32767);
  EXPECT_NEAR(local.frequency, kTone, 10);
}

TEST_F(AudioCaptureTest, ThisProgramsOwnSoundIsNotCaptured) {
  auto stream = start();
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
  int error = 0;
  pa_simple* own = pa_simple_new(nullptr, "Orvelline test", PA_STREAM_PLAYBACK, nullptr, "own sound", &spec,
                                 nullptr, nullptr, &error);
  ASSERT_NE(own, nullptr) << pa_strerror(error);
  auto samples = tone(1.0);
  pa_simple_write(own, samples.data(), samples.size() * 2, &error);
  pa_simple_drain(own, &error);
  pa_simple_free(own);
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(captured().peak, 100);
}

}  // namespace
}  // namespace orv::platform
