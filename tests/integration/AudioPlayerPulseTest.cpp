// The audio player on the test run's PulseAudio daemon: what it plays reaches the default
// sink with 30 ms of silence in front whenever its queue ran dry; it follows the default
// sink and a killed stream; without a server it stays silent, and it starts playing when
// a server answers again.

#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/ManualQueue.h"
#include "platform/Facilities.h"
#include "platform/linux/PulseAudioPlayback.h"
#include "platform/sim/CapturedSystemLog.h"
#include "stream/receiver/AudioPlayer.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr double kAmplitude = 0.5;

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// pactl on the test run's daemon, whatever this process's PULSE_SERVER says now.
std::string& testServer() {
  static std::string server = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  return server;
}
std::string pactl(const std::string& args) {
  return trimmed(test::commandOutput("PULSE_SERVER='" + testServer() + "' pactl " + args + " 2>/dev/null"));
}

// `ms` milliseconds of a sine tone as 10 ms audio frame bodies (s16le stereo).
std::vector<base::Bytes> toneBodies(int ms, double hz) {
  std::vector<base::Bytes> bodies;
  int frames = kRate / 1000 * ms;
  for (int start = 0; start < frames; start += 480) {
    base::Bytes body;
    for (int i = start; i < start + 480; ++i) {
      auto v = static_cast<std::int16_t>(kAmplitude * 32767 * std::sin(2 * M_PI * hz * i / kRate));
      for (int channel = 0; channel < 2; ++channel) {
        body.push_back(static_cast<std::uint8_t>(v & 0xff));
        body.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xff));
      }
    }
    bodies.push_back(std::move(body));
  }
  return bodies;
}

// Records the left channel of a source on a thread of its own, 10 ms at a time.
class Recorder {
 public:
  explicit Recorder(const std::string& source) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kRate / 100 * 4;
    int error = 0;
    pa_ = pa_simple_new(nullptr, "orv-test", PA_STREAM_RECORD, source.c_str(), "record", &spec, nullptr,
                        &attr, &error);
    if (pa_ == nullptr) return;
    thread_ = std::thread([this] {
      std::vector<std::int16_t> chunk(kRate / 100 * 2);
      while (!done_) {
        if (pa_simple_read(pa_, chunk.data(), chunk.size() * 2, nullptr) < 0) break;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < chunk.size(); i += 2) left_.push_back(chunk[i]);
      }
    });
  }
  ~Recorder() { stop(); }
  bool ok() const { return pa_ != nullptr; }
  std::vector<std::int16_t> stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (pa_ != nullptr) pa_simple_free(std::exchange(pa_, nullptr));
    std::lock_guard lock(mutex_);
    return left_;
  }

 private:
  pa_simple* pa_ = nullptr;
  std::atomic<bool> done_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::int16_t> left_;
};

// Runs of sound louder than a tenth of the tone: [first, last] sample indices.
std::vector<std::pair<std::size_t, std::size_t>> bursts(const std::vector<std::int16_t>& left) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  const int threshold = static_cast<int>(kAmplitude * 32767 / 10);
  const std::size_t quiet = kRate / 1000 * 5;  // a run ends after 5 ms below the threshold
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (std::abs(static_cast<int>(left[i])) < threshold) continue;
    if (!runs.empty() && i - runs.back().second <= quiet) {
      runs.back().second = i;
    } else {
      runs.emplace_back(i, i);
    }
  }
  return runs;
}

double ms(std::size_t samples) { return 1000.0 * static_cast<double>(samples) / kRate; }

// The sink inputs of this process: "index sink-name" lines.
std::vector<std::pair<std::string, std::string>> ourInputs() {
  std::map<std::string, std::string> sinks;
  std::istringstream sinkList(pactl("list short sinks"));
  for (std::string line; std::getline(sinkList, line);) {
    std::istringstream fields(line);
    std::string index, name;
    fields >> index >> name;
    sinks[index] = name;
  }
  std::vector<std::pair<std::string, std::string>> inputs;
  std::istringstream list(pactl("list sink-inputs"));
  std::string index, sink;
  std::string pid = "\"" + std::to_string(getpid()) + "\"";
  for (std::string line; std::getline(list, line);) {
    if (line.starts_with("Sink Input #")) index = line.substr(12);
    auto at = line.find("Sink: ");
    if (at != std::string::npos) sink = sinks[trimmed(line.substr(at + 6))];
    if (line.find("application.process.id = " + pid) != std::string::npos) inputs.emplace_back(index, sink);
  }
  return inputs;
}

// What `pacmd kill-sink-input` does (pactl cannot), through the client library.
bool killSinkInput(std::uint32_t index) {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* c = pa_context_new(pa_mainloop_get_api(loop), "orv-test");
  bool ok = false;
  if (pa_context_connect(c, testServer().c_str(), PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) && pa_context_get_state(c) != PA_CONTEXT_READY) {
      pa_mainloop_iterate(loop, 1, nullptr);
    }
    if (pa_context_get_state(c) == PA_CONTEXT_READY) {
      pa_operation* op = pa_context_kill_sink_input(
          c, index,
          [](pa_context*, int success, void* result) { *static_cast<bool*>(result) = success != 0; }, &ok);
      while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_mainloop_iterate(loop, 1, nullptr);
      if (op != nullptr) pa_operation_unref(op);
    }
  }
  pa_context_disconnect(c);
  pa_context_unref(c);
  pa_mainloop_free(loop);
  return ok;
}

class AudioPlayerPulseTest : public testing::Test {
 protected:
  void SetUp() override {
    if (testServer().empty()) GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER)";
    if (auto st = platform::linux_::PulseAudioPlayback::probe(); !st.ok()) {
      GTEST_SKIP() << "PulseAudio does not answer: " << st.error().text;
    }
    platform::facilities().systemLog = systemLog_;
    defaultSink_ = pactl("get-default-sink");
  }
  void TearDown() override {
    if (player_) player_->stop();
    if (!defaultSink_.empty()) pactl("set-default-sink " + defaultSink_);
    for (const auto& module : modules_) pactl("unload-module " + module);
  }

  void makePlayer() {
    player_ = AudioPlayer::create(std::make_shared<platform::linux_::PulseAudioPlayback>());
  }
  // Runs the main queue until `done` or 10 s; the server's side is polled every millisecond.
  bool until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      main_->runPending();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  bool drained() {
    return until([&] { return player_->queuedFrames() == 0; });
  }
  std::string loadModule(const std::string& args) {
    std::string index = pactl("load-module " + args);
    if (!index.empty()) modules_.push_back(index);
    return index;
  }

  test::ScopedMainQueue main_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  std::shared_ptr<AudioPlayer> player_;
  std::string defaultSink_;
  std::vector<std::string> modules_;
};

TEST_F(AudioPlayerPulseTest, ThirtyMillisecondsOfSilenceGoBeforeSoundAfterTheQueueRanDry) {
  Recorder recorder(defaultSink_ + ".monitor");
  ASSERT_TRUE(recorder.ok());
  makePlayer();
  player_->start();
  ASSERT_TRUE(player_->isRunning());

  // A first tone; the moment the player has handed all of it over, its queue is dry and
  // the server still plays the tail of it.
  for (const auto& body : toneBodies(100, 440)) player_->enqueue(body);
  ASSERT_TRUE(drained());
  for (const auto& body : toneBodies(100, 880)) player_->enqueue(body);
  ASSERT_TRUE(drained());
  std::this_thread::sleep_for(300ms);  // real sound takes real time to play out
  auto left = recorder.stop();

  auto runs = bursts(left);
  ASSERT_EQ(runs.size(), 2u) << "recorded " << ms(left.size()) << " ms";
  EXPECT_NEAR(ms(runs[0].second - runs[0].first), 100, 2);
  EXPECT_NEAR(ms(runs[1].second - runs[1].first), 100, 2);
  // The silence between them: exactly the player's 30 ms, give or take a tone period.
  EXPECT_NEAR(ms(runs[1].first - runs[0].second), 30, 3);
}

TEST_F(AudioPlayerPulseTest, TheStreamFollowsTheDefaultSinkAndComesBackWhenKilled) {
  makePlayer();
  player_->start();
  ASSERT_TRUE(player_->isRunning());
  ASSERT_TRUE(until([] { return ourInputs().size() == 1; }));
  EXPECT_EQ(ourInputs()[0].second, defaultSink_);

  ASSERT_FALSE(loadModule("module-null-sink sink_name=orv_second rate=48000 channels=2").empty());
  pactl("set-default-sink orv_second");
  EXPECT_TRUE(until([] {
    auto inputs = ourInputs();
    return inputs.size() == 1 && inputs[0].second == "orv_second";
  }));

  std::string killed = ourInputs().at(0).first;
  ASSERT_TRUE(killSinkInput(static_cast<std::uint32_t>(std::stoul(killed))));

  // The engine stopped; the restart opens a new stream on the default sink.
  EXPECT_TRUE(until([&] {
    auto inputs = ourInputs();
    return player_->isRunning() && inputs.size() == 1 && inputs[0].first != killed;
  }));
  for (const auto& body : toneBodies(30, 440)) player_->enqueue(body);
  EXPECT_TRUE(drained());

  // Its sink goes away: the server moves the stream to the one that is left.
  pactl("unload-module " + modules_.back());
  modules_.pop_back();
  EXPECT_TRUE(until([&] {
    auto inputs = ourInputs();
    return inputs.size() == 1 && inputs[0].second == defaultSink_;
  }));
  EXPECT_TRUE(player_->isRunning());
  EXPECT_TRUE(systemLog_->lines().empty());
}

TEST_F(AudioPlayerPulseTest, WithoutAServerThePlayerIsSilentAndStartsWhenOneAnswers) {
  // A socket of the same daemon that is not listening yet.
  test::TempDir dir;
  std::string socket = (dir / "native").string();
  test::ScopedEnv server("PULSE_SERVER", "unix:" + socket);
  makePlayer();
  player_->start();
  EXPECT_FALSE(player_->isRunning());
  auto lines = systemLog_->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Orvelline audio: ")) << lines[0];
  player_->enqueue(toneBodies(10, 440)[0]);
  EXPECT_EQ(player_->queuedFrames(), 0);

  std::string module = loadModule("module-native-protocol-unix socket=" + socket + " auth-anonymous=1");
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(until([&] { return player_->isRunning(); }));
  for (const auto& body : toneBodies(30, 440)) player_->enqueue(body);
  EXPECT_TRUE(drained());
  EXPECT_EQ(systemLog_->lines().size(), 1u);

  // The server goes away (its socket closes with its clients) and comes back.
  pactl("unload-module " + module);
  modules_.pop_back();
  EXPECT_TRUE(until([&] { return systemLog_->lines().size() == 2; }));
  module = loadModule("module-native-protocol-unix socket=" + socket + " auth-anonymous=1");
  EXPECT_TRUE(until([&] { return ourInputs().size() == 1; }));
  EXPECT_TRUE(player_->isRunning());
  player_->stop();
  player_.reset();  // before PULSE_SERVER goes back
}

}  // namespace
}  // namespace orv::stream
