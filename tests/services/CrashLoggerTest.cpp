// The crash logger, in death tests: each test dies in a child process and the parent reads
// what the child left in the log and in the crash-report folder.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/Files.h"
#include "services/Diagnostics.h"
#include "services/Log.h"
#include "services/internal/CrashText.h"
#include "support/TestSupport.h"

namespace orv::services {
namespace {

namespace fs = std::filesystem;

struct NoReason {};

volatile int depthSink = 0;

[[gnu::noinline]] void throwFromDepth(int depth) {
  if (depth == 0) throw std::runtime_error("zu tief");
  throwFromDepth(depth - 1);
  depthSink = depthSink + depth;  // work after the call keeps every level's frame
}

// Throws on a thread of its own: the death test's statement would catch an exception of
// the test's thread, but on another one nothing does, so it reaches std::terminate with
// the stack of the throw, as in main().
template <class Fn>
void uncaught(Fn fn) {
  std::thread(fn).join();
}

class CrashLoggerTest : public testing::Test {
 protected:
  // "threadsafe": the child is a fresh run of this test up to the death statement. A plain
  // fork can deadlock the child when another thread holds the allocator's lock at that
  // moment (the log queue's threads exist already). The child finds the parent's temporary
  // home through kHomeVariable.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* inherited = std::getenv(kHomeVariable)) {
      home = inherited;
    } else {
      ownHome.emplace();
      home = ownHome->path();
      homeForChild.emplace(kHomeVariable, home.string());
    }
    homeEnv.emplace("HOME", home.string());
    logFile = home / "Library" / "Logs" / "Orvelline.log";
    Log::setFile(logFile);
  }

  void createLog() { std::ofstream(logFile) << "12:00:00.000 App gestartet\n"; }
  std::string log() { return base::readTextFile(logFile, 1 << 20).valueOr("<missing>"); }
  std::vector<fs::path> reports() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Diagnostics::crashReportsFolder(), ec))
      out.push_back(e.path());
    return out;
  }
  // The lines after the "ABSTURZ" line.
  static std::vector<std::string> stackLines(const std::string& text) {
    std::istringstream in(text.substr(text.find("ABSTURZ: ")));
    std::string line;
    std::getline(in, line);
    std::vector<std::string> out;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }

  static constexpr const char* kHomeVariable = "ORV_CRASH_TEST_HOME";
  std::optional<test::TempDir> ownHome;
  std::optional<test::ScopedEnv> homeForChild;
  std::optional<test::ScopedEnv> homeEnv;
  fs::path home;
  fs::path logFile;
};

TEST_F(CrashLoggerTest, AnUncaughtExceptionIsAppendedToTheLogWithItsStack) {
  createLog();
  EXPECT_DEATH(
      {
        Diagnostics::installExceptionLogger();
        uncaught([] { throw std::runtime_error("kaputt"); });
      },
      "");
  std::string text = log();
  EXPECT_EQ(text.rfind("12:00:00.000 App gestartet\nABSTURZ: std::runtime_error: kaputt\n", 0), 0u) << text;
  auto stack = stackLines(text);
  EXPECT_GE(stack.size(), 3u);
  EXPECT_LE(stack.size(), Diagnostics::kMaxStackLines);
  EXPECT_NE(stack.back().find("[0x"), std::string::npos) << stack.back();
}

TEST_F(CrashLoggerTest, AnExceptionWithoutReasonIsLoggedWithADash) {
  createLog();
  EXPECT_DEATH(
      {
        Diagnostics::installExceptionLogger();
        uncaught([] { throw NoReason{}; });
      },
      "");
  EXPECT_NE(log().find("\nABSTURZ: orv::services::(anonymous namespace)::NoReason: -\n"), std::string::npos)
      << log();
}

TEST_F(CrashLoggerTest, ADeepStackIsCutToTwentyFiveLines) {
  createLog();
  EXPECT_DEATH(
      {
        Diagnostics::installExceptionLogger();
        uncaught([] { throwFromDepth(40); });
      },
      "");
  EXPECT_EQ(stackLines(log()).size(), 25u) << log();
}

TEST_F(CrashLoggerTest, WithoutALogFileOnlyTheCrashReportIsWritten) {
  EXPECT_DEATH(
      {
        Diagnostics::installExceptionLogger();
        uncaught([] { throw std::logic_error("ohne Log"); });
      },
      "");
  EXPECT_FALSE(fs::exists(logFile));
  auto found = reports();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(std::regex_match(found[0].filename().string(),
                               std::regex(R"(Orvelline-\d{4}-\d{2}-\d{2}-\d{6}-\d+\.crash)")))
      << found[0];
  std::string report = base::readTextFile(found[0], 1 << 20).valueOr("");
  EXPECT_EQ(report.rfind("Orvelline " ORV_APP_VERSION, 0), 0u) << report;
  EXPECT_NE(report.find("\n\nABSTURZ: std::logic_error: ohne Log\n"), std::string::npos) << report;
}

TEST_F(CrashLoggerTest, AFatalSignalIsLoggedAndKillsWithThatSignal) {
  createLog();
  EXPECT_EXIT(
      {
        Diagnostics::installExceptionLogger();
        std::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "");
  std::string text = log();
  EXPECT_NE(text.find("\nABSTURZ: SIGSEGV: Signal 11"), std::string::npos) << text;
  EXPECT_LE(stackLines(text).size(), Diagnostics::kMaxStackLines);
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(CrashLoggerTest, AnExceptionIsLoggedOnceThoughAbortFollows) {
  createLog();
  EXPECT_EXIT(
      {
        Diagnostics::installExceptionLogger();
        Diagnostics::installExceptionLogger();  // again: still one handler, no loop
        uncaught([] { throw std::runtime_error("einmal"); });
      },
      testing::KilledBySignal(SIGABRT), "");
  std::string text = log();
  EXPECT_NE(text.find("ABSTURZ: std::runtime_error: einmal"), std::string::npos);
  EXPECT_EQ(text.find("SIGABRT"), std::string::npos) << text;
  EXPECT_EQ(reports().size(), 1u);
}

TEST(CrashTextTest, FormatsNumbersAndUtcTimesWithoutTheHeap) {
  struct Case {
    std::time_t seconds;
    const char* fileName;
  };
  for (const Case& c : {Case{0, "1970-01-01-000000"}, Case{951827696, "2000-02-29-123456"},
                        Case{1767225599, "2025-12-31-235959"}, Case{4102444800, "2100-01-01-000000"}}) {
    internal::CrashText t;
    t.addUtc(c.seconds, true);
    EXPECT_EQ(t.view(), c.fileName);
  }
  internal::CrashText t;
  t.addUtc(951827696, false)
      .add(" ")
      .addDecimal(0)
      .add(" ")
      .addDecimal(18446744073709551615ULL)
      .add(" ")
      .addHex(0xbeef);
  EXPECT_EQ(t.view(), "2000-02-29 12:34:56 0 18446744073709551615 0xbeef");
  internal::CrashText full;
  for (int i = 0; i < 5000; ++i) full.add("x");
  EXPECT_EQ(full.size(), internal::CrashText::kCapacity - 1);
  EXPECT_EQ(full.c_str()[full.size()], '\0');
}

}  // namespace
}  // namespace orv::services
