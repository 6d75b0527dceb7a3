/*
 * Tests both ends of passing diagnostics between machines, in a temporary home folder. collect()
 * gathers the tail of the log and the newest crash reports; store() writes such a payload to files
 * named after the peer and notes it in the system log. Both limit sizes and repair broken UTF-8,
 * and they have to agree: whatever collect() produces must pass through store() unchanged. The
 * folders follow HOME, so the fixture sets it before a test body runs.
 */
#include "services/Diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "SimSet.h"
#include "base/Files.h"
#include "services/Log.h"
#include "support/TestSupport.h"

namespace orv::services {
namespace {

namespace fs = std::filesystem;

class DiagnosticsTest : public testing::Test {
 protected:
  void SetUp() override { Log::setFile(logFile); }

  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The fallback text tells a file that could not be read from an empty one.
  std::string read(const fs::path& path) { return base::readTextFile(path, 1 << 24).valueOr("<missing>"); }
  // A crash report whose modification time lies `age` seconds in the past.
  void report(const std::string& name, const std::string& text, int age) {
    fs::path p = Diagnostics::crashReportsFolder() / name;
    write(p, text);
    // Has to come after the write, which sets the modification time to now.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age));
  }
  std::vector<std::string> remoteFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Diagnostics::remoteFolder()))
      names.push_back(e.path().filename());
    // A directory is listed in no particular order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  // homeEnv and logFile are initialised from home, so it has to stay before them.
  test::TempDir home;
  test::ScopedEnv homeEnv{"HOME", home.path().string()};
  fs::path logFile = home / "Library" / "Logs" / "Orvelline.log";
  test::SimSet sim;
};

TEST_F(DiagnosticsTest, SendsTheWholeShortLogAndOnlyTheTailOfALongOne) {
  EXPECT_EQ(Diagnostics::collect().log, "");  // no log yet
  write(logFile, std::string(100, 'a'));
  EXPECT_EQ(Diagnostics::collect().log, std::string(100, 'a'));

  // The file has 700,000 + 2 + 299,999 = 1,000,001 bytes. Its last 300,000 begin with the second
  // byte of the ä, which alone is invalid and becomes U+FFFD. That takes three bytes, so the text
  // sent is 300,002 bytes long, slightly more than the window.
  std::string big(1'000'000 - 300'000, 'x');
  big += "\xC3\xA4";  // an ä whose first byte falls just outside the window
  big += std::string(300'000 - 1, 'y');
  write(logFile, big);
  std::string log = Diagnostics::collect().log;
  EXPECT_EQ(log, "\xEF\xBF\xBD" + std::string(300'000 - 1, 'y'));
}

TEST_F(DiagnosticsTest, SendsTheThreeNewestMatchingReportsNewestFirst) {
  // The name matches in any case. By age the order is d (50), c (100), b (300), so a and e drop
  // out; f is the newest of all but has another name.
  report("Orvelline-a.crash", "alt", 500);
  report("orvelline-b.crash", "mittel", 300);
  report("ORVELLINE-c.crash", "neu", 100);
  report("Orvelline-d.crash", "neuer", 50);
  report("Orvelline-e.crash", "uralt", 900);
  report("Other-f.crash", "fremd", 1);
  auto crashes = Diagnostics::collect().crashes;
  EXPECT_EQ(crashes, (std::vector<std::string>{"=== Orvelline-d.crash\nneuer", "=== ORVELLINE-c.crash\nneu",
                                               "=== orvelline-b.crash\nmittel"}));
}

TEST_F(DiagnosticsTest, AnUnreadableReportIsLeftOutAndALongOneIsCut) {
  // A folder with the product's name cannot be read as a report; it still takes its place.
  fs::create_directories(Diagnostics::crashReportsFolder() / "Orvelline-folder.crash");
  // Makes the folder the newest entry. The three places are given out before anything is read: the
  // folder, 1 and 2. The folder then yields nothing, and report 3 does not move up.
  fs::last_write_time(Diagnostics::crashReportsFolder() / "Orvelline-folder.crash",
                      fs::file_time_type::clock::now());
  report("Orvelline-1.crash", std::string(200'000, 'r'), 10);
  report("Orvelline-2.crash", "zwei", 20);
  report("Orvelline-3.crash", "drei", 30);
  auto crashes = Diagnostics::collect().crashes;
  ASSERT_EQ(crashes.size(), 2u);
  // The limit applies to the report's own text; the heading line comes on top of it.
  EXPECT_EQ(crashes[0], "=== Orvelline-1.crash\n" + std::string(150'000, 'r'));
  EXPECT_EQ(crashes[1], "=== Orvelline-2.crash\nzwei");
}

TEST_F(DiagnosticsTest, StoresAPeersFilesUnderItsNameWithSlashesReplaced) {
  Diagnostics::store("Büro/Mac", "Logtext", {"=== a\n1", "=== b\n2", "=== c\n3"});
  // A second store replaces only the files it writes. With one report instead of three, the log
  // and crash-1 are new while crash-2 and crash-3 stay.
  Diagnostics::store("Büro/Mac", "neuer Log", {"=== d\n4"});
  EXPECT_EQ(remoteFiles(), (std::vector<std::string>{"Büro-Mac-crash-1.txt", "Büro-Mac-crash-2.txt",
                                                     "Büro-Mac-crash-3.txt", "Büro-Mac.log"}));
  EXPECT_EQ(read(Diagnostics::remoteFolder() / "Büro-Mac.log"), "neuer Log");
  EXPECT_EQ(read(Diagnostics::remoteFolder() / "Büro-Mac-crash-1.txt"), "=== d\n4");
  EXPECT_EQ(read(Diagnostics::remoteFolder() / "Büro-Mac-crash-2.txt"), "=== b\n2");  // from the first store
  auto lines = sim.systemLog->lines();
  ASSERT_EQ(lines.size(), 2u);
  // The system log shows the peer's name as it was given, slash included; only the file names are
  // changed.
  EXPECT_EQ(lines[0], "Orvelline: Diagnose von Büro/Mac gespeichert: Log 7 Zeichen, 3 Absturzberichte");
  EXPECT_EQ(lines[1], "Orvelline: Diagnose von Büro/Mac gespeichert: Log 9 Zeichen, 1 Absturzberichte");
}

TEST_F(DiagnosticsTest, CountsUserPerceivedCharacters) {
  // A thumb with a skin tone, an e with a combining accent and a flag: three characters.
  Diagnostics::store("p",
                     "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
                     "e\xCC\x81"
                     "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
                     {});
  // The text is 19 bytes and six code points long, so counting either of those would give another
  // number.
  EXPECT_EQ(sim.systemLog->lines().back(),
            "Orvelline: Diagnose von p gespeichert: Log 3 Zeichen, 0 Absturzberichte");
}

TEST_F(DiagnosticsTest, NoPeerNameLeadsOutOfTheFolder) {
  struct Case {
    std::string name;
    std::string stem;
  };
  const std::string longName(4096, 'n');
  // Slashes and NUL bytes become dashes, while dots may stay: with a suffix added, even \"..\" is
  // an ordinary file name. The name with the NUL needs its length of 7 given, or the string would
  // end after the a.
  const Case cases[] = {
      {"../x", "..-x"},
      {"/etc/passwd", "-etc-passwd"},
      {"..", ".."},
      {std::string("a\0/../b", 7), "a--..-b"},
      {longName, std::string(Diagnostics::kMaxNameBytes, 'n')},
      {std::string(199, 'n') + "ü", std::string(199, 'n')},  // cut before a character, not inside it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    EXPECT_EQ(Diagnostics::fileStem(c.name), c.stem);
    Diagnostics::store(c.name, "log", {"=== x\ny"});
    EXPECT_EQ(read(Diagnostics::remoteFolder() / (c.stem + ".log")), "log");
    EXPECT_EQ(read(Diagnostics::remoteFolder() / (c.stem + "-crash-1.txt")), "=== x\ny");
  }
  // Nothing was written beside the folder or above it.
  std::vector<std::string> logs;
  // The log file itself is skipped, so the remote folder should be the only other entry.
  for (const auto& e : fs::directory_iterator(home / "Library" / "Logs")) {
    if (e.path() != logFile) logs.push_back(e.path().filename());
  }
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs, (std::vector<std::string>{"Orvelline-Remote"}));
  EXPECT_FALSE(fs::exists(home / "x.log"));
  // Two files for each of the six names, 12 in all; fewer would mean that two names had ended up
  // in the same file.
  EXPECT_EQ(remoteFiles().size(), 2 * std::size(cases));
}

TEST_F(DiagnosticsTest, WhatCollectSendsIsStoredUnchanged) {
  // A tail that begins inside a character, and reports whose heads are cut.
  write(logFile, std::string(700'000, 'x') + "\xC3\xA4" + std::string(300'000 - 1, 'y'));
  // The euro sign has three bytes, and a cut after 150,000 falls behind its first one.
  report("Orvelline-1.crash", std::string(149'999, 'r') + "\xE2\x82\xAC" + "rest", 10);
  // 0xFF is never valid in UTF-8, and its replacement takes three bytes, so repairing makes the
  // text longer. The limits in store() need room for that, or it would cut what collect() had
  // sent.
  report("Orvelline-2.crash", std::string(200'000, '\xFF'), 20);  // every byte replaced
  auto payload = Diagnostics::collect();
  Diagnostics::store("Peer", payload.log, payload.crashes);
  EXPECT_EQ(read(Diagnostics::remoteFolder() / "Peer.log"), payload.log);
  ASSERT_EQ(payload.crashes.size(), 2u);
  EXPECT_EQ(read(Diagnostics::remoteFolder() / "Peer-crash-1.txt"), payload.crashes[0]);
  EXPECT_EQ(read(Diagnostics::remoteFolder() / "Peer-crash-2.txt"), payload.crashes[1]);
}

TEST_F(DiagnosticsTest, APeersOversizedPayloadIsCutToWhatCollectCanSend) {
  // 3 + (kMaxLogBytes - 1) + 4 bytes are six more than allowed. A log keeps its end, so the euro
  // sign and three of the a's go.
  const std::string log = "\xE2\x82\xAC" + std::string(Diagnostics::kMaxLogBytes - 1, 'a') + "Ende";
  // A crash entry keeps its beginning instead, so its heading survives and the surplus goes from
  // the end.
  const std::string entry = "=== x\n" + std::string(Diagnostics::kMaxCrashEntryBytes, 'c') + "\xE2\x82\xAC";
  Diagnostics::store("Peer", log, {entry, "=== y\n\xFF"});
  const std::string storedLog = read(Diagnostics::remoteFolder() / "Peer.log");
  // The cut falls inside the euro sign, which goes whole.
  EXPECT_EQ(storedLog, std::string(Diagnostics::kMaxLogBytes - 4, 'a') + "Ende");
  const std::string storedEntry = read(Diagnostics::remoteFolder() / "Peer-crash-1.txt");
  EXPECT_EQ(storedEntry.size(), Diagnostics::kMaxCrashEntryBytes);
  EXPECT_TRUE(entry.starts_with(storedEntry));
  // store() repairs invalid bytes itself and does not rely on the sender having done so.
  EXPECT_EQ(read(Diagnostics::remoteFolder() / "Peer-crash-2.txt"), "=== y\n\xEF\xBF\xBD");
}

TEST_F(DiagnosticsTest, AtMostThreeCrashFilesHoweverManyArrive) {
  std::vector<std::string> crashes;
  for (int i = 1; i <= 100; ++i) crashes.push_back("=== r" + std::to_string(i) + "\n");
  Diagnostics::store("Flut", "", crashes);
  EXPECT_EQ(remoteFiles(), (std::vector<std::string>{"Flut-crash-1.txt", "Flut-crash-2.txt",
                                                     "Flut-crash-3.txt", "Flut.log"}));
  // The message counts the reports that arrived, not the three written. An empty log still gets
  // its file.
  EXPECT_EQ(sim.systemLog->lines().back(),
            "Orvelline: Diagnose von Flut gespeichert: Log 0 Zeichen, 100 Absturzberichte");
}

}  // namespace
}  // namespace orv::services
