/*
 * Pins the text that describe() gives for control messages and device cards. A table pairs each
 * message with its exact text and marks the variant alternative it covers, so a message without a
 * row fails by name. The other tests check how strings from a peer are escaped and, by decoding a
 * JSON text first, that the printed labels equal the wire keys.
 */
#include "model/ControlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/WireJson.h"

namespace orv::model {
namespace {

namespace c = control;

// The card inside the hello and accept rows. receiverOnly is left unset on purpose, so that the
// text shows an absent field as nil.
DeviceInfo atelier() {
  DeviceInfo d;
  d.id = "A1";
  d.name = "Atelier";
  d.model = "Mac14,2";
  d.modelName = "MacBook Air";
  d.panelWidth = 2560;
  d.panelHeight = 1664;
  d.panelWidthMM = 302;
  d.panelHeightMM = 196.5;
  d.appVersion = "1.4";
  d.decoders = std::vector<std::string>{"hevc", "h264"};
  return d;
}

// Must follow atelier() field by field; a change to one needs the same change in the other. Pixel
// sizes print as integers, while millimetres keep a decimal even when whole: 302 becomes 302.0.
const std::string kAtelier =
    "DeviceInfo(id: \"A1\", name: \"Atelier\", model: \"Mac14,2\", modelName: \"MacBook Air\", "
    "panelWidth: 2560, panelHeight: 1664, panelWidthMM: 302.0, panelHeightMM: 196.5, appVersion: \"1.4\", "
    "decoders: [\"hevc\", \"h264\"], receiverOnly: nil)";

// Every message, as the probe prints a peer's answer.
TEST(ControlText, EveryMessageHasItsNameAndLabelledValues) {
  struct Case {
    Control message;
    std::string text;
  };
  const Case cases[] = {
      {c::Hello{atelier(), Intent::pull, true}, "hello(info: " + kAtelier + ", intent: pull, known: true)"},
      {c::PairStart{base::Bytes(32, 7)}, "pairStart(commit: 32 bytes)"},
      {c::PairNonce{base::Bytes(32, 1)}, "pairNonce(32 bytes)"},
      {c::PairReveal{base::Bytes{}}, "pairReveal(0 bytes)"},
      {c::PairConfirm{}, "pairConfirm"},
      {c::Accept{atelier(), 0.5F, 0.25F}, "accept(info: " + kAtelier + ", brightness: 0.5, volume: 0.25)"},
      {c::Reject{"Atelier ist beschäftigt."}, "reject(reason: \"Atelier ist beschäftigt.\")"},
      {c::StreamConfig{{3840, 2160, true, 60}},
       "streamConfig(StreamConfig(width: 3840, height: 2160, tenBit: true, fps: 60))"},
      {c::RequestKeyframe{}, "requestKeyframe"},
      {c::PauseVideo{true}, "pauseVideo(true)"},
      {c::Ping{12.5}, "ping(12.5)"},
      {c::Pong{1}, "pong(1.0)"},
      {c::FrameShown{0.016}, "frameShown(0.016)"},
      {c::ReceiverStats{59.9}, "receiverStats(fps: 59.9)"},
      {c::SetBrightness{0.35F}, "setBrightness(0.35)"},
      {c::SetVolume{1}, "setVolume(1.0)"},
      {c::RemoteLevels{0.1F, 0}, "remoteLevels(brightness: 0.1, volume: 0.0)"},
      {c::Input{input::Key{36, true, 256}}, "input(key(code: 36, down: true, flags: 256))"},
      {c::Input{input::Flags{56, 131072}}, "input(flags(code: 56, flags: 131072))"},
      {c::Input{input::MouseMove{0.25, 1}}, "input(mouseMove(x: 0.25, y: 1.0))"},
      {c::Input{input::MouseButton{1, false, 0.5, 0.5, 2}},
       "input(mouseButton(button: 1, down: false, x: 0.5, y: 0.5, clicks: 2))"},
      {c::Input{input::Scroll{-3, 0, true, 1, 0}},
       "input(scroll(dx: -3.0, dy: 0.0, continuous: true, phase: 1, momentum: 0))"},
      {c::ControlMode{false}, "controlMode(forwarding: false)"},
      {c::SleepDisplay{}, "sleepDisplay"},
      {c::WakeDisplay{}, "wakeDisplay"},
      {c::RequestDiagnostics{}, "requestDiagnostics"},
      {c::Diagnostics{"12:00 App gestartet\n", {"=== a.crash\nx"}},
       "diagnostics(log: \"12:00 App gestartet\\u{A}\", crashes: [\"=== a.crash\\u{A}x\"])"},
      {c::CursorPos{0.5, 0.75, true}, "cursorPos(x: 0.5, y: 0.75, visible: true)"},
      {c::Cursor{base::Bytes(1234, 0), 3, 4, 16, 24, 1512},
       "cursor(png: 1234 bytes, hotX: 3.0, hotY: 4.0, width: 16.0, height: 24.0, displayWidth: 1512.0)"},
      {c::UserStop{}, "userStop"},
      {c::Bye{}, "bye"},
  };
  // One flag per alternative of Control. The size comes from the variant itself, so a newly added
  // message fails here until it gets a row.
  std::vector<bool> seen(std::variant_size_v<Control>, false);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(describe(k.message), k.text);
    seen[k.message.index()] = true;
  }
  // Relies on kControlNames having the same order as the alternatives of the variant; otherwise
  // the failure would name the wrong message.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no case for " << kControlNames[i];
}

// What a peer sends is printed so that it cannot drive the terminal it lands on; an absent
// card field is nil.
TEST(ControlText, StringsFromAPeerAreQuotedAndEscaped) {
  EXPECT_EQ(describe(c::Reject{"\x1B[2J\x1B[Hnichts \"passiert\"\xE2\x80\xAE"}),
            "reject(reason: \"\\u{1B}[2J\\u{1B}[Hnichts \\\"passiert\\\"\\u{202E}\")");
  DeviceInfo card;
  card.id = "x";
  card.name = "line\nbreak";
  // Set to false rather than left unset: a present false must print as false, while the untouched
  // decoders print as nil.
  card.receiverOnly = false;
  EXPECT_EQ(describe(card),
            "DeviceInfo(id: \"x\", name: \"line\\u{A}break\", model: \"\", modelName: \"\", panelWidth: 0, "
            "panelHeight: 0, panelWidthMM: 0.0, panelHeightMM: 0.0, appVersion: \"\", decoders: nil, "
            "receiverOnly: false)");
}

// The labels are the JSON keys: a decoded message prints with the names its text carried.
TEST(ControlText, LabelsAreTheWireKeys) {
  auto decoded = decodeControl(base::asBytes(R"({"remoteLevels":{"brightness":0.75,"volume":0.5}})"));
  // Stops the test here on failure, because the next line dereferences the result.
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(describe(*decoded), "remoteLevels(brightness: 0.75, volume: 0.5)");
}

}  // namespace
}  // namespace orv::model
