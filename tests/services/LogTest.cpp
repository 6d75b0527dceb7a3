/*
 * Checks the two places a message goes to: the log file, with the local time in front, and the
 * system log, with the program's name in front. The fixture points the process-wide log at a
 * temporary file and a captured system log, and tests read the file through fileText, which
 * flushes first. Further tests let several processes or threads write at once and send a report up
 * from the platform layer.
 */
#include "services/Log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "base/Files.h"
#include "platform/Facilities.h"
#include "platform/Report.h"
#include "platform/sim/CapturedSystemLog.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace orv::services {
namespace {

// Builds a moment in the machine's own zone, so that formatting it as local time gives back the
// same hour wherever the test runs. Months count from 0, so 11 is December. The milliseconds are
// added afterwards because std::tm has no field for them.
std::chrono::system_clock::time_point localTime(int h, int m, int s, int ms) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 25;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // Lets mktime decide about summer time. A fixed 0 would move the hour in zones where December is
  // summer.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

class LogTest : public testing::Test {
 protected:
  test::ScopedFacilities facilities_;  // puts the log back after the test
  void SetUp() override {
    systemLog_ = std::make_shared<platform::sim::CapturedSystemLog>();
    facilities_->systemLog = systemLog_;
    Log::setFile(dir_ / "Library" / "Logs" / "Orvelline.log");
  }
  // The clock belongs to the whole process, so a fixed one would carry over into later tests.
  void TearDown() override { Log::setWallClock(nullptr); }

  // Flushing comes before reading, so that lines still on their way are in the file. A file that
  // cannot be read gives "<missing>", which then shows up in the failed comparison.
  std::string fileText() {
    Log::flush();
    return base::readTextFile(Log::file(), 1 << 24).valueOr("<missing>");
  }

  test::TempDir dir_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_;
};

TEST_F(LogTest, LineIsLocalTimeWithMillisecondsABlankAndTheMessage) {
  Log::setWallClock([] { return localTime(14, 3, 7, 125); });
  Log::info("App gestartet: Version 0.1.0");
  // A line break inside a message is kept, so "Zeilen" stands in the file without a time of its
  // own.
  Log::info("zwei\nZeilen");
  EXPECT_EQ(fileText(), "14:03:07.125 App gestartet: Version 0.1.0\n14:03:07.125 zwei\nZeilen\n");
  EXPECT_EQ(systemLog_->lines(),
            (std::vector<std::string>{"Orvelline: App gestartet: Version 0.1.0", "Orvelline: zwei\nZeilen"}));
}

TEST_F(LogTest, FormatPadsEveryField) {
  // Without padding, 7 ms would be written as .7 and read as 700 ms.
  EXPECT_EQ(Log::formatLine(localTime(0, 0, 0, 7), "x"), "00:00:00.007 x\n");
  EXPECT_EQ(Log::formatLine(localTime(23, 59, 59, 999), "y"), "23:59:59.999 y\n");
}

TEST_F(LogTest, FirstLineCreatesTheDirectoryAndFileAndLaterLinesAppend) {
  auto path = dir_ / "fresh" / "Library" / "Logs" / "Orvelline.log";
  Log::setFile(path);
  // The directory is there as soon as setFile returns, before the first message.
  EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
  Log::info("eins");
  Log::info("zwei");
  std::string text = fileText();
  EXPECT_NE(text.find(" eins\n"), std::string::npos);
  EXPECT_GT(text.find(" zwei\n"), text.find(" eins\n"));
}

// Processes that start at once on a fresh account all create the log file: none of them
// may truncate what another one wrote first.
TEST_F(LogTest, ProcessesStartingAtOnceKeepEachOthersLines) {
  constexpr int kProcesses = 8;
  // A race may stay hidden in a single try, hence many rounds, each with a new directory in which
  // the log file does not exist yet.
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto path = dir_ / ("round" + std::to_string(round)) / "Orvelline.log";
    std::filesystem::create_directories(path.parent_path());
    std::vector<std::unique_ptr<test::ChildProcess>> children;
    for (int i = 0; i < kProcesses; ++i) {
      children.push_back(std::make_unique<test::ChildProcess>(std::vector<std::string>{
          test::testHelper(), "log", path.string(), "Prozess " + std::to_string(i)}));
    }
    // Release waits until all children have been created, so that they reach the missing file
    // close together.
    for (auto& child : children) child->release();
    for (auto& child : children) ASSERT_EQ(child->wait().exitStatus, 0);
    std::string text = base::readTextFile(path, 1 << 20).valueOr("");
    for (int i = 0; i < kProcesses; ++i) {
      EXPECT_NE(text.find(" Prozess " + std::to_string(i) + "\n"), std::string::npos) << text;
    }
    if (HasFailure()) break;
  }
}

// A message is data, never a format: "%s%n" must arrive as written.
TEST_F(LogTest, PercentSignsAreKept) {
  Log::info("100% %s%n%d");
  EXPECT_NE(fileText().find(" 100% %s%n%d\n"), std::string::npos);
  EXPECT_EQ(systemLog_->lines().back(), "Orvelline: 100% %s%n%d");
}

// The platform layer sits below the log; what its backends report still lands in the file.
TEST_F(LogTest, BackendReportsGoToTheLog) {
  platform::report("Einstellungen: Datei beschädigt");
  EXPECT_NE(fileText().find(" Einstellungen: Datei beschädigt\n"), std::string::npos);
  EXPECT_EQ(systemLog_->lines().back(), "Orvelline: Einstellungen: Datei beschädigt");
}

TEST_F(LogTest, EachWritersLinesStayInOrderAndWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) Log::info("w" + std::to_string(t) + " " + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();
  std::istringstream lines(fileText());
  std::vector<int> next(kThreads, 0);
  std::string line;
  int total = 0;
  while (std::getline(lines, line)) {
    int t = -1, i = -1;
    // Skips the time and its blank: "14:03:07.125 " has 13 characters.
    ASSERT_EQ(std::sscanf(line.c_str() + 13, "w%d %d", &t, &i), 2) << line;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Writers may interleave, but the numbers of one writer must rise by one without a gap. The
    // two checks above keep the index inside next.
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << line;
    ++total;
  }
  // 8 writers with 500 lines make 4000, which also catches lines lost at a writer's end.
  EXPECT_EQ(total, kThreads * kLines);
}

}  // namespace
}  // namespace orv::services
