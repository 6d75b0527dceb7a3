// The program's command line: the self test on the X server and on the simulated display
// system, its narrower runs, and the normal start that has no window yet. Each test runs
// the installed-to-be program in a process of its own; the full suite waits about 15 s in
// real time, so it runs twice here and nowhere else.

#include <gtest/gtest.h>

#include <regex>

#include "ProgramRun.h"
#include "support/TestSupport.h"

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include "X11ServerView.h"

namespace orv::test {
namespace {

// An expected line: literal text with placeholders {n} for a whole number, {t} for a
// decimal with one digit (a time) and {*} for anything.
bool lineMatches(const std::string& line, const std::string& pattern) {
  std::string re;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 3, "{n}") == 0) {
      re += "-?[0-9]+";
      i += 2;
    } else if (pattern.compare(i, 3, "{t}") == 0) {
      re += "[0-9]+\\.[0-9]";
      i += 2;
    } else if (pattern.compare(i, 3, "{*}") == 0) {
      re += ".*";
      i += 2;
    } else {
      if (std::string_view("\\^$.|?*+()[]{}").find(pattern[i]) != std::string_view::npos) re += '\\';
      re += pattern[i];
    }
  }
  return std::regex_match(line, std::regex(re));
}

void expectLines(const ProgramRun& run, const std::vector<std::string>& patterns) {
  auto lines = run.lines();
  ASSERT_EQ(lines.size(), patterns.size()) << run.out << run.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lineMatches(lines[i], patterns[i]))
        << "line " << i << ": " << lines[i] << "\n   expected: " << patterns[i];
  }
}

// The suite after the display blocks; the ms per frame, the levels and the card depend on
// the machine.
const std::vector<std::string> kPipeline = {
    "✅ HEVC-Encoder 5K 30 Pakete, {t} ms/Bild, Keyframe: ja, 3 Parametersätze",
    "✅ Paketformat ",
    "✅ Netzwerk-Loopback unter Last (4 Threads) 30/30 Videopakete, 2000/2000 Zeiger-Nachrichten, Control: "
    "true",
    "✅ Decoder Layer-Status 1, 30 Bilder an Decoder übergeben",
    "✅ Codec-Wahl alt→h264, neu→hevc, ohne Angabe→hevc",
    "✅ Decoder-Liste im Hello ",
    "✅ Hardware-Decoder hier {*}h264",
    "✅ H.264-Encoder 4K 30 Pakete, {t} ms/Bild, 2 Parametersätze (SPS/PPS)",
    "✅ H.264-Paketformat ",
    "✅ H.264-Decoder Layer-Status 1, 30 Bilder",
    "✅ Helligkeit/Lautstärke lesen Helligkeit {n}.{n}, Lautstärke {n}.{n}",
    "✅ Geräteinfo {*} · {*} · {*} · {n}x{n}",
    "",
    "ALLE TESTS BESTANDEN",
};

std::vector<std::string> withPipeline(std::vector<std::string> first) {
  first.insert(first.end(), kPipeline.begin(), kPipeline.end());
  return first;
}

class SelfTestProgramTest : public testing::Test {
 protected:
  ProgramRun run(std::vector<std::string> arguments,
                 std::map<std::string, std::optional<std::string>> env = {}) {
    arguments.insert(arguments.begin(), ORV_PROGRAM);
    // Its log and settings go to a home of the test's own.
    env.emplace("HOME", home.path().string());
    env.emplace("XDG_CONFIG_HOME", (home / "config").string());
    env.emplace("XDG_DATA_HOME", (home / "data").string());
    return runProgram(arguments, env, work.path(), 240);
  }
  std::string log() const {
    return base::readTextFile(home / "Library/Logs/Orvelline.log", 1 << 20).valueOr("");
  }

  TempDir home;
  TempDir work;
};

TEST_F(SelfTestProgramTest, SelfTestOnTheXServer) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) GTEST_SKIP() << "no X server (DISPLAY is not set)";
  const XServerView before = lookAtXServer();
  auto r = run({"--selftest"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  expectLines(
      r, withPipeline({
             "✅ Virtuelles Display erstellt id={n}",
             "✅ Retina-Modus aktiv 1280x720 pt, 2560x1440 px",
             "✅ Als erweiterter Monitor (nicht gespiegelt, nicht Hauptbildschirm) gespiegelt=false "
             "main=false Position=({n}.0, 0.0)",
             "✅ Anordnung „Hauptbildschirm“ main=true Position=(0.0, 0.0)",
             "✅ Anordnung „Spiegeln“ eigener Bildschirm spiegelt={n}, virtuell={n}, MacBook zeigt {n}x{n} pt",
             "✅ Zurück auf „Erweitert“ eigener Bildschirm main=true",
             "✅ Zwei virtuelle Displays erstellt id={n} id={n}",
             "✅ Zwei Displays „extended“ eigener ({*}), A ({*}, 1280.0, 720.0), B ({*}, 1920.0, 1080.0)",
             "✅ Zwei Displays „main“ eigener ({*}), A (0.0, 0.0, 1280.0, 720.0), B (1280.0, 0.0, 1920.0, "
             "1080.0)",
             "✅ Zwei Displays „mirror“ eigener ({*}), A (0.0, 0.0, 1280.0, 720.0), B ({*})",
             "✅ Zwei Displays „extended“ eigener ({*}), A ({*}, 1280.0, 720.0), B ({*}, 1920.0, 1080.0)",
             "✅ Beide Displays wieder entfernt ",
         }));
  EXPECT_NE(log().find("displays: X11 RandR"), std::string::npos) << log();
  EXPECT_EQ(lookAtXServer(), before) << "the self test left the X server changed";
}

// "--selftest" wins over "--probe"; ORV_DISPLAYS=sim puts the blocks on the simulated
// display system, whose ids and places are fixed.
TEST_F(SelfTestProgramTest, ProbeAndSelfTestRunTheSelfTestOnTheSimulatedDisplays) {
  auto r = run({"--probe", "--selftest"}, {{"ORV_DISPLAYS", "sim"}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  expectLines(
      r,
      withPipeline({
          "✅ Virtuelles Display erstellt id=100",
          "✅ Retina-Modus aktiv 1280x720 pt, 2560x1440 px",
          "✅ Als erweiterter Monitor (nicht gespiegelt, nicht Hauptbildschirm) gespiegelt=false "
          "main=false Position=(1512.0, 0.0)",
          "✅ Anordnung „Hauptbildschirm“ main=true Position=(0.0, 0.0)",
          "✅ Anordnung „Spiegeln“ eigener Bildschirm spiegelt=100, virtuell=100, MacBook zeigt 1512x982 pt",
          "✅ Zurück auf „Erweitert“ eigener Bildschirm main=true",
          "✅ Zwei virtuelle Displays erstellt id=101 id=102",
          "✅ Zwei Displays „extended“ eigener (0.0, 0.0, 1512.0, 982.0), A (1512.0, 0.0, 1280.0, 720.0), "
          "B (2792.0, 0.0, 1920.0, 1080.0)",
          "✅ Zwei Displays „main“ eigener (-1512.0, 0.0, 1512.0, 982.0), A (0.0, 0.0, 1280.0, 720.0), B "
          "(1280.0, 0.0, 1920.0, 1080.0)",
          "✅ Zwei Displays „mirror“ eigener (0.0, 0.0, 1512.0, 982.0), A (0.0, 0.0, 1280.0, 720.0), B "
          "(1280.0, 0.0, 1920.0, 1080.0)",
          "✅ Zwei Displays „extended“ eigener (0.0, 0.0, 1512.0, 982.0), A (1512.0, 0.0, 1280.0, 720.0), "
          "B (2792.0, 0.0, 1920.0, 1080.0)",
          "✅ Beide Displays wieder entfernt ",
      }));
  const std::string text = log();
  EXPECT_NE(text.find("App gestartet: Version "), std::string::npos) << text;
  EXPECT_NE(text.find("displays: sim (ORV_DISPLAYS=sim, self test)"), std::string::npos) << text;
}

// On the simulated displays, so that the card has a panel also without an X server.
TEST_F(SelfTestProgramTest, NarrowerRuns) {
  const std::map<std::string, std::optional<std::string>> simulated = {{"ORV_DISPLAYS", "sim"}};
  {
    SCOPED_TRACE("--no-display: the encoder comes first");
    auto r = run({"--selftest", "--no-display"}, simulated);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expectLines(r, kPipeline);
  }
  {
    SCOPED_TRACE("--h264: its checks and the summary");
    auto r = run({"--h264", "--selftest"}, simulated);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> expected(kPipeline.begin() + 4, kPipeline.begin() + 10);
    expected.insert(expected.end(), {"", "ALLE TESTS BESTANDEN"});
    expectLines(r, expected);
  }
  {
    SCOPED_TRACE("--encoders: fourteen lines, status 0 whatever they say");
    auto r = run({"--selftest", "--encoders"}, simulated);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto lines = r.lines();
    ASSERT_EQ(lines.size(), 14u) << r.out;
    EXPECT_TRUE(lineMatches(lines[0], "{*} Standard ok={n} fehler={n} status={n}")) << lines[0];
    EXPECT_TRUE(lineMatches(lines[13], "{*} 10bit 900M Quality ohne LL {*}")) << lines[13];
  }
}

TEST_F(SelfTestProgramTest, NormalStartSaysTheWindowIsNotBuiltYet) {
  auto r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Hauptfenster ist noch nicht gebaut"), std::string::npos) << r.err;
  EXPECT_NE(log().find("App gestartet: Version "), std::string::npos) << log();
}

}  // namespace
}  // namespace orv::test
