// The H.264 checks and the encoder matrix, on a scripted compression.

#include <gtest/gtest.h>

#include "SelfTestFixture.h"
#include "modes/SelfTest.h"

namespace orv::modes::SelfTest {
namespace {

// Checks the H.264 part of the self test and the encoder matrix by their printed lines and return
// values. Frames go through the scripted compression, which answers each one at once with a sample
// or an error, and the samples then go to the scripted decoding layer. The packet and picture
// counts in the lines therefore follow exactly from what a test scripts. The fixture's
// compression, decoding and decoders are the objects the facilities hold, so a change to them
// takes effect in the next run.
class SelfTestH264Test : public test::SelfTestFixture {};

// These two lines depend on neither encoder nor decoder, so the full runs below start with them
// whatever is scripted. The second ends in a blank because its detail is empty.
const std::vector<std::string> kRoadLines = {
    "✅ Codec-Wahl alt→h264, neu→hevc, ohne Angabe→hevc",
    "✅ Decoder-Liste im Hello ",
};

TEST_F(SelfTestH264Test, TheRoadForAReceiverWithoutHevc) {
  EXPECT_TRUE(h264Test(host));
  auto expected = kRoadLines;
  // The simulated machine names only h264 as a hardware decoder until a test turns HEVC on. The
  // two parameter sets are those the scripted session attaches to its H.264 samples.
  expected.insert(expected.end(), {"✅ Hardware-Decoder hier h264",
                                   "✅ H.264-Encoder 4K 30 Pakete, 0.0 ms/Bild, 2 Parametersätze (SPS/PPS)",
                                   "✅ H.264-Paketformat ", "✅ H.264-Decoder Layer-Status 1, 30 Bilder"});
  EXPECT_EQ(lines(), expected);
}

TEST_F(SelfTestH264Test, TheInformationLineNamesTheHardwareDecoders) {
  decoders->setHevc(true);
  EXPECT_TRUE(h264Test(host));
  ASSERT_GE(lines().size(), 3u);
  // Index 2 is the line right after the two in kRoadLines.
  EXPECT_EQ(lines()[2], "✅ Hardware-Decoder hier hevc, h264");
}

TEST_F(SelfTestH264Test, EncoderTroubleEndsTheRoadEarly) {
  struct Case {
    const char* name;
    std::function<void(test::ScriptedCompression&)> script;
    // What follows the decoder information line. Parameter sets arrive with the samples, so a run
    // without packets also reports 0 sets. Frames count from 0, so failFrame = 29 loses the last
    // of 30 and leaves 29 packets, the keyframe among them.
    std::vector<std::string> tail;
  } cases[] = {
      {"no encoder",
       [](auto& c) { c.refuse = [](const auto&, const auto&) { return true; }; },
       {"❌ H.264-Encoder 4K "}},
      {"no packets: the packet form fails and nothing is decoded",
       [](auto& c) { c.failAll = true; },
       {"❌ H.264-Encoder 4K 0 Pakete, 0.0 ms/Bild, 0 Parametersätze (SPS/PPS)", "❌ H.264-Paketformat "}},
      {"one frame lost: the later checks still run",
       [](auto& c) { c.failFrame = 29; },
       {"❌ H.264-Encoder 4K 29 Pakete, 0.0 ms/Bild, 2 Parametersätze (SPS/PPS)", "✅ H.264-Paketformat ",
        "✅ H.264-Decoder Layer-Status 1, 29 Bilder"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ManualSuiteHost fresh(*main);
    *compression = test::ScriptedCompression{};
    // The compression was reset in place just before, so the facilities still point to it and the
    // refusal of the first case does not carry over into the next.
    c.script(*compression);
    EXPECT_FALSE(h264Test(fresh));
    auto expected = kRoadLines;
    expected.push_back("✅ Hardware-Decoder hier h264");
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(fresh.lines(), expected);
  }
}

TEST_F(SelfTestH264Test, ADecoderFailureFailsTheLastCheck) {
  // The layer decodes 29 samples and fails on the 30th. The line still says 30 pictures, because
  // it counts those handed over, not those decoded. With 30 here the failure would not come, as
  // the stream ends first.
  decoding->failAfter = 29;
  EXPECT_FALSE(h264Test(host));
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(
      lines().back(),
      "❌ H.264-Decoder Layer-Status 2, 30 Bilder, Fehler: decode: Invalid data found when processing input");
}

TEST_F(SelfTestH264Test, MatrixPrintsFourteenLinesAndNeverFails) {
  std::vector<std::string> printed;
  auto print = [&](std::string_view line) { printed.emplace_back(line); };
  // The result is 0 here and also below, where every line fails: the matrix informs and gives no
  // verdict.
  EXPECT_EQ(encoderMatrix(print), 0);
  ASSERT_EQ(printed.size(), 14u);
  EXPECT_EQ(printed.front(), "✅ Standard ok=5 fehler=0 status=0");
  EXPECT_EQ(printed.back(), "✅ 10bit 900M Quality ohne LL ok=5 fehler=0 status=0");

  // 10-bit sessions refused, and every 8-bit frame failing.
  printed.clear();
  compression->refuse = [](const platform::CompressionSpec&, const platform::CompressionProperties& p) {
    return p.profile == platform::VideoProfile::hevcMain10;
  };
  // Reaches only the sessions that were accepted. Of the 14 lines, the three 8-bit ones count 5
  // failed frames each, and the eleven 10-bit ones report that no session was created.
  compression->failAll = true;
  EXPECT_EQ(encoderMatrix(print), 0);
  EXPECT_EQ(printed,
            (std::vector<std::string>{
                "❌ Standard ok=0 fehler=5 status=encode: Invalid data found when processing input",
                "❌ Standard+LL ok=0 fehler=5 status=encode: Invalid data found when processing input",
                "❌ Weich 10bit Session nicht erstellt",
                "❌ Weich 10bit+LL Session nicht erstellt",
                "❌ Voll 10bit Session nicht erstellt",
                "❌ 10bit 900M ohne Quality Session nicht erstellt",
                "❌ 10bit 400M ohne Quality Session nicht erstellt",
                "❌ 10bit 250M ohne Quality Session nicht erstellt",
                "❌ LL 120M 30fps Session nicht erstellt",
                "❌ LL 200M 60fps Session nicht erstellt",
                "❌ LL 160M 60fps Session nicht erstellt",
                "❌ LL 8bit 250M 60fps ok=0 fehler=5 status=encode: Invalid data found when processing input",
                "❌ 10bit 400M Quality ohne LL Session nicht erstellt",
                "❌ 10bit 900M Quality ohne LL Session nicht erstellt",
            }));
}

}  // namespace
}  // namespace orv::modes::SelfTest
