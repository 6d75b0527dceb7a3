// Interoperability: noise_peer.py, written from the protocol description alone with
// Python's own cryptography, completes the handshake with a PeerConnection over loopback
// in either role, and sealed control messages go both ways.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "link/PeerConnection.h"
#include "services/Log.h"
#include "support/PeerTestSupport.h"

extern char** environ;

namespace orv::link {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// A child process whose standard output is read line by line.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of its output, or nothing at its end or after `seconds`.
  std::optional<std::string> line(double seconds = 20) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[512];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The exit status (-1 when it did not end normally within `seconds`).
  int wait(double seconds = 20) {
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10'000);
    }
    return -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string buffer_;
};

bool pythonHasCryptography() {
  Child probe({kPython, "-c", "import cryptography.hazmat.primitives.ciphers.aead"});
  return probe.started() && probe.wait() == 0;
}

std::string script() { return (test::sourceDir() / "tests" / "integration" / "noise_peer.py").string(); }

class PythonPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!pythonHasCryptography())
      GTEST_SKIP() << kPython << " with python3-cryptography is needed (scripts/setup)";
    services::Log::setFile(dir_ / "Orvelline.log");
  }

  // The C++ side of the exchange: answers ping with pong, records the rest.
  void serve(PeerConnection& pc) {
    test::record(pc, events_, queue_);
    pc.onControl = [this, &pc](const model::Control& c) {
      if (const auto* ping = std::get_if<model::control::Ping>(&c)) pc.send(model::control::Pong{ping->time});
      queue_.async([this, c] { events_->controls.push_back(c); });
    };
  }

  void expectExchange(Child& python, PeerConnection& pc, const Trust& mine) {
    auto binding = python.line();
    auto remote = python.line();
    ASSERT_TRUE(binding && remote) << "the Python peer did not finish the handshake";
    ASSERT_TRUE(queue_.runUntil([&] { return events_->ready == 1; }, 20));
    EXPECT_EQ(*binding, "binding " + base::toHex(*pc.binding()));
    EXPECT_EQ(*remote, "remote " + base::toHex(mine.identity().publicKey()));
    EXPECT_EQ(python.line(), "ok");
    ASSERT_TRUE(queue_.runUntil([&] { return events_->closes == 1; }, 20));
    ASSERT_EQ(events_->controls.size(), 2u);
    EXPECT_EQ(events_->controls[0], model::Control(model::control::Ping{1.5}));
    EXPECT_EQ(events_->controls[1], model::Control(model::control::Reject{"Grüße aus Python"}));
    EXPECT_FALSE(events_->closeError.has_value());  // ended by the bye
    EXPECT_EQ(python.wait(), 0);
  }

  base::ManualQueue queue_;
  test::TempDir dir_;
  test::Loopback pair_{queue_};  // for its trust stores and options
  std::shared_ptr<test::PeerEvents> events_ = std::make_shared<test::PeerEvents>();
};

TEST_F(PythonPeerTest, PythonDialsAndWeAccept) {
  test::Listener listener;
  Child python({kPython, script(), "connect", std::to_string(listener.port())});
  ASSERT_TRUE(python.started());
  auto pc = PeerConnection::create(listener.accept(), pair_.options("test-in", false, pair_.trustIn));
  serve(*pc);
  pc->start();
  expectExchange(python, *pc, pair_.trustIn);
  test::quiesce(*pc);
}

TEST_F(PythonPeerTest, WeDialAndPythonAccepts) {
  Child python({kPython, script(), "listen"});
  ASSERT_TRUE(python.started());
  auto port = python.line();
  ASSERT_TRUE(port && port->rfind("port ", 0) == 0) << port.value_or("<nothing>");
  auto pc = PeerConnection::create(
      PeerConnection::Dial{"127.0.0.1", static_cast<std::uint16_t>(std::stoi(port->substr(5))), std::nullopt},
      pair_.options("test-out", true, pair_.trustOut));
  serve(*pc);
  pc->start();
  expectExchange(python, *pc, pair_.trustOut);
  test::quiesce(*pc);
}

}  // namespace
}  // namespace orv::link
