// The logind backend against a mock logind (python3-dbusmock's logind template) on a
// private bus that the test starts and stops by pid: inhibitors held exactly as long as
// their PowerAssertion, the wake assertion's five seconds, SetBrightness of the own
// session, LidClosed, and the sleep notices with their delay as the application state
// meets them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/Files.h"
#include "platform/Facilities.h"
#include "platform/linux/LinuxPower.h"
#include "platform/linux/SysfsBacklight.h"
#include "platform/linux/internal/Logind.h"
#include "services/PowerAssertion.h"
#include "services/SystemControl.h"
#include "support/TestSupport.h"
#include "support/app/AppHarness.h"

// Runs the power backend against two child processes: a private D-Bus daemon and a Python mock
// that answers as logind on it. The fixture starts the daemon first, puts its address into the
// environment, and then starts the mock and creates the backend, since both find the system bus
// through that variable. A separate connection, bus_, lets the test look from logind's side: it
// lists inhibitors, reads recorded calls and makes the mock send signals. Releases reach the mock
// asynchronously, so tests poll for them, while the program's own delays run on a manual clock.
extern char** environ;

namespace orv::platform::linux_ {
namespace {

using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;  // what, who, why, mode

// Starts args[0] without a PATH search, so callers pass an absolute path. The argv pointers refer
// into args, which outlives the call. With a descriptor given, the child gets a duplicate as its
// stdout and the caller still has to close its own; with -1 the child shares the test's stdout.
// Returns -1 when the process could not be started.
pid_t spawn(const std::vector<std::string>& args, char** env, int stdoutFd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends one child and reaps it, so that no zombie stays behind. The guard matters because kill
// takes 0 as the caller's process group and -1 as every process it may signal. Setting the pid to
// -1 makes a second call do nothing.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

class LogindTest : public testing::Test {
 protected:
  void SetUp() override {
    // A missing tool skips the test instead of failing it. TearDown still runs then, so it has to
    // cope with children and a bus that were never created.
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
      GTEST_SKIP() << "no python3-dbusmock";

    // A private bus; it prints its address on stdout.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    busPid_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                    environ, out[1]);
    ::close(out[1]);
    ASSERT_GT(busPid_, 0);
    std::string address;
    // Reads byte by byte up to the newline. The parent's write end is closed by now, so a daemon
    // that dies early gives end of file and an empty address rather than a read that blocks
    // forever.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    ASSERT_FALSE(address.empty());
    // Has to be set before the next spawn, which hands environ to the mock, and before the Logind
    // object is created.
    systemBus_.emplace("DBUS_SYSTEM_BUS_ADDRESS", address);

    // The mock logind on it, as the system bus.
    // Its log of calls goes to a file, shown when a test fails.
    int log = ::open((dir_ / "mock.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The log is open close-on-exec, but the duplicate made for stdout does not carry that flag,
    // so the mock can go on writing after the parent closes its descriptor.
    mockPid_ =
        spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"}, environ, log);
    ::close(log);
    ASSERT_GT(mockPid_, 0);
    ASSERT_EQ(sd_bus_new(&bus_), 0);
    ASSERT_GE(sd_bus_set_address(bus_, address.c_str()), 0);
    ASSERT_GE(sd_bus_set_bus_client(bus_, 1), 0);
    ASSERT_GE(sd_bus_start(bus_), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A running process does not yet own its bus name, as Python has to load first. This polls
    // every 50 ms for up to 20 s, and the assertion below asks once more.
    while (!nameOwned() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(nameOwned()) << "the mock logind did not come up";

    logind_ = std::make_shared<Logind>();
    // Both paths lie in the test's temporary directory, so the host's own power supplies and lid
    // do not influence a result.
    power_ = std::make_shared<LinuxPower>(logind_, LinuxPowerPaths{dir_ / "power_supply", dir_ / "lid"});
    facilities_->power = power_;
  }

  void TearDown() override {
    power_.reset();
    logind_.reset();
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    // The mock goes before the bus it is connected to. It has been reaped by the time its log is
    // read below, so the file holds its whole output.
    stop(mockPid_);
    stop(busPid_);
    if (HasFailure())
      std::cout << "mock logind:\n" << base::readTextFile(dir_ / "mock.log", 1 << 20).valueOr("");
  }

  bool nameOwned() {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &err, &reply, "s", "org.freedesktop.login1");
    // sd-bus stores a D-Bus boolean as an int, so a C++ bool would be too small here. A failed
    // call leaves 0 and counts as not owned.
    int owned = 0;
    if (r >= 0) sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return owned != 0;
  }

  std::vector<Inhibitor> inhibitors() {
    // The strings read below point into the reply, so they are copied into the tuples before it is
    // released. The uid and pid have to be read to get past each entry but are dropped. A failed
    // call gives an empty list too.
    std::vector<Inhibitor> out;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "ListInhibitors", &err, &reply, "") >= 0) {
      sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
      const char *what, *who, *why, *mode;
      std::uint32_t uid, pid;
      while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
        out.emplace_back(what, who, why, mode);
      }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return out;
  }

  // The mock drops an inhibitor when it sees the descriptor close, in its own main loop.
  bool waitForInhibitors(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (inhibitors().size() != count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return inhibitors().size() == count;
  }

  // A call of the mock's own control interface.
  template <class... Args>
  void mock(const char* path, const char* method, const char* signature, Args... args) {
    // The arguments go on as C varargs, so their types must match the D-Bus signature: a uint32
    // for u, an int for b. Taking them by value turns string literals into const char*. A failure
    // is reported, but the test goes on.
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, "org.freedesktop.login1", path, "org.freedesktop.DBus.Mock", method,
                               &err, nullptr, signature, args...);
    EXPECT_GE(r, 0) << method << ": " << (err.message != nullptr ? err.message : "");
    sd_bus_error_free(&err);
  }

  // What logind sends before the machine sleeps (true) and after it woke (false).
  void prepareForSleep(bool start) {
    // Fills the signature sssav: interface, signal name, the signal's own signature b, then an
    // array of 1 variant, given as its count, its type b and its value.
    mock("/org/freedesktop/login1", "EmitSignal", "sssav", "org.freedesktop.login1.Manager",
         "PrepareForSleep", "b", 1u, "b", start ? 1 : 0);
  }

  // The (subsystem, name, value) of every SetBrightness call on the own session.
  std::vector<std::tuple<std::string, std::string, std::uint32_t>> brightnessCalls() {
    // Each recorded call is a struct of a timestamp and an array of variants. A message is read
    // strictly in order, so the unused timestamp has to be taken too, and the inner array must be
    // read to its end and left before the struct can be left. Entering a struct gives 0 after the
    // last call, which ends the loop.
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> out;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                           "org.freedesktop.DBus.Mock", "GetMethodCalls", &err, &reply, "s",
                           "SetBrightness") >= 0) {
      sd_bus_message_enter_container(reply, 'a', "(tav)");
      while (sd_bus_message_enter_container(reply, 'r', "tav") > 0) {
        std::uint64_t when = 0;
        sd_bus_message_read(reply, "t", &when);
        const char *subsystem = "", *name = "";
        std::uint32_t value = 0;
        sd_bus_message_enter_container(reply, 'a', "v");
        sd_bus_message_read(reply, "v", "s", &subsystem);
        sd_bus_message_read(reply, "v", "s", &name);
        sd_bus_message_read(reply, "v", "u", &value);
        sd_bus_message_exit_container(reply);
        sd_bus_message_exit_container(reply);
        out.emplace_back(subsystem, name, value);
      }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return out;
  }

  test::TempDir dir_;
  pid_t busPid_ = -1;
  pid_t mockPid_ = -1;
  std::optional<test::ScopedEnv> systemBus_;
  sd_bus* bus_ = nullptr;
  test::ScopedFacilities facilities_;
  std::shared_ptr<Logind> logind_;
  std::shared_ptr<LinuxPower> power_;
};

TEST_F(LogindTest, APowerAssertionHoldsAnIdleInhibitorExactlyAsLongAsItLives) {
  EXPECT_TRUE(inhibitors().empty());
  {
    services::PowerAssertion sending =
        services::PowerAssertion::preventSystemSleep("Orvelline überträgt den Bildschirm");
    // Checked without polling: the inhibitor must be in place as soon as the assertion exists.
    EXPECT_EQ(inhibitors(),
              (std::vector<Inhibitor>{{"idle", "Orvelline", "Orvelline überträgt den Bildschirm", "block"}}));
    EXPECT_EQ(power_->heldAssertions(), 1u);
    // Ownership moves on. The moved-from object must not release the inhibitor, and no second one
    // may appear.
    std::optional<services::PowerAssertion> moved(std::move(sending));
    EXPECT_EQ(inhibitors().size(), 1u);
  }
  EXPECT_EQ(power_->heldAssertions(), 0u);
  EXPECT_TRUE(waitForInhibitors(0));
}

TEST_F(LogindTest, AWakeHoldsItsInhibitorForFiveSeconds) {
  test::ScopedMainQueue main;
  services::SystemControl::wakeDisplay();
  EXPECT_EQ(inhibitors(), (std::vector<Inhibitor>{{"idle", "Orvelline", "Orvelline wake", "block"}}));
  // This is manual time: after 4.9 s the inhibitor must still be there, and the further 0.1 s
  // reaches the 5 s at which it goes.
  main->advance(4.9);
  EXPECT_EQ(inhibitors().size(), 1u);
  main->advance(0.1);
  EXPECT_TRUE(waitForInhibitors(0));
}

TEST_F(LogindTest, BrightnessIsSetThroughTheOwnSession) {
  // The session object has to exist before a method can be added to it; brightnessCalls later
  // reads the calls from that same object.
  mock("/org/freedesktop/login1", "AddSession", "ssusb", "auto", "seat0", std::uint32_t{1000}, "anna", 1);
  mock("/org/freedesktop/login1/session/auto", "AddMethod", "sssss", "org.freedesktop.login1.Session",
       "SetBrightness", "ssu", "", "");
  const auto root = dir_ / "backlight";
  std::filesystem::create_directories(root / "intel_backlight");
  std::ofstream(root / "intel_backlight" / "max_brightness") << "1000\n";
  std::ofstream(root / "intel_backlight" / "brightness") << "100\n";
  SysfsBacklight backlight(logind_, root);
  // Half of the maximum of 1000 is the raw value 500 expected in the recorded call.
  EXPECT_TRUE(backlight.setLevel("intel_backlight", 0.5F));
  EXPECT_EQ(brightnessCalls(), (std::vector<std::tuple<std::string, std::string, std::uint32_t>>{
                                   {"backlight", "intel_backlight", 500}}));
  // logind did it: the file was not written directly.
  EXPECT_EQ(base::readTextFile(root / "intel_backlight" / "brightness", 64).valueOr(""), "100\n");
}

TEST_F(LogindTest, TheLidComesFromLogindBeforeAcpi) {
  EXPECT_EQ(power_->lidClosed(), std::nullopt);  // the template has no LidClosed, and no ACPI lid here
  // The same LinuxPower object must now see the property, so its earlier empty answer may not
  // stick.
  mock("/org/freedesktop/login1", "AddProperty", "ssv", "org.freedesktop.login1.Manager", "LidClosed", "b",
       1);
  EXPECT_EQ(power_->lidClosed(), true);
}

TEST_F(LogindTest, SystemSleepWaitsUntilTheSessionsAreStopped) {
  test::AppHarness h;
  // Replaces the harness's power backend before start(), so that the application state takes its
  // sleep delay from the mock.
  h.sim.scope->power = power_;
  h.settings.allowRemoteStart.set(false);  // no keep-awake inhibitor beside the delay
  h.start();
  const Inhibitor delay{"sleep", "Orvelline", LinuxPower::kSleepDelayReason, "delay"};
  ASSERT_TRUE(waitForInhibitors(1));
  EXPECT_EQ(inhibitors(), std::vector<Inhibitor>{delay});
  auto a = h.beginSource("A", "Alpha");
  auto b = h.beginSource("B", "Beta");
  auto logged = [&](const std::string& line) {
    const auto lines = h.logged();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };

  prepareForSleep(true);
  ASSERT_TRUE(h.main->runUntil([&] { return logged("Mac geht in den Ruhezustand"); }));
  EXPECT_TRUE(a->stopped);
  EXPECT_TRUE(b->stopped);
  EXPECT_TRUE(h->sessions.get().empty());
  // The machine still waits, so that the goodbyes go out: the delay is held for the grace.
  EXPECT_EQ(inhibitors(), std::vector<Inhibitor>{delay});
  // The two steps bracket the end of the grace: 10 ms before it the delay is still held, and at
  // its end the delay goes.
  h.advance(Power::kSleepGrace - 0.01);
  EXPECT_EQ(inhibitors(), std::vector<Inhibitor>{delay});
  h.advance(0.01);
  EXPECT_TRUE(waitForInhibitors(0));

  // After the wake the delay is taken again before the wake is handled.
  prepareForSleep(false);
  ASSERT_TRUE(h.main->runUntil([&] { return logged("Mac aufgewacht"); }));
  EXPECT_EQ(inhibitors(), std::vector<Inhibitor>{delay});

  // A second sleep and wake go the same way.
  prepareForSleep(true);
  // The first sleep's line is still in the log, so waiting for its mere presence would return at
  // once. Only a count of 2 shows the second sleep.
  ASSERT_TRUE(h.main->runUntil([&] {
    const auto lines = h.logged();
    return std::count(lines.begin(), lines.end(), "Mac geht in den Ruhezustand") == 2;
  }));
  h.advance(Power::kSleepGrace);
  EXPECT_TRUE(waitForInhibitors(0));

  // Without the watch nothing is held.
  prepareForSleep(false);
  // The delay must be back before the harness is destroyed; otherwise the final wait for 0 would
  // pass without showing a release.
  ASSERT_TRUE(waitForInhibitors(1));
  h.destroy();
  EXPECT_TRUE(waitForInhibitors(0));
}

}  // namespace
}  // namespace orv::platform::linux_
