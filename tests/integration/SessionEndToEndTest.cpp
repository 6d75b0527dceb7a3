// One streaming session from end to end: two processes of the session tool
// (orv_session_peer), each on its own X server and sound server, over TCP on 127.0.0.1.
// The sender runs on the Xorg test server, where its virtual display gets a CRTC of its own
// and the pointer reaches it in the extended arrangement; without that server it runs on
// the test run's Xvfb in the mirror arrangement (the physical CRTC then covers the virtual
// display). The receiver runs on the receiving Xvfb (ORV_SHOW_DISPLAY, 1280 x 720, so the
// stream is 1280 x 720) with its own PulseAudio (ORV_SHOW_PULSE_SERVER).
//
// This test plays both users: on the sender it paints a picture on the virtual display,
// moves the pointer and plays a tone; on the receiver it looks at the screen, records the
// speakers, clicks, types and pushes the pointer against the screen's edges with the
// server's own devices, and at last ends the session there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/DrivenProcess.h"
#include "support/TestPattern.h"
#include "support/TestSupport.h"
#include "support/Tone.h"

// Last: Xlib's macros (Status, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "X11ServerView.h"
#include "XUser.h"
#include "XorgTestServer.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

constexpr int kW = 1280;  // the receiving screen, and so the stream
constexpr int kH = 720;
constexpr double kTone = 440;
constexpr double kMinPsnr = 25;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Rect> parseDisplay(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  Rect r;
  if (!(in >> word >> r.x >> r.y >> r.width >> r.height) || word != "display") return std::nullopt;
  return r;
}

// PSNR over the three colours of two BGRX pictures of the same size.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = static_cast<double>(a[i + c]) - static_cast<double>(b[i + c]);
      sum += d * d;
      ++n;
    }
  }
  if (n == 0) return 0;
  const double mse = sum / static_cast<double>(n);
  return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The pixels of the root window, as the screen shows them: BGRX.
std::vector<std::uint8_t> screenshot(Display* d, int width, int height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (img == nullptr) return {};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto p = static_cast<std::uint32_t>(XGetPixel(img, x, y));
      auto* q =
          &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
               4];
      q[0] = p & 0xff;
      q[1] = (p >> 8) & 0xff;
      q[2] = (p >> 16) & 0xff;
      q[3] = 0;
    }
  }
  XDestroyImage(img);
  return out;
}

// The test's window on the sender's virtual display: it shows a frame of the test picture
// (as its background, so that the server paints it), has a pointer of a solid red square,
// holds the keyboard focus and records the clicks and keys it gets.
class SenderWindow {
 public:
  SenderWindow(const std::string& display, const Rect& at) : d_(XOpenDisplay(display.c_str())), at_(at) {
    if (!d_) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = ButtonPressMask | KeyPressMask;
    w_ = XCreateWindow(d_, DefaultRootWindow(d_), at.x, at.y, static_cast<unsigned>(at.width),
                       static_cast<unsigned>(at.height), 0, 24, InputOutput,
                       DefaultVisual(d_, DefaultScreen(d_)), CWOverrideRedirect | CWEventMask, &a);
    // A 24-pixel square pointer, its hot spot at the top left corner.
    Pixmap bits = XCreatePixmap(d_, w_, 24, 24, 1);
    GC gc = XCreateGC(d_, bits, 0, nullptr);
    XSetForeground(d_, gc, 1);
    XFillRectangle(d_, bits, gc, 0, 0, 24, 24);
    XFreeGC(d_, gc);
    XColor red{}, black{};
    red.red = 0xffff;
    red.flags = black.flags = DoRed | DoGreen | DoBlue;
    Cursor cursor = XCreatePixmapCursor(d_, bits, bits, &red, &black, 0, 0);
    XDefineCursor(d_, w_, cursor);
    XFreeCursor(d_, cursor);
    XFreePixmap(d_, bits);
    XMapRaised(d_, w_);
    XSync(d_, False);
    XSetInputFocus(d_, w_, RevertToPointerRoot, CurrentTime);
    XSync(d_, False);
  }
  ~SenderWindow() {
    if (!d_) return;
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  void paint(int frame) {
    const auto pixels = patternImage(at_.width, at_.height, frame);
    Pixmap picture =
        XCreatePixmap(d_, w_, static_cast<unsigned>(at_.width), static_cast<unsigned>(at_.height), 24);
    GC gc = XCreateGC(d_, picture, 0, nullptr);
    XImage* img =
        XCreateImage(d_, DefaultVisual(d_, DefaultScreen(d_)), 24, ZPixmap, 0,
                     const_cast<char*>(reinterpret_cast<const char*>(pixels.data())),
                     static_cast<unsigned>(at_.width), static_cast<unsigned>(at_.height), 32, at_.width * 4);
    XPutImage(d_, picture, gc, img, 0, 0, 0, 0, static_cast<unsigned>(at_.width),
              static_cast<unsigned>(at_.height));
    img->data = nullptr;
    XDestroyImage(img);
    XFreeGC(d_, gc);
    XSetWindowBackgroundPixmap(d_, w_, picture);
    XFreePixmap(d_, picture);
    XClearWindow(d_, w_);
    XSync(d_, False);
  }
  // Puts the pointer at a point of the window.
  void pointAt(int x, int y) {
    XWarpPointer(d_, None, w_, 0, 0, 0, 0, x, y);
    XSync(d_, False);
  }

  struct Click {
    int x, y;
    unsigned button;
  };
  // What arrived since the last call: clicks, and the text of the keys.
  void collect(std::vector<Click>& clicks, std::string& text) {
    XSync(d_, False);
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == ButtonPress) clicks.push_back({e.xbutton.x, e.xbutton.y, e.xbutton.button});
      if (e.type == KeyPress) {
        char buffer[8] = {};
        KeySym sym = 0;
        const int n = XLookupString(&e.xkey, buffer, sizeof buffer, &sym, nullptr);
        text.append(buffer, static_cast<std::size_t>(std::max(n, 0)));
      }
    }
  }

  // Keys and buttons the server holds down now.
  std::pair<int, unsigned> held() {
    char keys[32] = {};
    XQueryKeymap(d_, keys);
    int down = 0;
    for (char k : keys) down += __builtin_popcount(static_cast<unsigned char>(k));
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {down, mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)};
  }

 private:
  Display* d_;
  Rect at_;
  Window w_ = 0;
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class SessionEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    showDisplay_ = env("ORV_SHOW_DISPLAY");
    showPulse_ = env("ORV_SHOW_PULSE_SERVER");
    if (showDisplay_.empty() || showPulse_.empty())
      GTEST_SKIP() << "no receiving Xvfb and PulseAudio (scripts/test starts them)";
    if (env("DISPLAY").empty() || env("PULSE_SERVER").empty())
      GTEST_SKIP() << "no X server or PulseAudio for the sender (scripts/test starts them)";
    const XorgTestServer xorg = xorgTestServer();
    if (!xorg.display.empty()) {
      sendDisplay_ = xorg.display;
      arrangement_ = "extended";
    } else {
      // The pointer reaches a virtual display without a CRTC only where the physical one
      // covers it.
      std::cout << "sender on Xvfb in the mirror arrangement: " << xorg.missing << "\n";
      sendDisplay_ = env("DISPLAY");
      arrangement_ = "mirror";
    }
    artifacts_ = env("ORV_ARTIFACTS").empty() ? dir_.path().string() : env("ORV_ARTIFACTS");
    ASSERT_EQ(runProgram({ORV_SESSION_PEER, "--trust-each-other", (dir_ / "trust-send").string(), "sender-1",
                          (dir_ / "trust-show").string(), "receiver-1"}),
              0);
  }

  std::map<std::string, std::string> environmentOf(const std::string& who, const std::string& display,
                                                   const std::string& pulse) {
    const std::string home = (dir_ / ("home-" + who)).string();
    return {{"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"DISPLAY", display},
            {"PULSE_SERVER", pulse},
            {"PULSE_RUNTIME_PATH", ""},
            {"QT_QPA_PLATFORM", who == "show" ? "xcb" : "offscreen"}};
  }

  TempDir dir_;
  std::string showDisplay_, showPulse_, sendDisplay_, arrangement_, artifacts_;
};

TEST_F(SessionEndToEndTest, PictureSoundPointerAndInputGoBothWaysAndAStopEndsBothSides) {
  DrivenProcess show({ORV_SESSION_PEER, "--show", "--trust", (dir_ / "trust-show").string(), "--id",
                      "receiver-1", "--name", "Studio", "--decoders", "h264"},
                     environmentOf("show", showDisplay_, showPulse_), artifacts_ + "/session-show.log");
  const auto listening = show.waitFor("listening ", 10);
  ASSERT_TRUE(listening) << "the receiver does not listen";
  const std::string port = listening->second.substr(10);
  DrivenProcess send(
      {ORV_SESSION_PEER, "--send", "--trust", (dir_ / "trust-send").string(), "--id", "sender-1", "--peer-id",
       "receiver-1", "--name", "Büro", "--connect", port, "--arrangement", arrangement_},
      environmentOf("send", sendDisplay_, env("PULSE_SERVER")), artifacts_ + "/session-send.log");
  ASSERT_TRUE(show.waitFor("accepted Büro", 10)) << "no session on the receiver";
  ASSERT_TRUE(show.waitFor("window ", 5));
  // The receiver shows pictures once the arrangement has settled and the capture runs.
  ASSERT_TRUE(send.waitFor("display ", 10)) << "no virtual display";
  bool shown = false;
  for (std::size_t from = 0; !shown;) {
    auto stats = show.waitFor("stats ", 10, from);
    ASSERT_TRUE(stats) << "no pictures on the receiver";
    shown = stats->second != "stats 0";
    from = stats->first + 1;
  }
  std::optional<Rect> at;
  for (const auto& line : send.lines()) {
    if (auto r = parseDisplay(line)) at = r;
  }
  ASSERT_TRUE(at);
  ASSERT_EQ(at->width, kW);
  ASSERT_EQ(at->height, kH);

  XDisplayPtr receiver(XOpenDisplay(showDisplay_.c_str()));
  ASSERT_TRUE(receiver);
  SenderWindow window(sendDisplay_, *at);
  ASSERT_TRUE(window.ok());
  User user(showDisplay_);
  ASSERT_TRUE(user.ok()) << "the receiving server has no Xvfb keyboard and mouse";

  // The picture moves on the virtual display and the receiver's screen follows it.
  auto showsFrame = [&](int frame) {
    const auto expected = patternImage(kW, kH, frame);
    double best = 0;
    for (int i = 0; i < 60 && best < kMinPsnr; ++i) {
      best = std::max(best, psnr(screenshot(receiver.get(), kW, kH), expected));
      if (best < kMinPsnr) std::this_thread::sleep_for(50ms);
    }
    return best;
  };
  window.paint(0);
  EXPECT_GT(showsFrame(0), kMinPsnr);
  window.paint(40);
  EXPECT_GT(showsFrame(40), kMinPsnr);
  EXPECT_LT(psnr(screenshot(receiver.get(), kW, kH), patternImage(kW, kH, 0)), kMinPsnr)
      << "the first picture has gone";

  // The sender's pointer, a red square, appears where it stands on the virtual display.
  window.pointAt(kW / 4, kH / 2);
  auto redAt = [&](int x, int y) {
    const auto shot = screenshot(receiver.get(), kW, kH);
    int red = 0;
    for (int py = y + 4; py < y + 20; ++py) {
      for (int px = x + 4; px < x + 20; ++px) {
        const auto* p = &shot[(static_cast<std::size_t>(py) * kW + static_cast<std::size_t>(px)) * 4];
        if (p[2] > 200 && p[1] < 60 && p[0] < 60) ++red;
      }
    }
    return red > 16 * 16 * 3 / 4;
  };
  bool pointerShown = false;
  for (int i = 0; i < 60 && !pointerShown; ++i) {
    pointerShown = redAt(kW / 4, kH / 2);
    if (!pointerShown) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(pointerShown) << "no pointer at (" << kW / 4 << ", " << kH / 2 << ") on the receiver";
  EXPECT_FALSE(redAt(3 * kW / 4, kH / 4));

  // A click and a word typed on the receiver arrive in the window on the virtual display.
  std::vector<SenderWindow::Click> clicks;
  std::string typed;
  window.collect(clicks, typed);
  clicks.clear();
  typed.clear();
  user.moveTo(kW / 2, kH / 2);
  user.click(1);
  for (KeySym k : std::initializer_list<KeySym>{XK_h, XK_a, XK_l, XK_l, XK_o}) user.tap(k);
  for (int i = 0; i < 60 && (clicks.empty() || typed.size() < 5); ++i) {
    std::this_thread::sleep_for(50ms);
    window.collect(clicks, typed);
  }
  ASSERT_FALSE(clicks.empty()) << "no click on the sender";
  EXPECT_EQ(clicks[0].button, 1u);
  EXPECT_NEAR(clicks[0].x, kW / 2, 2);
  EXPECT_NEAR(clicks[0].y, kH / 2, 2);
  EXPECT_EQ(typed, "hallo");

  // A push against the right edge keeps the input here, one against the left edge sends
  // it to the sender again (the sender lies left: edgeSide's default).
  const std::size_t mark = show.lines().size();
  user.moveTo(kW - 1, kH / 2);
  for (int i = 0; i < 3; ++i) user.moveBy(25, 0);
  EXPECT_TRUE(show.waitFor("forwarding false", 5, mark));
  std::this_thread::sleep_for(900ms);  // the edge rests after a switch
  user.moveTo(0, kH / 2);
  for (int i = 0; i < 3; ++i) user.moveBy(-25, 0);
  EXPECT_TRUE(show.waitFor("forwarding true", 5, mark));

  // A tone played on the sender comes out of the receiver's speakers. It plays for 3 s: the
  // sender's capture takes the playback over only once its capture sink delivers, up to
  // 2 s after the start.
  {
    writeTone(dir_ / "tone.raw", kTone, 3, 0.5);
    DrivenProcess record({"sh", "-c",
                          "exec parec -d @DEFAULT_MONITOR@ --rate=48000 --channels=2 --format=s16le "
                          "--latency-msec=20 > " +
                              (dir_ / "heard.raw").string()},
                         {{"PULSE_SERVER", showPulse_}, {"PULSE_RUNTIME_PATH", ""}});
    std::this_thread::sleep_for(300ms);
    DrivenProcess play({"pacat", "--playback", "--rate=48000", "--channels=2", "--format=s16le",
                        (dir_ / "tone.raw").string()},
                       {});
    EXPECT_EQ(play.wait(10), std::optional<int>(0));
    std::this_thread::sleep_for(500ms);
  }
  {
    std::ifstream in(dir_ / "heard.raw", std::ios::binary);
    std::vector<std::int16_t> left;
    for (std::int16_t frame[2]; in.read(reinterpret_cast<char*>(frame), sizeof frame);)
      left.push_back(frame[0]);
    int peak = 0;
    for (auto v : left) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_TRUE(toneIn(left, kTone, 0.45)) << left.size() << " sample frames heard, peak " << peak;
  }

  // The user ends the session on the receiver with a key still down: userStop and bye end
  // both sides, the virtual display goes and the sender holds nothing.
  user.key(XK_a, true);
  std::this_thread::sleep_for(200ms);
  show.send("stop");
  EXPECT_TRUE(show.waitFor("ended", 5));
  EXPECT_EQ(show.wait(5), std::optional<int>(0));
  const auto sendEnded = send.waitFor("ended ", 5);
  ASSERT_TRUE(sendEnded);
  EXPECT_EQ(sendEnded->second, "ended true -") << "the sender saw the userStop and a normal end";
  const auto left = send.waitFor("left ", 5);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->second, "left 0");
  {
    XDisplayPtr sender(XOpenDisplay(sendDisplay_.c_str()));
    ASSERT_TRUE(sender);
    int n = 0;
    XRRMonitorInfo* m = XRRGetMonitors(sender.get(), DefaultRootWindow(sender.get()), True, &n);
    for (int i = 0; i < n; ++i) {
      char* name = XGetAtomName(sender.get(), m[i].name);
      EXPECT_EQ(std::string(name).find("Orvelline"), std::string::npos)
          << "a virtual display is left: " << name;
      XFree(name);
    }
    XRRFreeMonitors(m);
  }
  const auto [keys, buttons] = window.held();
  EXPECT_EQ(keys, 0) << "keys held on the sender";
  EXPECT_EQ(buttons, 0u) << "buttons held on the sender";
  user.key(XK_a, false);
  send.closeInput();
  EXPECT_EQ(send.wait(5), std::optional<int>(0));
}

}  // namespace
}  // namespace orv::test
