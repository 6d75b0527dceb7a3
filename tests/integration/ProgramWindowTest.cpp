// The program's normal start on the X server, as its own process: the main window in the
// presentation mode with a fresh store, closing it, a second start that brings it back and
// ends (also the way back to it on a desktop without a tray), and the quit sequence on SIGTERM.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <fstream>

#include "ProgramRun.h"
#include "base/Files.h"
#include "media/Png.h"
#include "support/TestSupport.h"

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include "XWindows.h"

namespace orv::test {
namespace {

fs::path artifacts() {
  const char* dir = std::getenv("ORV_ARTIFACTS");
  fs::path path = dir && *dir ? dir : "artifacts";
  fs::create_directories(path);
  return path;
}

// The prominent pill buttons of a picture: places where a row holds a run of at least 100
// pixels of the accent gradient, counted once per band of such rows (a band goes on over
// the few rows that the pill's white text interrupts).
int prominentPills(const media::RgbaImage& image) {
  auto gradient = [&](int x, int y) {
    const auto* p = &image.pixels[static_cast<std::size_t>((y * image.width + x) * 4)];
    return p[2] > 235 && p[0] > 80 && p[0] < 175 && p[1] > 90 && p[1] < 155;
  };
  constexpr int kGap = 12;
  int pills = 0, lastPillRow = -kGap - 1;
  for (int y = 0; y < image.height; ++y) {
    int run = 0, longest = 0;
    for (int x = 0; x < image.width; ++x) {
      run = gradient(x, y) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest < 100) continue;
    if (y - lastPillRow > kGap) ++pills;
    lastPillRow = y;
  }
  return pills;
}

class ProgramWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    ASSERT_TRUE(x_.connected());
    // A fresh store with the presentation mode, in German.
    fs::create_directories(home / "config" / "orvelline");
    std::ofstream(home / "config" / "orvelline" / "defaults.json")
        << R"({"demo": true, "appLanguage": "de"})";
    fs::create_directories(home / "runtime");
    ::chmod((home / "runtime").c_str(), 0700);
  }

  std::map<std::string, std::optional<std::string>> env() const {
    return {{"HOME", home.path().string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_RUNTIME_DIR", (home / "runtime").string()},
            {"ORV_DEFAULTS_FILE", std::nullopt},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QT_QUICK_BACKEND", "software"}};
  }
  std::unique_ptr<LaunchedProgram> launch() {
    return std::make_unique<LaunchedProgram>(std::vector<std::string>{ORV_PROGRAM}, env(), work.path());
  }
  std::string log() const {
    return base::readTextFile(home / "Library/Logs/Orvelline.log", 1 << 20).valueOr("");
  }

  // The window as the X server has it, once it shows what `ready` looks for.
  std::optional<media::RgbaImage> screenshot(Window w, const fs::path& file,
                                             const std::function<bool(const media::RgbaImage&)>& ready) {
    std::optional<media::RgbaImage> image;
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::ostringstream id;
      id << "0x" << std::hex << w;
      commandOutput("import -window " + id.str() + " png:" + file.string() + " 2>&1");
      auto bytes = base::readFile(file, 16 << 20);
      if (bytes) {
        if (auto decoded = media::decodePng(*bytes, 4096, 4096)) image = std::move(*decoded);
      }
      if (image && ready(*image)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return image;
  }

  TempDir home;
  TempDir work;
  XWindows x_;
};

TEST_F(ProgramWindowTest, TheDemoWindowClosesToTheBackgroundAndASecondStartBringsItBack) {
  auto program = launch();
  auto window = x_.await("Orvelline", true, 20);
  ASSERT_TRUE(window) << program->err();
  EXPECT_EQ(window->width, 780);
  EXPECT_EQ(window->height, 600);

  // The two sample Macs, each with its one prominent pill.
  auto image = screenshot(window->id, artifacts() / "main-window.png",
                          [](const media::RgbaImage& i) { return prominentPills(i) == 2; });
  ASSERT_TRUE(image);
  EXPECT_EQ(prominentPills(*image), 2) << "see " << (artifacts() / "main-window.png");

  // Closed as a window manager closes it: hidden, and the program goes on.
  x_.askToClose(window->id);
  ASSERT_TRUE(x_.await("Orvelline", false, 10));
  EXPECT_TRUE(program->running());

  auto second = runProgram({ORV_PROGRAM}, env(), work.path(), 30);
  EXPECT_EQ(second.status, 0) << second.err;
  // Closing destroyed the native window; showing it again made a new one.
  window = x_.await("Orvelline", true, 10);
  ASSERT_TRUE(window) << "the first program did not show its window again";
  EXPECT_TRUE(program->running());

  // Covered by another window, a further start brings it to the front.
  Window cover = x_.cover(window->x, window->y, window->width, window->height);
  ASSERT_TRUE(x_.above(cover, window->id));
  auto third = runProgram({ORV_PROGRAM}, env(), work.path(), 30);
  EXPECT_EQ(third.status, 0) << third.err;
  bool raised = false;
  for (int i = 0; i < 100 && !raised; ++i) {
    raised = x_.above(window->id, cover);
    if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(raised);
  EXPECT_NE(log().find("Orvelline läuft schon in dieser Sitzung"), std::string::npos) << log();
  // The test's X server has no tray: the program says so, and its window stays reachable as
  // above.
  EXPECT_NE(log().find("Menüleiste: dieser Desktop hat keinen Infobereich"), std::string::npos) << log();
}

TEST_F(ProgramWindowTest, SigtermAndSigintEndByTheQuitSequenceWithStatusZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove(home / "Library/Logs/Orvelline.log");
    auto program = launch();
    ASSERT_TRUE(x_.await("Orvelline", true, 20)) << program->err();
    ASSERT_EQ(::kill(program->pid(), signal), 0);
    auto status = program->awaitExit(20);
    ASSERT_TRUE(status) << "still running 20 s after the signal";
    EXPECT_EQ(*status, 0) << program->err();
    const std::string text = log();
    EXPECT_NE(text.find("App gestartet: Version "), std::string::npos) << text;
    EXPECT_NE(text.find(" App wird beendet\n"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orv::test
